#include <gtest/gtest.h>

#include "../fixtures/Files.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../fixtures/KitTestEnv.h"
#include "core/Sjis.h"
#include "kit/FileWrite.h"
#include "kit/Registry.h"

namespace {
}  // namespace

using Registry = KitTestEnv;

TEST_F(Registry, JapaneseTextRoundTripsAndIsUtf8OnDisk) {
  const std::string key = "Software\\Quindarrow\\Game";
  const std::string name = Utf8ToSjis("名前");
  // "ソ" is 0x83 0x5C in Shift-JIS: its trail byte is a backslash and must survive as text.
  const std::string value = Utf8ToSjis("ソフト\\太郎 abc");
  ASSERT_TRUE(RegistryWriteString(key, "TOLV", "NAME1", value));
  ASSERT_TRUE(RegistryWriteString(key, "TOLV", name, "x"));
  ASSERT_TRUE(RegistryWriteInt(key, "Other", "CFG_SCR", -2));

  std::string got;
  ASSERT_TRUE(RegistryReadString(key, "TOLV", "NAME1", &got));
  EXPECT_EQ(got, value);
  EXPECT_EQ(RegistryReadString(key, "tolv", "name1", "none"), value) << "names ignore case";
  EXPECT_EQ(RegistryReadString(key, "TOLV", name, ""), "x");
  EXPECT_EQ(RegistryReadInt(key, "Other", "CFG_SCR", 7), -2);
  EXPECT_EQ(RegistryReadInt(key, "Other", "MISSING", 7), 7);
  EXPECT_EQ(RegistryReadInt(key, "TOLV", "NAME1", 7), 7) << "text is no number";

  std::string path = root_ + "/config/tolv/Quindarrow/Game.ini";
  EXPECT_EQ(RegistryKeyPath(key), path);
  std::string disk = ReadFile(path);
  EXPECT_NE(disk.find("NAME1=ソフト\\太郎 abc\n"), std::string::npos) << disk;
  EXPECT_NE(disk.find("名前=x\n"), std::string::npos) << disk;

  // Overwriting one value keeps the others and the file's foreign lines.
  {
    std::ofstream f(path, std::ios::app);
    f << "; a note\n[Extra]\nKEEP=1\n";
  }
  ASSERT_TRUE(RegistryWriteString(key, "TOLV", "NAME1", "short"));
  EXPECT_EQ(RegistryReadString(key, "TOLV", "NAME1", ""), "short");
  EXPECT_EQ(RegistryReadString(key, "TOLV", name, ""), "x");
  EXPECT_EQ(RegistryReadInt(key, "Extra", "KEEP", 0), 1);
  EXPECT_NE(ReadFile(path).find("; a note"), std::string::npos);
  // No temporary file is left beside it.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(root_ + "/config/tolv/Quindarrow")) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST_F(Registry, BadNamesAreRefusedAndWriteNothing) {
  struct Case {
    const char* key;
    const char* section;
    const char* name;
    const char* value;
  } cases[] = {
      {"Software\\..\\evil", "S", "N", "v"},
      {"Software\\a..b", "S", "N", "v"},
      {"Software\\a/b", "S", "N", "v"},
      {"Software\\", "S", "N", "v"},
      {"Software\\a\\\\b", "S", "N", "v"},
      {"Software\\a\x01", "S", "N", "v"},
      {"Software\\ok", "..", "N", "v"},
      {"Software\\ok", "a/b", "N", "v"},
      {"Software\\ok", "a]b", "N", "v"},
      {"Software\\ok", "", "N", "v"},
      {"Software\\ok", "S", "A=B", "v"},
      {"Software\\ok", "S", "[N", "v"},
      {"Software\\ok", "S", "", "v"},
      {"Software\\ok", "S", "N\n", "v"},
      {"Software\\ok", "S", "N", "line\nbreak"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(RegistryWriteString(c.key, c.section, c.name, c.value))
        << c.key << " [" << c.section << "] " << c.name;
    std::string out = "unchanged";
    EXPECT_FALSE(RegistryReadString(c.key, c.section, c.name, &out));
    EXPECT_EQ(out, "unchanged");
  }
  // Nothing was written anywhere under the configuration folder or beside it.
  EXPECT_TRUE(std::filesystem::is_empty(root_ + "/config"));
  EXPECT_FALSE(std::filesystem::exists(root_ + "/evil.ini"));
}

TEST_F(Registry, IntegersOutsideThirtyTwoBitsReadAsFallback) {
  const char* key = "Software\\Quindarrow";
  struct Case {
    const char* text;
    int32_t want;
  } cases[] = {
      {"0", 0}, {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}, {"2147483648", 99},
      {"99999999999", 99}, {"-", 99}, {"12x", 99}, {"", 99}, {" 5 ", 5},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(RegistryWriteString(key, "TOLV", "V", c.text));
    EXPECT_EQ(RegistryReadInt(key, "TOLV", "V", 99), c.want) << c.text;
  }
}

TEST_F(Registry, FailedWriteKeepsTheOldFile) {
  const char* key = "Software\\Quindarrow";
  ASSERT_TRUE(RegistryWriteString(key, "TOLV", "A", "old"));
  std::string path = RegistryKeyPath(key);
  // The disk is full, so the new text cannot be written. (A name taken at the temporary file's
  // place is no failure: another name is taken.)
  KitRefuseFileOperations(kKitFileWrite, ENOSPC);
  EXPECT_FALSE(RegistryWriteString(key, "TOLV", "A", "new"));
  KitRefuseFileOperations(0, 0);
  EXPECT_EQ(RegistryReadString(key, "TOLV", "A", ""), "old");
  EXPECT_EQ(ReadFile(path), "[TOLV]\nA=old\n");
}

// A write whose file is in place counts, though the folder's flush after it failed: the call says
// written, as the file and every read say. The file's identity is the one it had as written, so
// an edit made right after the rename is seen by the next read.
TEST_F(Registry, AWriteInPlaceCountsAndAnEditRightAfterItIsSeen) {
  const char* key = "Software\\Quindarrow";
  ASSERT_TRUE(RegistryWriteString(key, "TOLV", "A", "old"));
  const std::string path = RegistryKeyPath(key);
  KitRefuseFileOperations(kKitFileFolderFlush, EIO);
  EXPECT_TRUE(RegistryWriteString(key, "TOLV", "A", "new"));
  KitRefuseFileOperations(0, 0);
  EXPECT_EQ(ReadFile(path), "[TOLV]\nA=new\n");
  EXPECT_EQ(RegistryReadString(key, "TOLV", "A", ""), "new");
  for (const bool inPlace : {true, false}) {
    SCOPED_TRACE(inPlace ? "edited in place" : "replaced");
    KitRunAfterPlacing([&] {
      if (inPlace) {
        std::ofstream(path) << "[TOLV]\nA=edited\n";
      } else {
        std::ofstream(path + ".ed") << "[TOLV]\nA=edited\n";
        std::filesystem::rename(path + ".ed", path);
      }
    });
    ASSERT_TRUE(RegistryWriteString(key, "TOLV", "A", "ours"));
    EXPECT_EQ(RegistryReadString(key, "TOLV", "A", ""), "edited") << "the edit was missed";
  }
}

// The key's file is read once and kept, and read again when it changed on disk (by the player's
// editor): an edit of the same size whose modification time was put back still changes the
// file's status-change time. A write always starts from what the file holds then, so an edit the
// kept lines missed (within one tick of a coarse clock) is never written over.
TEST_F(Registry, FileIsReadOnceAndReadAgainWhenChanged) {
  const char* key = "Software\\Quindarrow";
  ASSERT_TRUE(RegistryWriteString(key, "TOLV", "A", "1"));
  const std::string path = RegistryKeyPath(key);
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  // The same bytes count, the same modification time.
  auto editInPlace = [&](const char* value) {
    {
      std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(std::streamoff(std::string("[TOLV]\nA=").size()));
      f << value;
    }
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  editInPlace("2");
  EXPECT_EQ(RegistryReadString(key, "TOLV", "A", ""), "2") << "the edit was missed";
  // Written through: what the program wrote is what it reads, and what the file holds; the edit
  // stays.
  ASSERT_TRUE(RegistryWriteString(key, "TOLV", "B", "x"));
  EXPECT_EQ(RegistryReadString(key, "TOLV", "B", ""), "x");
  EXPECT_EQ(ReadFile(path), "[TOLV]\nA=2\nB=x\n");
  // Changed on disk: read again.
  std::ofstream(path) << "[TOLV]\nA=3\n";
  EXPECT_EQ(RegistryReadString(key, "TOLV", "A", ""), "3");
  EXPECT_EQ(RegistryReadString(key, "TOLV", "B", "none"), "none");
  std::filesystem::remove(path);
  EXPECT_EQ(RegistryReadString(key, "TOLV", "A", "gone"), "gone");
}

// A value is at most kRegistryValueMax bytes: a longer one in the file reads as missing (the rest
// of the file still reads), and one that long is not written.
TEST_F(Registry, OverlongValuesReadAsMissingAndAreNotWritten) {
  const char* key = "Software\\Quindarrow";
  const std::string path = RegistryKeyPath(key);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const std::string longest(kRegistryValueMax, 'v'), tooLong(kRegistryValueMax + 1, 'v');
  std::ofstream(path) << "[TOLV]\nA=" << tooLong << "\nB=" << longest << "\nC=1\n";
  EXPECT_EQ(RegistryReadString(key, "TOLV", "A", "missing"), "missing");
  EXPECT_EQ(RegistryReadString(key, "TOLV", "B", "missing"), longest);
  EXPECT_EQ(RegistryReadInt(key, "TOLV", "C", 0), 1);
  EXPECT_FALSE(RegistryWriteString(key, "TOLV", "C", tooLong));
  EXPECT_EQ(RegistryReadInt(key, "TOLV", "C", 0), 1);
  // Writing another value keeps the over-long line as it stands.
  ASSERT_TRUE(RegistryWriteInt(key, "TOLV", "C", 2));
  EXPECT_EQ(ReadFile(path), "[TOLV]\nA=" + tooLong + "\nB=" + longest + "\nC=2\n");
}

// A key's file is read up to kRegistryFileMax bytes: a larger one (200 MB of comments, a sparse file
// of GBs), a folder or a FIFO in its place reads as holding nothing, at once, and is never written
// over. A file of the largest size still reads, and takes a value that keeps it within that size;
// one that would grow past it is not written (it would then read as holding nothing).
TEST_F(Registry, OnlyARegularFileOfASaneSizeIsReadOrWritten) {
  const char* key = "Software\\Quindarrow";
  const std::string path = RegistryKeyPath(key);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const std::string head = "[TOLV]\nA=1\n";
  struct Case {
    const char* what;
    int kind;  // 0 a file of `size` bytes, 1 a sparse file of 2 GiB, 2 a folder, 3 a FIFO
    size_t size;
    bool read, written;
  } cases[] = {
      {"largest after the write", 0, kRegistryFileMax - 4, true, true},  // "B=2\n"
      {"largest", 0, kRegistryFileMax, true, false},
      {"one byte more", 0, kRegistryFileMax + 1, false, false},
      {"2 GiB sparse", 1, 0, false, false},
      {"folder", 2, 0, false, false},
      {"fifo", 3, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(path);
    if (c.kind == 0) {
      std::ofstream(path) << head << std::string(c.size - head.size() - 1, ';') << "\n";
    } else if (c.kind == 1) {
      std::ofstream(path) << head;
      ASSERT_EQ(truncate(path.c_str(), off_t(2) << 30), 0);
    } else if (c.kind == 2) {
      std::filesystem::create_directory(path);
    } else {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    EXPECT_EQ(RegistryReadInt(key, "TOLV", "A", 0), c.read ? 1 : 0);
    EXPECT_EQ(RegistryWriteInt(key, "TOLV", "B", 2), c.written);
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    if (!c.written) {
      EXPECT_EQ(after.st_ino, before.st_ino) << "written over";
      EXPECT_EQ(after.st_size, before.st_size);
      EXPECT_EQ(after.st_mode, before.st_mode);
    } else {
      EXPECT_EQ(after.st_size, off_t(kRegistryFileMax));
      EXPECT_EQ(RegistryReadInt(key, "TOLV", "B", 0), 2);
    }
    EXPECT_EQ(RegistryReadInt(key, "TOLV", "A", 0), c.read ? 1 : 0);
  }
}
