// Fuzz target: any bytes as a compiled script image, loaded by name into slot 0 and stepped.
// Calls, jumps and returns all load the same image, so every path of the step runs on it.
// Stepping stops where a game would wait on the player: an open exit question (its command saves
// the common data at every step) or a blocking animation (it runs its own frames, thousands of
// them, at every step); the animation's frames are passed over at once.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Global.h"
#include "present/Characters.h"
#include "screens/System.h"
#include "script/Script.h"

namespace {
bool sAnimationOpened = false;
int PassOverTheAnimation() {
  sAnimationOpened = true;
  return 1 << 30;  // frames behind: the animation ends at its first frame
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> image(data, data + size);
  SetScriptLoader([&image](const std::string&, int slot) {
    return SpreadCompiledImage(image.data(), image.size(), slot) ? 0 : 1;
  });
  int (*const runBlockingFrame)() = gRunBlockingFrame;
  gRunBlockingFrame = PassOverTheAnimation;
  sAnimationOpened = false;
  ResetScriptStacks();
  gGameMode = kModeMessage;
  gSystemVars.fill(0);
  if (LoadScriptIntoSlot("FUZZ", 0) == 0) {
    for (int step = 0; step < 2000 && gGameMode != kModeStopped && gConfirmPanelType == 0 && !sAnimationOpened;
         step++) {
      gWaitReason = gBlockingState = gTypingState = 0;
      StepScript(0);
    }
    SeekToSourceLine(static_cast<int32_t>(size));
    StepScript(0);
  }
  SetScriptLoader(nullptr);
  if (gConfirmPanelType != 0) CloseConfirmPanel();
  gRunBlockingFrame = runBlockingFrame;
  return 0;
}
