// File.cpp -- engine archive directories, script and music entries, media extraction.
#include "archive/File.h"
#include "archive/File_state.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "archive/Keys.h"
#include "core/Global.h"
#include "core/Report.h"
#include "core/Sjis.h"
#include "kit/FileWrite.h"
#include "kit/Kit.h"

std::array<ArchiveDirectory, 10> gAppendArchives;
std::array<ArchiveDirectory, 3> gScriptArchives;
std::array<ArchiveDirectory, 10> gImageArchives;
ArchiveDirectory gJpegArchive;
ArchiveDirectory gBgmArchive;
ArchiveDirectory gOggArchive;
ArchiveDirectory gMovieArchive;
std::array<int32_t, 10> gAppendPresent{};
int32_t gBgmFromArchive = 0;
ScriptKey gScriptKey = kDefaultScriptKey;
std::string gExtractedMoviePath;
static std::string sExtractedAppendMediaPath;  // engine path of the last append medium written; empty none

namespace {

BgmStreamOpener sBgmStreamOpener = nullptr;

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

bool IsFileOnDisk(const std::string& enginePath) {
  struct stat st;
  return stat(KitResolvePath(enginePath).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Through the shared reader: a FIFO, a folder or a device in the archive's place is refused, and
// reported with its reason (a missing file is the usual absent volume, not reported).
FilePtr OpenForReading(const std::string& enginePath, uint64_t* size) {
  std::string why;
  FilePtr f(KitOpenStreamForReading(KitResolvePath(enginePath), size, &why));
  if (!f && errno != ENOENT) ReportScriptMessage(kReportRuntime, enginePath + ": " + why);
  return f;
}

// The disc-folder fallback: the plain name when it is here or no disc folder is set, the disc
// folder's file when only that exists, nothing when the disc folder is set and neither exists.
bool ApplyDiscFallback(const std::string& name, std::string* path) {
  *path = name;
  if (gDiscDir.empty() || IsFileOnDisk(name)) return true;
  std::string disc = gDiscDir + "\\" + name;
  if (!IsFileOnDisk(disc)) return false;
  *path = disc;
  return true;
}

enum class VolumeResult { Read, Absent, CannotOpen };

// Opens one volume by `path`, reads and checks its directory into `dir`. A refused volume leaves
// `dir` empty. `opened` (when given) is set when the file opened at all.
VolumeResult ReadVolume(const std::string& path, ArchiveFamily family, ArchiveDirectory& dir,
                        bool* opened = nullptr) {
  dir.Clear();
  uint64_t fileSize = 0;
  FilePtr f = OpenForReading(path, &fileSize);
  if (!f) return VolumeResult::CannotOpen;
  if (opened) *opened = true;
  uint8_t header[kArchiveHeaderSize];
  uint16_t r = 0, n = 0;
  if (std::fread(header, 1, sizeof header, f.get()) != sizeof header ||
      !ReadArchiveHeader(header, sizeof header, family, &r, &n))
    return VolumeResult::Absent;
  uint64_t length = kArchiveHeaderSize + static_cast<uint64_t>(r) * n;
  if (length > fileSize) return VolumeResult::Absent;
  // The records in one read, behind a copy of the header.
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  std::copy(header, header + kArchiveHeaderSize, bytes.begin());
  size_t rest = bytes.size() - kArchiveHeaderSize;
  if (std::fread(bytes.data() + kArchiveHeaderSize, 1, rest, f.get()) != rest) return VolumeResult::Absent;
  if (!ParseArchiveDirectory(bytes.data(), bytes.size(), fileSize, family, dir)) return VolumeResult::Absent;
  dir.path = path;
  return VolumeResult::Read;
}

// Script and picture volumes: "tv_scr.tvx" for index 0, else base + (index + 1) + ".tvx".
std::string VolumeName(const char* base, int index) {
  return index == 0 ? std::string(base) + ".tvx" : std::string(base) + std::to_string(index + 1) + ".tvx";
}

// Reads a numbered family with the disc fallback. False only when volume 0 cannot be opened.
bool ReadNumberedFamily(const char* base, ArchiveFamily family, ArchiveDirectory* dirs, int count) {
  for (int i = 0; i < count; i++) {
    dirs[i].Clear();
    std::string path;
    if (!ApplyDiscFallback(VolumeName(base, i), &path)) continue;  // in neither folder: absent
    if (ReadVolume(path, family, dirs[i]) == VolumeResult::CannotOpen && i == 0) return false;
  }
  return true;
}

// A single-file family: the fallback, else the plain path (which then fails to open).
void ReadSingleVolume(const char* name, ArchiveFamily family, ArchiveDirectory& dir, std::string* pathOut,
                      bool* opened = nullptr) {
  std::string path;
  if (!ApplyDiscFallback(name, &path)) path = name;
  if (pathOut) *pathOut = path;
  ReadVolume(path, family, dir, opened);
}

// Folder prefix of voice or effect volume i: "tv_cv\" or "tv_cv%d\" (i + 1), with the disc folder
// in front when the archive lies only there.
std::string SoundFolder(const char* base, int i) {
  std::string path;
  if (!ApplyDiscFallback(VolumeName(base, i), &path)) path = VolumeName(base, i);
  return path.substr(0, path.size() - 4) + "\\";
}

}  // namespace

// [SECTION] Directories

int LoadArchiveDirectories() {
  bool malformed;
  gScriptKey = ReadScriptKeySetting(&malformed);
  if (malformed) ReportScriptMessage(kReportRuntime, "SCRIPT_KEY is not 26 hexadecimal digits; the default key is used");
  gBgmFromArchive = 0;
  gAppendPresent.fill(0);
  for (int v = 0; v < 10; v++) gAppendArchives[v].Clear();
  for (ArchiveDirectory* d : {&gJpegArchive, &gBgmArchive, &gOggArchive, &gMovieArchive}) d->Clear();
  for (ArchiveDirectory& d : gImageArchives) d.Clear();

  // Append volumes: the working folder only.
  for (int v = 1; v <= 9; v++) {
    if (ReadVolume("tv_apnd" + std::to_string(v) + ".tvx", ArchiveFamily::Append, gAppendArchives[v]) ==
        VolumeResult::Read)
      gAppendPresent[v] = 1;
  }
  if (!ReadNumberedFamily("tv_scr", ArchiveFamily::Script, gScriptArchives.data(), 3)) return 1;
  if (!ReadNumberedFamily("tv_gra", ArchiveFamily::Picture, gImageArchives.data(), 10)) return 1;
  ReadSingleVolume("tv_jpg.tvx", ArchiveFamily::Jpeg, gJpegArchive, nullptr);

  bool opened = false;
  ReadSingleVolume("tv_bgm.tvx", ArchiveFamily::Bgm, gBgmArchive, &gBgmArchivePath, &opened);
  if (opened) gBgmFromArchive = 1;
  // "tv_ogm.tvx" is a sound archive of another format: whether it opens is all that counts.
  std::string oggPath;
  if (!ApplyDiscFallback("tv_ogm.tvx", &oggPath)) oggPath = "tv_ogm.tvx";
  gOggArchivePath = oggPath;
  uint64_t oggSize = 0;
  if (OpenForReading(oggPath, &oggSize)) gBgmFromArchive = 0;

  for (int i = 0; i < 10; i++) {
    gVoiceDirs[i] = SoundFolder("tv_cv", i);
    gSeDirs[i] = SoundFolder("tv_se", i);
  }
  ReadSingleVolume("tv_anim.tvx", ArchiveFamily::Movie, gMovieArchive, &gMovieArchivePath);
  return 0;
}

bool FindAppendEntry(std::string_view name, int kind, ArchiveHit* hit) {
  std::string upper = SjisUpper(name);
  for (int v = 9; v >= 1; v--) {
    const ArchiveDirectory& dir = gAppendArchives[v];
    long i = dir.Find(upper);
    if (i < 0 || dir.entries[i].kind != kind) continue;
    *hit = {&dir, &dir.entries[i]};
    return true;
  }
  return false;
}

bool FindScriptEntry(std::string_view name, ArchiveHit* hit) {
  if (FindAppendEntry(name, kAppendScript, hit)) return true;
  std::string upper = SjisUpper(name);
  for (int v = 2; v >= 0; v--) {
    long i = gScriptArchives[v].Find(upper);
    if (i < 0) continue;
    *hit = {&gScriptArchives[v], &gScriptArchives[v].entries[i]};
    return true;
  }
  return false;
}

bool FindPictureEntry(std::string_view name, ArchiveHit* hit) {
  std::string upper = SjisUpper(name);
  long i = gJpegArchive.Find(upper);
  if (i >= 0) {
    *hit = {&gJpegArchive, &gJpegArchive.entries[i]};
    return true;
  }
  if (FindAppendEntry(upper, kAppendPicture, hit)) return true;
  for (int v = 9; v >= 0; v--) {
    i = gImageArchives[v].Find(upper);
    if (i < 0) continue;
    *hit = {&gImageArchives[v], &gImageArchives[v].entries[i]};
    return true;
  }
  return false;
}

bool ReadArchiveEntry(const ArchiveHit& hit, std::vector<uint8_t>& out) {
  out.clear();
  uint64_t fileSize = 0;
  FilePtr f = OpenForReading(hit.dir->path, &fileSize);
  if (!f) return false;
  const ArchiveEntry& e = *hit.entry;
  if (static_cast<uint64_t>(e.offset) + e.size > fileSize) return false;  // the file shrank since
  if (fseeko(f.get(), static_cast<off_t>(e.offset), SEEK_SET) != 0) return false;
  out.resize(e.size);
  if (std::fread(out.data(), 1, out.size(), f.get()) != out.size()) {
    out.clear();
    return false;
  }
  return true;
}

// [SECTION] Scripts and music

int ReadCompiledScript(std::string_view name, std::vector<uint8_t>& image, int32_t* lineBase) {
  ArchiveHit hit;
  if (!FindScriptEntry(name, &hit)) return 1;
  std::vector<uint8_t> bytes;
  std::string why;
  if (!ReadArchiveEntry(hit, bytes)) {
    why = "cannot be read from " + hit.dir->path;
  } else {
    if (hit.dir->scrambled) UnscrambleScriptEntry(bytes.data(), bytes.size(), gScriptKey);
    CheckCompiledImage(bytes.data(), bytes.size(), &why);
  }
  if (!why.empty()) {
    ReportScriptMessage(kReportRuntime, Utf8ToSjis("スクリプト") + SjisUpper(name) + Utf8ToSjis("が壊れている: ") + why);
    return 1;
  }
  if (lineBase) *lineBase = static_cast<int32_t>(hit.entry->lineBase);
  image = std::move(bytes);
  return 0;
}

void SetBgmStreamOpener(BgmStreamOpener opener) { sBgmStreamOpener = opener; }

int PlayArchivedBgm(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "M%02d", n);
  long i = gBgmArchive.Find(name);
  if (i < 0 || !sBgmStreamOpener) return 1;
  const ArchiveEntry& e = gBgmArchive.entries[i];
  return sBgmStreamOpener(gBgmArchive.path, e.offset, e.size) == 0 ? 0 : 1;
}

// [SECTION] Media extraction

bool IsSafeMediaName(std::string_view name) {
  if (name.empty() || name.find("..") != std::string_view::npos) return false;
  for (size_t i = 0; i < name.size(); i += SjisCharLen(name, i)) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    // A double-byte character whose trail byte is NUL or missing is not a name.
    if (SjisCharLen(name, i) == 2 && name[i + 1] == '\0') return false;
  }
  return true;
}

namespace {

// Disk paths of the remembered files, so that deleting needs no path mapping (also at exit).
std::string sExtractedMovieDisk;
std::string sExtractedAppendMediaDisk;

// Deletes the remembered file; the path is cleared once the file is gone.
void DeleteRemembered(std::string& enginePath, std::string& diskPath) {
  if (enginePath.empty()) return;
  if (diskPath.empty() || std::remove(diskPath.c_str()) == 0 || errno == ENOENT) {
    enginePath.clear();
    diskPath.clear();
  }
}

// Copies the entry to the temporary folder as name + ext and returns the engine path, "" on failure.
std::string ExtractEntry(const ArchiveHit& hit, const std::string& name, const char* ext, std::string& remembered,
                         std::string& rememberedDisk) {
  static bool cleanupAtExit = false;
  if (!IsSafeMediaName(name)) {
    ReportScriptMessage(kReportRuntime, Utf8ToSjis("取り出せない名前: ") + name);
    return "";
  }
  std::string tempDisk = KitTempDir();
  if (tempDisk.empty()) return "";
  std::string enginePath = Utf8ToSjis(tempDisk) + name + ext;
  std::string diskPath = KitResolvePath(enginePath);
  // The file must land directly inside the private folder, whatever the mapping made of the name.
  if (diskPath.compare(0, tempDisk.size(), tempDisk) != 0 ||
      diskPath.find('/', tempDisk.size()) != std::string::npos)
    return "";
  if (remembered != enginePath) DeleteRemembered(remembered, rememberedDisk);

  uint64_t fileSize = 0;
  FilePtr in = OpenForReading(hit.dir->path, &fileSize);
  const ArchiveEntry& e = *hit.entry;
  bool ok = in && static_cast<uint64_t>(e.offset) + e.size <= fileSize &&
            fseeko(in.get(), static_cast<off_t>(e.offset), SEEK_SET) == 0;
  FilePtr out(ok ? std::fopen(diskPath.c_str(), "wb") : nullptr);
  ok = ok && out;
  if (ok) {
    if (!cleanupAtExit) {
      cleanupAtExit = true;
      std::atexit(DeleteExtractedMedia);
    }
    remembered = enginePath;
    rememberedDisk = diskPath;
    // Pieces of at most 16 MiB, each read completely and then written.
    constexpr size_t kPiece = 16u << 20;
    std::vector<uint8_t> buffer(std::min<size_t>(kPiece, e.size));
    for (uint64_t left = e.size; ok && left > 0;) {
      size_t piece = static_cast<size_t>(std::min<uint64_t>(left, kPiece));
      ok = std::fread(buffer.data(), 1, piece, in.get()) == piece &&
           std::fwrite(buffer.data(), 1, piece, out.get()) == piece;
      left -= piece;
    }
    ok = std::fclose(out.release()) == 0 && ok;
  }
  if (!ok) {
    ReportScriptMessage(kReportRuntime, Utf8ToSjis("取り出せない: ") + name);
    if (remembered == enginePath) {
      std::remove(diskPath.c_str());
      remembered.clear();
      rememberedDisk.clear();
    }
    return "";
  }
  return enginePath;
}

// Upper-cased, with the first ".MPG" dropped.
std::string MediaName(std::string_view name) {
  std::string upper = SjisUpper(name);
  size_t at = SjisFind(upper, ".MPG");
  if (at != std::string::npos) upper.erase(at, 4);
  return upper;
}

}  // namespace

std::string ExtractArchivedMovie(std::string_view name, int mode) {
  std::string upper = MediaName(name);
  const ArchiveDirectory& dir = mode == 1 ? gOggArchive : gMovieArchive;
  long i = dir.Find(upper);
  if (i < 0) return "";
  return ExtractEntry({&dir, &dir.entries[i]}, upper, mode == 1 ? ".ogg" : ".mpg", gExtractedMoviePath,
                     sExtractedMovieDisk);
}

std::string ExtractAppendMedia(std::string_view name, int mode) {
  std::string upper = MediaName(name);
  ArchiveHit hit;
  if (!FindAppendEntry(upper, mode == 1 ? kAppendMovie : kAppendOgg, &hit)) return "";
  return ExtractEntry(hit, upper, mode == 1 ? ".mpg" : ".ogg", sExtractedAppendMediaPath,
                     sExtractedAppendMediaDisk);
}

void DeleteExtractedMedia() {
  DeleteRemembered(gExtractedMoviePath, sExtractedMovieDisk);
  DeleteRemembered(sExtractedAppendMediaPath, sExtractedAppendMediaDisk);
}

// [SECTION] Reset for the tests

void ResetFileState() {
  DeleteRemembered(gExtractedMoviePath, sExtractedMovieDisk);
  DeleteRemembered(sExtractedAppendMediaPath, sExtractedAppendMediaDisk);
  gExtractedMoviePath.clear();
  sExtractedAppendMediaPath.clear();
  sExtractedMovieDisk.clear();
  sExtractedAppendMediaDisk.clear();
  sBgmStreamOpener = nullptr;
  gAppendArchives.fill({});
  gScriptArchives.fill({});
  gImageArchives.fill({});
  gBgmArchive = gJpegArchive = gOggArchive = gMovieArchive = ArchiveDirectory{};
  gAppendPresent.fill(0);
  gBgmFromArchive = 0;
  gScriptKey = kDefaultScriptKey;
}
