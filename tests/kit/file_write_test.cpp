// Replacing a file: whichever step fails, the old file stays byte for byte and no temporary file
// is left behind; once every step succeeds the new bytes are there whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "kit/FileWrite.h"

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FileWrite, EveryFailedStepKeepsTheOldFile) {
  const fs::path dir = fs::path(testing::TempDir()) / ("tolv_fw_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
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
    EXPECT_EQ(Slurp(file), "old bytes");
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) files++;
    EXPECT_EQ(files, 1u);
    ASSERT_LT(k, 20);
  }
  EXPECT_EQ(k, 6);
  EXPECT_EQ(steps, 5);
  EXPECT_EQ(Slurp(file), "new contents");
  KitFailFileOperation(0, 0);
  fs::remove_all(dir);
}

}  // namespace
