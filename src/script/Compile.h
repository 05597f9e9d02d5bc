// Compile.h -- the script compiler: Shift-JIS source lines to the compiled image of Bytecode.h.
//
// Layers, from the bottom:
//   CompileExpression / EncodeVariableParam / CompileCommandLine  -- one piece of a line
//   CompileSourceLines                                            -- one file's lines, in memory
//   CompileScriptLines / CompileScriptFile                        -- one script by name, through
//                                                                    the name lists, to its ".CMP"
// Every problem is reported through ReportScriptMessage(kReportCompiler, ...) as it arises and
// compilation goes on; a file with errors is still written. What builds and plays as written but
// likely not as meant (a script in which nothing runs) is a kReportCompilerWarning. Besides the
// format's own messages, lines that cannot run as written (an expression the evaluator cannot
// read as written, a GO to nowhere, a choice with nothing to choose, an option its block command
// does not see, a tag or an option's condition left open, an ELSE after no IF block, a statement
// that writes nothing) are refused with what to write instead; what they compile to stays as the
// format says.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// What the game supplies to the compiler. The engine fills it from its configuration and the
// `_DEF` script; the tools from the files named on their command line.
struct CompilerSettings {
  int32_t namePlateMode = 0;     // configuration value 51: 0 off, 1 "【name】" -> ">name", 2 ">" + line
  int32_t implicitWaitMode = 0;  // configuration value 92: 0 page wait after text; else none,
                                 // 2 also turns a blank line after text into the page wait
  std::vector<std::string> globalMacroNames;   // from `_DEF`, applied in this order
  std::vector<std::string> globalMacroValues;  // parallel to the names
  bool acceptUtf8 = false;       // tools: a source that is valid UTF-8 with non-ASCII is converted
  std::string outputDir;         // tools: images go here instead of beside their sources
};

// The state of one compilation: the pieces an image is built from, and the bookkeeping of
// blocks, fix-ups and labels. The code is a growable buffer bounded by kMaxCodeSize.
struct CompilerState {
  const CompilerSettings* settings = nullptr;
  std::vector<uint8_t> code;                // bytes written so far (codeSize = code.size())
  std::vector<std::string> strings;         // string table of the file (index = position)
  std::vector<std::string> labels;          // label names (index = label number)
  std::vector<int32_t> labelOffsets;        // parallel to labels
  std::vector<std::string> fileMacroNames;  // macros defined in this file, in order
  std::vector<std::string> fileMacroValues;
  std::vector<std::string> lines;           // the source lines (with the appended "@end")
  int32_t sourceLine = -1;                  // line being compiled, 0-based (-1 none); records carry it
  int32_t blockDepth = 0;                   // open "{" (0..kMaxBlockDepth)
  int32_t blockKind[10] = {};               // per depth: BlockKind set by IF/ELSE/LOOP/block commands
  int32_t blockBody[10] = {};               // per depth: offset just after the "{" record
  int32_t loopStart[10] = {};               // per depth: offset of the LOOP record
  int32_t blockOpenLine[10] = {};           // per depth: source line of the open "{"
  struct Fixup {
    int32_t line;       // source line whose record offset is wanted
    int32_t pos;        // code position of the uint16 to fill
    int32_t from = -1;  // source line of the block command that wants it (-1 none)
  };
  std::vector<Fixup> fixups;                // pending forward offsets (at most kMaxFixups)
  int32_t recordStart = 0;                  // code offset of the current record's opcode byte
  int32_t lengthPos = 0;                    // code offset of the current record's length byte
  int32_t previousRecordStart = -1;         // opcode offset of the record opened before this one
  int32_t dataKind = 0;                     // 0 normal; 3..7 data-mode markers
  bool lastWasText = false;                 // the previous compiled line was a text line
  int32_t waitState = 0;                    // 0 none, 1 implicit wait pending, 2 just written
  bool codeFull = false;                    // the code limit was reached; nothing more is written
  std::unordered_map<std::string, int32_t> stringIndex;  // upper-cased string -> first index
  // What is checked when the file's end is reached: labels a GO names, with the line of each,
  // and the lines that a block command counted as its options.
  std::vector<std::pair<int32_t, std::string>> goLabels;
  std::vector<int32_t> optionLines;
  struct BlockEnd {
    int32_t line;   // where a block command's scan found the "}" of its block
    int32_t depth;  // the depth that "}" must close back to
    int32_t from;   // the block command's line
  };
  std::vector<BlockEnd> blockEnds;          // checked as those lines are compiled
  // What an ELSE needs before it: the "}" of a block that an IF (or an ELSE) opened.
  int32_t lastOpcode = -1;                  // opcode of the last record of the last line that runs
  bool openedByIf[10] = {};                 // per depth: the open "{" followed an IF or ELSE
  bool afterIfBlock = false;                // the last line that runs closed such a block
  int32_t sourceColumn = 0;                 // 1-based column a report concerns (0: the whole line)
};

constexpr int kMaxFixups = 100;  // forward offsets pending at once

// Compiles one file's source lines (Shift-JIS, no line ends) into state.code/strings/labels. The
// "@end" line is appended unless the first line begins "#RULE". Returns the number of source
// lines (without the appended line).
int32_t CompileSourceLines(CompilerState& state, const std::vector<std::string>& lines,
                           const CompilerSettings& settings);

// The whole image (header included) of a compiled state.
std::vector<uint8_t> BuildCompiledImage(const CompilerState& state, uint16_t sourceLines);

// One command line ("*" or "@" first), written as the opcode and operands of the open record.
void CompileCommandLine(CompilerState& state, std::string_view line);
// Expression tokens of text, ending with 0xFF; returns the 1-based position where reading stopped.
int32_t CompileExpression(CompilerState& state, std::string_view text);
// The id of a variable parameter: "" -> 0xFFFF, digits -> 55100 + n, a bank letter and digits ->
// the bank's id, anything else 0xFFFF. No range test.
uint16_t EncodeVariableParam(std::string_view text);

// [SECTION] Driver

// The compiler's name lists, parallel: upper-cased script names and full source paths.
extern std::vector<std::string> gCompileScriptNames;
extern std::vector<std::string> gCompileScriptPaths;

// Adds (or replaces) a script in the name lists.
void AddCompileScript(std::string_view name, std::string_view path);
// What reading a source found wrong with its text, where: line 0-based (-1 the whole file),
// column 1-based in characters (0 none).
struct SourceProblem {
  int32_t line = -1;
  int32_t column = 0;
  std::string message;
};
// Reads a source file into lines: split at CR LF, LF or CR, cut at the first NUL. With
// settings.acceptUtf8 (the tools) the text's encoding is found first: UTF-8 (with or without its
// mark) is converted to Shift-JIS; a file with no UTF-8 sequence of two or more bytes is Shift-JIS
// as it stands, and so is well-formed Shift-JIS whose UTF-8-looking sequences are no more than
// its bytes that UTF-8 cannot hold (Japanese in Shift-JIS is mostly such bytes); UTF-16, UTF-32,
// UTF-8 broken by bytes that are not UTF-8, and NUL bytes are refused with *problems saying
// where. False when unreadable or refused.
bool ReadSourceLines(const std::string& path, const CompilerSettings& settings,
                     std::vector<std::string>* lines, std::vector<SourceProblem>* problems = nullptr);
// One compiler report as the tools print it (UTF-8): "FILE:LINE:COLUMN: text", without the
// column or the line when the report has none; a warning says "warning: "; the compiler's own
// short texts (重複定義, 変数範囲外 ...) are followed by plain words on what to write.
std::string CompileReportLine(std::string_view file, int32_t line, int32_t column, int kind, std::string_view text);
// Macro definitions from the lines of a `_DEF` source (its first line is not read).
void ReadGlobalMacros(const std::vector<std::string>& defLines, CompilerSettings& settings);
// The image path of a source: its extension replaced by "CMP" ("X.S" -> "X.CMP"), in
// settings.outputDir when that is set.
std::string CompiledImagePath(const std::string& sourcePath, const CompilerSettings& settings);

// Compiles the script of that name from the name lists into state; 0 compiled, 1 not listed or
// unreadable (reported). The source line count goes to *sourceLines.
int CompileScriptLines(CompilerState& state, std::string_view name, const CompilerSettings& settings,
                       int32_t* sourceLines);
// Compiles one script and writes its image. mode 1: only when the source is newer than the
// image; 2: always. Returns 1 when nothing was written (not listed, up to date, unreadable, or the
// image could not be written, which is reported), 0 after a write. A caller that wants to know
// where a report arose (a tool printing file and line) passes its own state and reads
// state->sourceLine from its report sink.
int CompileScriptFile(std::string_view name, int mode, const CompilerSettings& settings,
                      CompilerState* state = nullptr);

// [SECTION] Checks across a game's scripts

// A jump that no script of the game can take: the script it stands in (index into the list),
// its source line (0-based), and what is wrong with what to write instead.
struct JumpProblem {
  size_t script;
  int32_t line;
  std::string message;
};
// Checks every JMP, CHAIN and CALL of a game's compiled images (whole images, header included)
// against the game's scripts: the script a jump names must be one of them (names compared
// ignoring case) and a label after ":" one of that script's labels. names[k] is the script name
// of images[k]; an image that does not parse is passed over.
std::vector<JumpProblem> CheckJumpTargets(const std::vector<std::string>& names,
                                          const std::vector<std::vector<uint8_t>>& images);
