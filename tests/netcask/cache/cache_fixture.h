// A fresh web files directory per test, KX_WEBFILES_DIR pointing at it, an
// empty cache and a virtual clock.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "netcask/cache/cache.h"
#include "platform/system/clock.h"

// Runs each test against an empty cache and a new directory, and lets it compare the cache's list
// with the files and the index on disk. SetUp names the directory in the environment before it
// resets the cache; TearDown checks the cache both before and after emptying it, then deletes the
// directory. The helpers append names straight to dir_, which therefore ends in a slash.
class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vxcacheXXXXXX";
    dir_ = std::string(mkdtemp(tmpl)) + "/";
    setenv("KX_WEBFILES_DIR", dir_.c_str(), 1);
    CacheReset();
    sys::ClockSetVirtual(true);
  }
  void TearDown() override {
    EXPECT_TRUE(CacheCheck());
    CacheReset();
    EXPECT_TRUE(CacheCheck());
    sys::ClockSetVirtual(false);
    // Write permission comes back first, since rm cannot empty a directory that lacks it.
    std::system(("chmod -R u+w " + dir_ + " ; rm -rf " + dir_).c_str());
  }
  std::string MakeFile(const std::string& name, const std::string& content = "x") {
    std::string p = dir_ + name;
    std::ofstream(p) << content;
    return p;
  }
  static bool Exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }
  std::string ReadIndex() {
    std::ifstream in(dir_ + "webfiles.idx");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void WriteIndex(const std::string& text) { std::ofstream(dir_ + "webfiles.idx") << text; }
  // The URLs of the list from its head.
  static std::vector<std::string> Urls() {
    EXPECT_TRUE(CacheCheck());
    std::vector<std::string> out;
    CacheForEach(
        [](const CacheEntryView& e, void* arg) {
          static_cast<std::vector<std::string>*>(arg)->push_back(e.url);
          return true;
        },
        &out);
    return out;
  }
  // Adds the sizes up entry by entry, in 64 bits, as an independent figure to hold against
  // CacheTotalBytes.
  static int64_t SumOfSizes() {
    EXPECT_TRUE(CacheCheck());
    int64_t sum = 0;
    CacheForEach(
        [](const CacheEntryView& e, void* arg) {
          *static_cast<int64_t*>(arg) += e.size;
          return true;
        },
        &sum);
    return sum;
  }
  std::string dir_;
};
