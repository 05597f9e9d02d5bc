// Replacing a file: whichever step fails, the old file stays byte for byte and no temporary file
// is left behind; once every step succeeds the new bytes are there whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../fixtures/Files.h"
#include "../fixtures/Sandbox.h"
#include "kit/FileWrite.h"

namespace {

namespace fs = std::filesystem;

TEST(FileWrite, EveryFailedStepKeepsTheOldFile) {
  const TempFolder folder("fw");
  ASSERT_TRUE(folder.ok());
  const fs::path& dir = folder.path();
  const fs::path file = dir / "data.bin";
  std::ofstream(file, std::ios::binary) << "old bytes";
  const std::string a = "new ", b = "contents";
  // Create, two writes, flush, rename: five steps.
  int k = 1;
  int steps = 0;
  for (;; k++) {
    SCOPED_TRACE(k);
    KitFailFileOperation(k, EIO);
    const int before = KitFileOperationCount();
    const bool ok = KitReplaceFile(file.string(), {{a.data(), a.size()}, {b.data(), b.size()}});
    steps = KitFileOperationCount() - before;
    if (ok) break;
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(ReadFile(file), "old bytes");
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) files++;
    EXPECT_EQ(files, 1u);
    ASSERT_LT(k, 20);
  }
  EXPECT_EQ(k, 6);
  EXPECT_EQ(steps, 5);
  EXPECT_EQ(ReadFile(file), "new contents");
  KitFailFileOperation(0, 0);
}

// A process id that no process holds any more: a child that has ended and been reaped.
pid_t DeadPid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// A writer killed before its rename leaves "NAME.tmpPID" behind: the next replacement of NAME
// removes it, and only it. Files of a live writer, of another target, with another pattern, or
// locked by a writer we cannot see as a process, stay.
TEST(FileWrite, RemovesOnlyWhatADeadWriterLeft) {
  const TempFolder folder("fw-dead");
  ASSERT_TRUE(folder.ok());
  const fs::path& dir = folder.path();
  const std::string dead = std::to_string(DeadPid()), live = std::to_string(getppid());
  struct Case {
    std::string name;
    bool locked, removed;
  } cases[] = {
      {"data.bin.tmp" + dead, false, true},
      {"data.bin.tmp" + live, false, false},
      {"data.bin.tmp" + dead, true, false},
      {"other.bin.tmp" + dead, false, false},
      {"data.bin.tmp" + dead + "x", false, false},
      {"data.bin.tmp", false, false},
      {"data.bin.tmp" + std::to_string(getpid()), false, true},  // ours: the write itself replaces it
      {"xdata.bin.tmp" + dead, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir / c.name) << "left behind";
    int lock = -1;
    if (c.locked) {
      lock = open((dir / c.name).c_str(), O_RDONLY);
      ASSERT_EQ(flock(lock, LOCK_EX), 0);
    }
    const std::string text = "new";
    ASSERT_TRUE(KitReplaceFile((dir / "data.bin").string(), {{text.data(), text.size()}}));
    EXPECT_EQ(ReadFile(dir / "data.bin"), "new");
    EXPECT_EQ(fs::exists(dir / c.name), !c.removed);
    if (lock >= 0) close(lock);
    fs::remove(dir / c.name);
  }
}

// Operations refused by kind fail every time, with the errno asked for, until the hook is cleared.
TEST(FileWrite, RefusedKindsFailUntilCleared) {
  const TempFolder folder("fw-ro");
  ASSERT_TRUE(folder.ok());
  const fs::path& dir = folder.path();
  const std::string a = (dir / "a").string(), b = (dir / "b").string(), text = "x";
  std::ofstream(a) << "a";
  KitRefuseFileOperations(kKitFileLink, EPERM);
  for (int i = 0; i < 3; i++) {
    errno = 0;
    EXPECT_FALSE(KitLinkFile(a, b));
    EXPECT_EQ(errno, EPERM);
  }
  EXPECT_TRUE(KitReplaceFile(b, {{text.data(), text.size()}}));
  KitRefuseFileOperations(kKitFileCreate | kKitFileRename | kKitFileRemove, EROFS);
  EXPECT_FALSE(KitReplaceFile(a, {{text.data(), text.size()}}));
  EXPECT_EQ(errno, EROFS);
  EXPECT_FALSE(KitRenameFile(a, b));
  EXPECT_FALSE(KitRemoveFile(a));
  EXPECT_EQ(ReadFile(a), "a");
  KitRefuseFileOperations(0, 0);
  EXPECT_TRUE(KitRenameFile(a, b));
  EXPECT_EQ(ReadFile(b), "a");
}

// Whole-file reads: the limit cuts a longer file at exactly `limit` bytes, across the reader's
// 64 KiB chunks too; a missing file does not open, a folder opens but cannot be read.
TEST(FileRead, LimitsAndFailures) {
  const TempFolder folder("fr");
  ASSERT_TRUE(folder.ok());
  const fs::path& dir = folder.path();
  fs::create_directories(dir / "folder");
  std::string big(70000, '\0');
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>(i * 7 + i / 256);
  std::ofstream(dir / "big", std::ios::binary) << big;
  std::ofstream(dir / "five", std::ios::binary) << "abcde";
  std::ofstream(dir / "empty", std::ios::binary);
  struct Case {
    const char* name;
    size_t limit;
    bool ok, opened;
    int error;        // errno after a failure
    size_t size;      // bytes read
  } cases[] = {
      {"five", SIZE_MAX, true, true, 0, 5},     {"five", 6, true, true, 0, 5},
      {"five", 5, true, true, 0, 5},            {"five", 3, true, true, 0, 3},
      {"five", 0, true, true, 0, 0},            {"empty", SIZE_MAX, true, true, 0, 0},
      {"big", SIZE_MAX, true, true, 0, 70000},  {"big", 65537, true, true, 0, 65537},
      {"big", 65536, true, true, 0, 65536},     {"missing", SIZE_MAX, false, false, ENOENT, 0},
      {"folder", SIZE_MAX, false, false, EISDIR, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " limit " + std::to_string(c.limit));
    std::vector<uint8_t> bytes = {1, 2, 3};
    bool opened = false;
    errno = 0;
    EXPECT_EQ(KitReadFile((dir / c.name).string(), &bytes, c.limit, &opened), c.ok);
    EXPECT_EQ(opened, c.opened);
    if (!c.ok) {
      EXPECT_EQ(errno, c.error);
    }
    ASSERT_EQ(bytes.size(), c.size);
    const std::string& whole = c.name[0] == 'b' ? big : std::string("abcde");
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), whole.begin(), [](uint8_t b, char ch) {
      return b == static_cast<uint8_t>(ch);
    }));
  }
  // The copy is built on the reader: a missing source copies nothing and says why.
  errno = 0;
  EXPECT_FALSE(KitCopyFile((dir / "missing").string(), (dir / "copy").string()));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(fs::exists(dir / "copy"));
  EXPECT_TRUE(KitCopyFile((dir / "big").string(), (dir / "copy").string()));
  EXPECT_EQ(ReadFile(dir / "copy"), big);
}

// The one reader of the engine and the tools takes a regular file only, at once: a FIFO (with a
// writer or none), a folder, a device or a socket is refused with its reason, never waited on or
// read. A sparse file of 2 GiB costs no more than the caller's bound: the engine's reader stops at
// its limit, a tool's refuses the file before reading any of it.
TEST(FileRead, OnlyRegularFilesAreReadAndNoFurtherThanTheBound) {
  const TempFolder folder("fr2");
  ASSERT_TRUE(folder.ok());
  const fs::path& dir = folder.path();
  fs::create_directories(dir / "folder");
  std::ofstream(dir / "small", std::ios::binary) << "abcde";
  std::ofstream(dir / "sparse", std::ios::binary) << "xyz";
  ASSERT_EQ(truncate((dir / "sparse").c_str(), off_t(2) << 30), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir / "fed").c_str(), 0600), 0);
  // A writer holds "fed" open (non-blocking, so that the open needs no reader) and writes nothing.
  const int writer = open((dir / "fed").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  struct Case {
    std::string path;
    int error;             // errno of the refusal; 0 read
    const char* why;       // the reason in words
    size_t engineBytes;    // what KitReadFile with a limit of 4096 gives
  } cases[] = {
      {(dir / "small").string(), 0, "", 5},
      {(dir / "sparse").string(), 0, "is larger than 4096 bytes", 4096},
      {(dir / "fifo").string(), ENXIO, "is not a regular file", 0},
      {(dir / "fed").string(), ENXIO, "is not a regular file", 0},
      {(dir / "folder").string(), EISDIR, "is a folder", 0},
      {"/dev/zero", ENXIO, "is not a regular file", 0},
      {(dir / "missing").string(), ENOENT, "no such file", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<uint8_t> bytes;
    std::string why;
    errno = 0;
    EXPECT_EQ(KitReadFile(c.path, &bytes, 4096, nullptr, &why), c.error == 0);
    if (c.error != 0) {
      EXPECT_EQ(errno, c.error);
      EXPECT_EQ(why, c.why);
    }
    EXPECT_EQ(bytes.size(), c.engineBytes);
    uint64_t size = 0;
    std::FILE* stream = KitOpenStreamForReading(c.path, &size);
    EXPECT_EQ(stream != nullptr, c.error == 0);
    if (stream) std::fclose(stream);
    // A tool's input: whole or nothing, refused before it is read when it is larger than allowed.
    why.clear();
    EXPECT_EQ(KitReadInputFile(c.path, &bytes, &why, false, 4096), c.engineBytes == 5);
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(bytes.size(), c.engineBytes == 5 ? 5u : 0u);
  }
  close(writer);
}

}  // namespace
