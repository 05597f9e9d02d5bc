// Fuzz target: any bytes as a script source. The first byte picks the implicit-wait and
// name-plate settings; the rest is split into lines and compiled. Whatever the source, the code
// must stay within a slot, be framed record by record up to its final 0, and every record's
// operands must fill exactly its length by the layout the interpreter reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "script/Bytecode.h"
#include "script/Compile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  CompilerSettings settings;
  settings.implicitWaitMode = data[0] % 3;
  settings.namePlateMode = (data[0] / 3) % 3;
  settings.globalMacroNames = {"#M"};
  settings.globalMacroValues = {"@IF V1=1 @BG #M"};
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  CompilerState state;
  int32_t count = CompileSourceLines(state, lines, settings);
  const std::vector<uint8_t>& code = state.code;
  if (code.empty() || code.size() > kMaxCodeSize || code.back() != 0) std::abort();
  size_t pos = 0;
  while (pos + 1 < code.size()) {
    if (pos + 4 > code.size()) std::abort();
    size_t end = pos + 3 + code[pos + 2];
    const char* layout = OpcodeOperandLayout(code[pos + 3]);
    if (!layout || end > code.size() - 1) std::abort();
    if (SkipOperands(code.data(), code.size(), pos + 4, layout) != static_cast<int64_t>(end)) std::abort();
    pos = end;
  }
  if (pos != code.size() - 1) std::abort();
  for (int32_t offset : state.labelOffsets)
    if (offset < 0 || static_cast<size_t>(offset) >= code.size()) std::abort();
  std::vector<uint8_t> image = BuildCompiledImage(state, static_cast<uint16_t>(count));
  ScriptImage parsed;
  if (!ParseScriptImage(image.data(), image.size(), &parsed)) std::abort();
  return 0;
}
