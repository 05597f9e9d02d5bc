// wadyenc -- encodes a 16-bit PCM WAV file as a WADY music stream for the music archive.
//   wadyenc IN.wav OUT [--loop-ms MS | --loop-frame N] [--scale S]
// The stream loops from the given point (default: its start) back after its end. Pack the
// streams with "tvxpack bgm tv_bgm.tvx M01.wdy M02.wdy ...": entry names come from file names.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kit/FileWrite.h"
#include "present/Wady.h"
#include "../ToolArgs.h"

namespace {

void Usage(FILE* to) {
  std::fputs(
      "usage: wadyenc IN.wav OUT [--loop-ms MS | --loop-frame N] [--scale S]\n"
      "Encodes IN.wav (16-bit PCM, mono or stereo, at most 44100 Hz stereo or 88200 Hz mono)\n"
      "as a WADY stream OUT (replaced only once it is whole; never IN itself).\n"
      "  --loop-ms MS     playback resumes MS milliseconds into the stream after its end\n"
      "  --loop-frame N   the same, in sample frames (default 0)\n"
      "  --scale S        delta multiplier 1 to 255 (default: from the largest sample step)\n"
      "A stream shorter than four seconds plays once and stops: the player holds four seconds and\n"
      "never refills a shorter one. Music that should loop must last four seconds or more.\n"
      "Exit status: 0 written, 1 IN unreadable or not encodable or OUT not written, 2 bad usage.\n",
      to);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  long loopMs = -1, loopFrame = 0, scale = 0;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    }
    if (a == "--loop-ms" || a == "--loop-frame" || a == "--scale") {
      long* to = a == "--loop-ms" ? &loopMs : a == "--loop-frame" ? &loopFrame : &scale;
      long max = a == "--scale" ? 255 : 0x7FFFFFFF;
      if (i + 1 >= argc || !ParseNumber(argv[i + 1], a == "--scale" ? 1 : 0, max, to)) {
        std::fprintf(stderr, "wadyenc: %s needs a number\n", a.c_str());
        Usage(stderr);
        return 2;
      }
      i++;
      continue;
    }
    if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "wadyenc: unknown option %s\n", a.c_str());
      Usage(stderr);
      return 2;
    }
    files.push_back(a);
  }
  if (files.size() != 2) {
    Usage(stderr);
    return 2;
  }
  if (KitSameFile(files[0], files[1])) {
    std::fprintf(stderr, "wadyenc: %s would replace its input\n", files[1].c_str());
    return 2;
  }
  std::vector<uint8_t> wav;
  std::string readWhy;
  if (!KitReadInputFile(files[0], &wav, &readWhy)) {
    std::fprintf(stderr, "wadyenc: cannot read %s: %s\n", files[0].c_str(), readWhy.c_str());
    return 1;
  }
  std::string error;
  // A long stream must loop over at least one second.
  std::vector<uint8_t> out = EncodeWavAsWady(wav, loopMs, static_cast<size_t>(loopFrame), static_cast<int>(scale), &error);
  if (out.empty()) {
    std::fprintf(stderr, "wadyenc: %s: %s\n", files[0].c_str(), error.c_str());
    return 1;
  }
  if (!KitReplaceFile(files[1], {{out.data(), out.size()}})) {
    std::fprintf(stderr, "wadyenc: cannot write %s\n", files[1].c_str());
    return 1;
  }
  return 0;
}
