// Shared by the compiler tests: compile readable (UTF-8) lines and collect what was reported.
#pragma once
#include <string>
#include <vector>

#include "core/Sjis.h"
#include "script/Compile.h"
#include "script/Script.h"

using Bytes = std::vector<uint8_t>;

struct CompileRun {
  Bytes code;
  std::vector<std::string> strings;  // UTF-8
  std::vector<std::string> labels;
  std::vector<int32_t> labelOffsets;
  std::vector<std::string> messages;  // UTF-8, each prefixed "LINE:" (0-based)
  int32_t sourceLines = 0;
};

inline CompileRun CompileUtf8(const std::vector<std::string>& utf8Lines, const CompilerSettings& settings = {}) {
  CompileRun run;
  CompilerState st;
  SetReportSink([&](int kind, std::string_view text) {
    if (kind == kReportCompiler)
      run.messages.push_back(std::to_string(st.sourceLine) + ":" + SjisToUtf8(text));
  });
  std::vector<std::string> lines;
  for (const std::string& l : utf8Lines) lines.push_back(Utf8ToSjis(l));
  run.sourceLines = CompileSourceLines(st, lines, settings);
  SetReportSink({});
  run.code = st.code;
  for (const std::string& s : st.strings) run.strings.push_back(SjisToUtf8(s));
  for (const std::string& s : st.labels) run.labels.push_back(SjisToUtf8(s));
  run.labelOffsets = st.labelOffsets;
  return run;
}

// Every record of a code buffer: start offset of each, walking by the length bytes up to the final 0.
inline std::vector<size_t> RecordStarts(const Bytes& code) {
  std::vector<size_t> starts;
  size_t pos = 0;
  while (pos + 3 <= code.size()) {
    starts.push_back(pos);
    pos += 3 + code[pos + 2];
  }
  return starts;
}
