// tolv-run -- plays a game folder headless for a number of frames, with scripted input, PNG
// screenshots of chosen frames, a trace of the mode variables of every presented frame, the
// engine's reports and the mixed sound.
//
//   tolv-run GAME_DIR [--frames N] [--input FILE] [--shot FRAME:FILE.png]... [--trace FILE]
//            [--reports] [--audio FILE.wav] [--crcs FILE] [--compose-all] [--redraw]
//
// Frames count presents from 0, nested blocking frames included (the same count the input file
// uses). After N frames the runner asks the engine to quit; the normal shutdown follows. The
// runner does not take the player's single-instance lock. Exit status: 0 the game ran (it may
// end early), 1 it never started, stopped after a jump to a missing script or an output failed, 2
// bad usage.
// --crcs writes a line per presented frame: its number and the CRC-32 of its pixels, in hex.
// --compose-all composes every frame, never keeping a still frame; --redraw also draws every
// frame in full, never reusing the picture of the frame before.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/Global.h"
#include "core/Report.h"
#include "game/Init.h"
#include "game/Main.h"
#include "game/Main_state.h"
#include "core/Sjis.h"
#include "core/Sub.h"
#include "kit/ByteOrder.h"
#include "kit/Draw.h"
#include "kit/FileWrite.h"
#include "kit/Headless.h"
#include "kit/Kit.h"
#include "present/Makescr_state.h"
#include "script/Script.h"
#include "ToolArgs.h"

namespace {

void Usage(FILE* to) {
  std::fputs(
      "usage: tolv-run GAME_DIR [--frames N] [--input FILE] [--shot FRAME:FILE.png]... [--trace FILE]\n"
      "                [--reports] [--audio FILE.wav] [--crcs FILE] [--compose-all] [--redraw]\n"
      "Plays the game folder GAME_DIR headless for N frames (default 60) of 16 ms.\n"
      "  --input FILE     scripted input, one event a line: FRAME EVENT ARGS (see the README)\n"
      "  --shot F:P.png   a PNG screenshot of frame F (counted from 0, below N); repeatable\n"
      "  --trace FILE     one line a frame: frame, game mode, overlay, wait reason, blocking\n"
      "                   state, confirm panel, script in slot 0, read position (tab-separated)\n"
      "  --reports        the engine's reports (missing picture, label, script, music, _CONFIG.TVX,\n"
      "                   variable out of range ...) on standard error when the run ends, each\n"
      "                   distinct one once: kind, text, the script and source line that were\n"
      "                   running, and \"xN\" when it was made N times\n"
      "  --audio FILE     the mixed sound of the run as a WAV file (44100 Hz, stereo, 16-bit)\n"
      "  --crcs FILE      one line a frame: frame and the CRC-32 of its pixels (hex)\n"
      "  --compose-all    every frame composed, never a still frame kept\n"
      "  --redraw         every frame composed and drawn in full, never the last frame's picture reused\n"
      "Exit status: 0 the game ran, 1 it never started, it stopped after a jump to a missing script, an input\n"
      "could not be read or an output written, 2 bad usage.\n",
      to);
}

int BadUsage(const std::string& why) {
  std::fprintf(stderr, "tolv-run: %s\n", why.c_str());
  Usage(stderr);
  return 2;
}

bool ParseCount(const char* s, long* out) { return ParseNumber(s, 0, 100000000, out); }

bool EndsWithNoCase(const std::string& s, const std::string& tail) {
  return s.size() > tail.size() && AsciiEqualNoCase(s.substr(s.size() - tail.size()), tail);
}

// The script in slot 0 as the trace names it; "-" until the interpreter keeps script slots.
std::string TraceScriptName() {
  const std::string& name = gScriptSlots[0].name;
  return name.empty() ? "-" : SjisToUtf8(name);
}
// Where slot 0 reads its next record.
int32_t TraceReadPosition() { return gScriptSlots[0].position; }


// The headless mix as a 44100 Hz stereo 16-bit PCM WAV file.
bool WriteAudio(const std::string& path, const std::vector<int16_t>& samples) {
  const uint64_t bytes = static_cast<uint64_t>(samples.size()) * 2;
  if (bytes > 0xFFFFFFFFull - 36) return false;  // more than a WAV file can describe
  std::string header = "RIFF";
  AppendU32(header, static_cast<uint32_t>(36 + bytes));
  header += "WAVEfmt ";
  AppendU32(header, 16);
  AppendU16(header, 1);  // PCM
  AppendU16(header, 2);  // channels
  AppendU32(header, 44100);
  AppendU32(header, 44100 * 4);  // bytes a second
  AppendU16(header, 4);          // bytes a frame
  AppendU16(header, 16);         // bits a sample
  header += "data";
  AppendU32(header, static_cast<uint32_t>(bytes));
  // Samples are little-endian in the file, as they are in memory here.
  return KitReplaceFile(path, {{header.data(), header.size()}, {samples.data(), static_cast<size_t>(bytes)}});
}

// What the command line asks for.
struct Options {
  std::string gameDir;
  long frames = 60;
  std::string inputPath, tracePath, audioPath, crcPath;
  bool reports = false, redraw = false, composeAll = false;
  std::multimap<long, std::string> shots;
};

// A report whose cause stands is made again every frame: each distinct one is kept once, with
// the place that was running when it was first made and its count, and printed when the run ends.
struct HeardReport {
  std::string line;  // kind and text
  std::string place;
  long count;
};

// What the run gathers for the outputs and the exit status.
struct RunResult {
  std::vector<HeardReport> heard;
  std::map<std::string, size_t> heardIndex;
  bool jumpedNowhere = false;
  std::string trace, crcs;
  std::vector<uint8_t> crcPixels;  // the frame of the last CRC: an equal frame has the same one
  uint32_t lastCrc = 0;
  long presented = 0;
  bool failed = false;
};

constexpr int kGoOn = -1;  // a phase's result when the run continues; otherwise the exit status

// The options, and everything the run would refuse refused before it starts.
int ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool hasValue = i + 1 < argc;
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    } else if (a == "--frames" && hasValue) {
      if (!ParseCount(argv[++i], &o->frames)) return BadUsage("--frames needs a number from 0");
    } else if (a == "--input" && hasValue) {
      o->inputPath = argv[++i];
    } else if (a == "--trace" && hasValue) {
      o->tracePath = argv[++i];
    } else if (a == "--audio" && hasValue) {
      o->audioPath = argv[++i];
    } else if (a == "--crcs" && hasValue) {
      o->crcPath = argv[++i];
    } else if (a == "--reports") {
      o->reports = true;
    } else if (a == "--redraw") {
      o->redraw = true;
    } else if (a == "--compose-all") {
      o->composeAll = true;
    } else if (a == "--shot" && hasValue) {
      std::string v = argv[++i];
      size_t colon = v.find(':');
      long frame = 0;
      if (colon == std::string::npos || colon + 1 == v.size() ||
          !ParseCount(v.substr(0, colon).c_str(), &frame))
        return BadUsage("--shot needs FRAME:FILE.png");
      o->shots.emplace(frame, v.substr(colon + 1));
    } else if (!a.empty() && a[0] != '-' && o->gameDir.empty()) {
      o->gameDir = a;
    } else if (!a.empty() && a[0] == '-') {
      static const char* const kValueOptions[] = {"--frames", "--input", "--trace", "--audio", "--crcs", "--shot"};
      bool known = std::any_of(std::begin(kValueOptions), std::end(kValueOptions), [&](const char* name) { return a == name; });
      return BadUsage(known ? a + " needs a value" : "unknown option " + a);
    } else {
      return BadUsage("one game folder only");
    }
  }
  if (o->gameDir.empty()) return BadUsage("no game folder");
  for (const auto& [frame, path] : o->shots) {
    if (frame >= o->frames)
      return BadUsage("--shot " + std::to_string(frame) + ":" + path + " is past the last frame (" +
                      std::to_string(o->frames - 1) + ")");
    if (!EndsWithNoCase(path, ".png")) return BadUsage("a screenshot is written as PNG: " + path + " must end in .png");
  }
  if (!o->inputPath.empty()) {
    std::vector<std::string> outputs = {o->tracePath, o->audioPath, o->crcPath};
    for (const auto& shot : o->shots) outputs.push_back(shot.second);
    for (const std::string& out : outputs) {
      if (!out.empty() && KitSameFile(out, o->inputPath))
        return BadUsage(out + " would replace the input file");
    }
  }
  return kGoOn;
}

// The game folder checked, the output paths made absolute, the headless backend chosen and the
// scripted input loaded.
int SetUp(Options& o) {
  // Every path the runner writes is taken from where it was started, before the engine moves
  // into the game folder.
  std::error_code ec;
  if (std::string why = GameFolderProblem(o.gameDir); !why.empty()) {
    std::fprintf(stderr, "tolv-run: %s: %s\n", o.gameDir.c_str(), why.c_str());
    return 1;
  }
  // A folder without the two volumes never starts: refused before the engine writes its common
  // data there.
  for (const char* volume : {"tv_scr.tvx", "tv_gra.tvx"}) {
    if (!std::filesystem::exists(KitResolvePath(Utf8ToSjis(o.gameDir + "/" + volume)), ec)) {
      std::fprintf(stderr, "tolv-run: %s: the game did not start: the folder has no %s (both tv_scr.tvx and "
                   "tv_gra.tvx are needed)\n", o.gameDir.c_str(), volume);
      return 1;
    }
  }
  SetGameFolder(o.gameDir);
  for (auto& [frame, path] : o.shots) path = std::filesystem::absolute(path, ec).string();
  if (!o.tracePath.empty()) o.tracePath = std::filesystem::absolute(o.tracePath, ec).string();
  if (!o.audioPath.empty()) o.audioPath = std::filesystem::absolute(o.audioPath, ec).string();
  if (!o.crcPath.empty()) o.crcPath = std::filesystem::absolute(o.crcPath, ec).string();

  setenv("TOLV_BACKEND", "headless", 1);
  if (!o.inputPath.empty()) {
    std::string error;
    if (!KitHeadlessLoadInput(o.inputPath, &error)) {
      std::fprintf(stderr, "tolv-run: %s: %s\n", o.inputPath.c_str(), error.c_str());
      return 1;
    }
  }
  return kGoOn;
}

// The game played for the frames asked, each presented frame traced, summed and shot as asked;
// the reports heard are printed when it ends.
void Play(const Options& o, RunResult* r) {
  // A jump or call to a script that is not there: the one report after which a stopped game is
  // the run's failure rather than the script's own end (a RETURN outside a call).
  const std::string missingJumpTarget = Utf8ToSjis("スクリプト(");
  SetReportSink([&](int kind, std::string_view text) {
    if (kind == kReportRuntime && text.substr(0, missingJumpTarget.size()) == missingJumpTarget) r->jumpedNowhere = true;
    if (!o.reports) return;
    std::string line = std::string("report ") + (kind == kReportCompiler ? "compiler" : kind == kReportCompilerWarning ? "compiler warning" : "run-time") + ": " + SjisToUtf8(text);
    for (char& c : line)
      if (c == '\n' || c == '\r') c = ' ';
    auto [it, added] = r->heardIndex.emplace(line, r->heard.size());
    if (!added) {
      ++r->heard[it->second].count;
      return;
    }
    const ScriptSlot& slot = gScriptSlots[0];
    r->heard.push_back({line, slot.name.empty() ? "before any script"
                                                : SjisToUtf8(slot.name) + " line " + std::to_string(slot.currentLine + 1),
                        1});
  });
  auto printReports = [&] {
    for (const HeardReport& h : r->heard)
      std::fprintf(stderr, "%s (%s)%s\n", h.line.c_str(), h.place.c_str(),
                   h.count > 1 ? (" x" + std::to_string(h.count)).c_str() : "");
  };

  KitHeadlessSetPresentHook([&](int frame) {
    if (frame >= o.frames) return;  // nested frames that run on after the quit request
    r->presented = frame + 1;
    if (!o.tracePath.empty()) {
      char line[512];
      std::snprintf(line, sizeof line, "%d\t%d\t%d\t%d\t%d\t%d\t%s\t%d\n", frame, gGameMode, gOverlayScreen,
                    gWaitReason, gBlockingState, gConfirmPanelType, TraceScriptName().c_str(),
                    TraceReadPosition());
      r->trace += line;
    }
    if (!o.crcPath.empty()) {
      const KitFrame f = KitPresentedFrame();
      const size_t bytes = f.pixels ? size_t(f.width) * f.height * 4 : 0;
      if (bytes != r->crcPixels.size() || (bytes && std::memcmp(f.pixels, r->crcPixels.data(), bytes) != 0)) {
        r->crcPixels.assign(f.pixels, f.pixels + bytes);
        r->lastCrc = bytes ? Crc32Update(f.pixels, bytes, 0xFFFFFFFFu) : 0;
      }
      const uint32_t crc = r->lastCrc;
      char line[32];
      std::snprintf(line, sizeof line, "%d\t%08x\n", frame, crc);
      r->crcs += line;
    }
    auto [from, to] = o.shots.equal_range(frame);
    for (auto it = from; it != to; ++it) {
      if (KitSavePresentedFramePng(it->second) != 0) {
        std::fprintf(stderr, "tolv-run: cannot write %s\n", it->second.c_str());
        r->failed = true;
      }
    }
    if (frame + 1 >= o.frames) gQuitRequested = 1;
  });
  if (o.frames == 0) gQuitRequested = 1;

  gTakeInstanceLock = false;  // a test run neither waits for a player nor keeps one out
  KitSetFrameReuse(o.redraw ? 0 : 1);
  gKeepStillFrames = !o.redraw && !o.composeAll;
  KitHeadlessKeepAudio(!o.audioPath.empty());  // the mix is only kept when it is written
  ProgramMain("");
  KitHeadlessSetPresentHook(nullptr);
  SetReportSink({});
  printReports();
}

// The trace, the CRCs and the sound written, and the run's exit status.
int WriteOutputs(const Options& o, RunResult& r) {
  // A start-up failure may still present its blocking message: only `_start` in slot 0 counts.
  const bool started = !gScriptSlots[0].name.empty();
  if (!started) {
    std::fprintf(stderr, "tolv-run: %s: the game did not start: %s\n", o.gameDir.c_str(),
                 gStartFailureReason.empty() ? "start-up ended early" : gStartFailureReason.c_str());
    return 1;
  }
  if (!o.tracePath.empty() && !KitReplaceFile(o.tracePath, {{r.trace.data(), r.trace.size()}})) {
    std::fprintf(stderr, "tolv-run: cannot write %s\n", o.tracePath.c_str());
    r.failed = true;
  }
  if (!o.crcPath.empty() && !KitReplaceFile(o.crcPath, {{r.crcs.data(), r.crcs.size()}})) {
    std::fprintf(stderr, "tolv-run: cannot write %s\n", o.crcPath.c_str());
    r.failed = true;
  }
  if (!o.audioPath.empty() && !WriteAudio(o.audioPath, KitHeadlessAudio())) {
    std::fprintf(stderr, "tolv-run: cannot write %s\n", o.audioPath.c_str());
    r.failed = true;
  }
  // A jump to a missing script leaves the game standing still: the run did not play what was asked.
  if (gGameMode == kModeStopped && r.jumpedNowhere) {
    std::fprintf(stderr, "tolv-run: the script stopped at %s line %d after a jump to a script that is not there%s\n",
                 TraceScriptName().c_str(), gScriptSlots[0].currentLine + 1,
                 o.reports ? " (see the reports above)" : " (--reports tells why)");
    r.failed = true;
  }
  // A game may end before N frames (a quit, a closed window); that is a result, not an error.
  if (r.presented < o.frames)
    std::fprintf(stderr, "tolv-run: the game ended after %ld of %ld frames\n", r.presented, o.frames);
  for (const auto& [frame, path] : o.shots) {
    if (frame >= r.presented) {
      std::fprintf(stderr, "tolv-run: frame %ld of %s was never presented\n", frame, path.c_str());
      r.failed = true;
    }
  }
  return r.failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (int status = ParseOptions(argc, argv, &options); status != kGoOn) return status;
  if (int status = SetUp(options); status != kGoOn) return status;
  RunResult result;
  Play(options, &result);
  return WriteOutputs(options, result);
}
