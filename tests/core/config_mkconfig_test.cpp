// The mkconfig tool: a description in, the configuration file out; a bad description names its
// line and leaves an existing file as it was.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../fixtures/Files.h"
#include "../fixtures/Sandbox.h"
#include "core/ConfigFile.h"

namespace fs = std::filesystem;

namespace {

// Passes args through system(), so the shell handles the redirections the callers add; any nonzero
// status counts as failure.
int RunMkconfig(const std::string& args) {
  std::string cmd = std::string(TOLV_BIN_DIR) + "/mkconfig " + args;
  return system(cmd.c_str());
}

}  // namespace

TEST(Mkconfig, WritesTheImageAndKeepsTheOldFileOnError) {
  const TempFolder folder("mkconfig-test");
  ASSERT_TRUE(folder.ok());
  const std::string dir = folder.path().string();
  const std::string description = "title = \xe5\xba\xad\nsize_preset = 1\ntext_colour = $FFFFFFFF, 1\n";
  std::ofstream(dir + "/good.txt") << description;
  std::ofstream(dir + "/bad.txt") << "title = x\n\nfont_size = 300\n";

  ASSERT_EQ(RunMkconfig(dir + "/good.txt " + dir + "/_CONFIG.TVX"), 0);
  std::vector<uint8_t> expected;
  std::string error;
  // The expected bytes come from the library's own builder, so the tool must write exactly that
  // image.
  ASSERT_TRUE(BuildConfigImage(description, &expected, &error)) << error;
  const std::string written = ReadFile(dir + "/_CONFIG.TVX");
  EXPECT_EQ(written, std::string(expected.begin(), expected.end()));

  // Standard error goes to err.txt, so the message text can be checked.
  EXPECT_NE(RunMkconfig(dir + "/bad.txt " + dir + "/_CONFIG.TVX 2>" + dir + "/err.txt"), 0);
  EXPECT_NE(ReadFile(dir + "/err.txt").find("bad.txt: line 3: 300 is out of range for font_size"),
            std::string::npos)
      << ReadFile(dir + "/err.txt");
  EXPECT_EQ(ReadFile(dir + "/_CONFIG.TVX"), written);
  // A missing output folder and a missing input must each fail and leave the earlier image
  // untouched.
  EXPECT_NE(RunMkconfig(dir + "/good.txt " + dir + "/no/such/folder/_CONFIG.TVX 2>/dev/null"), 0);
  EXPECT_NE(RunMkconfig(dir + "/missing.txt " + dir + "/_CONFIG.TVX 2>/dev/null"), 0);
  EXPECT_EQ(ReadFile(dir + "/_CONFIG.TVX"), written);

  size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
  // Only good.txt, bad.txt, err.txt and _CONFIG.TVX should exist; a leftover temporary file would
  // make five.
  EXPECT_EQ(files, 4u) << "no temporary file is left behind";
}
