// Fuzz target: any bytes as a compiled script image, loaded by name into slot 0 and stepped.
// Calls, jumps and returns all load the same image, so every path of the step runs on it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Global.h"
#include "script/Script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> image(data, data + size);
  SetScriptLoader([&image](const std::string&, int slot) {
    return SpreadCompiledImage(image.data(), image.size(), slot) ? 0 : 1;
  });
  ResetScriptStacks();
  gGameMode = kModeMessage;
  gSystemVars.fill(0);
  if (LoadScriptIntoSlot("FUZZ", 0) == 0) {
    for (int step = 0; step < 2000 && gGameMode != kModeStopped; step++) {
      gWaitReason = gBlockingState = gTypingState = 0;
      StepScript(0);
    }
    SeekToSourceLine(static_cast<int32_t>(size));
    StepScript(0);
  }
  SetScriptLoader(nullptr);
  return 0;
}
