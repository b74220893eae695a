// Replays the fuzz seed corpus (tests/platform/render3d/data) through the
// same reader the fuzz target drives: good files read whole, damaged files
// stop with an error code, none crashes.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/platform/render3d/fuzz/read_all.h"
#include "tests/platform/render3d/test_scenes.h"

namespace {

std::vector<uint8_t> Load(const std::string& path) {
  std::vector<uint8_t> b;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return b;
  int c;
  while ((c = fgetc(f)) != EOF) b.push_back(uint8_t(c));
  fclose(f);
  return b;
}

TEST(CorpusReplay, GoodSeedsReadWholeAndDamagedSeedsFailCleanly) {
  LibraryScope lib;
  const std::string dir = std::string(VX_SOURCE_DIR) + "/tests/platform/render3d/data/";
  DIR* d = opendir(dir.c_str());
  ASSERT_NE(d, nullptr);
  std::vector<std::string> names;
  while (dirent* e = readdir(d))
    if (std::string(e->d_name).size() > 4 && std::string(e->d_name).ends_with(".vxs"))
      names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  int good = 0, bad = 0;
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> bytes = Load(dir + n);
    ReadAllResult r = ReadAllChunks(bytes.data(), bytes.size(), true);
    if (n.starts_with("good_")) {
      EXPECT_EQ(r.lastError, 0);
      EXPECT_GT(r.objects, 0);
      ++good;
    } else {
      EXPECT_NE(r.lastError, 0);
      ++bad;
    }
  }
  EXPECT_GE(good, 1);
  EXPECT_GE(bad, 3);
}

}  // namespace
