// A private XDG_CONFIG_HOME, XDG_RUNTIME_DIR and TMPDIR for one test, removed afterwards.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

class KitTestEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = getenv("TMPDIR");
    oldTmp_ = tmp != nullptr ? tmp : "";
    hadTmp_ = tmp != nullptr;
    char pattern[] = "/tmp/tolv-kit-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    for (const char* sub : {"config", "run", "tmp"}) std::filesystem::create_directory(root_ + "/" + sub);
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
    setenv("TMPDIR", (root_ + "/tmp").c_str(), 1);
    setenv("TOLV_BACKEND", "headless", 1);
  }
  void TearDown() override {
    // Suites that come later in the same binary must not find TMPDIR naming a removed folder.
    if (hadTmp_) setenv("TMPDIR", oldTmp_.c_str(), 1);
    else unsetenv("TMPDIR");
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::string root_;
  std::string oldTmp_;
  bool hadTmp_ = false;
};
