// File attributes and temporary files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system/files.h"

namespace {

// Runs the attribute and temporary file calls against real files, each test in a fresh directory
// of its own that it removes at the end. Results are checked both through the library and directly
// with stat and access.
std::string MakeTempDir() {
  // mkdtemp writes the unique name over the X's, so this must be a writable array.
  char tmpl[] = "/tmp/vxfilesXXXXXX";
  return mkdtemp(tmpl);
}

TEST(FileAttributes, ReadOnlyAndNormal) {
  std::string dir = MakeTempDir();
  std::string f = dir + "/a.txt";
  std::ofstream(f) << "x";
  EXPECT_EQ(sys::FileGetAttributes(f.c_str()), sys::FILE_ATTRIBUTE_NORMAL);
  ASSERT_TRUE(sys::FileSetAttributes(f.c_str(), sys::FILE_ATTRIBUTE_READONLY));
  struct stat st;
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  // 0222 is the write bits of owner, group and others: read-only has to clear all three.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(sys::FileGetAttributes(f.c_str()), sys::FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(sys::FileSetAttributes(f.c_str(), sys::FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(sys::FileGetAttributes(f.c_str()), sys::FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(sys::FileGetAttributes(dir.c_str()), sys::FILE_ATTRIBUTE_NORMAL | sys::FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_FALSE(sys::FileSetAttributes((dir + "/missing").c_str(), sys::FILE_ATTRIBUTE_NORMAL));
  EXPECT_FALSE(sys::FileSetAttributes(nullptr, sys::FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(sys::FileGetAttributes((dir + "/missing").c_str()), sys::INVALID_FILE_ATTRIBUTES);
  std::system(("rm -rf " + dir).c_str());
}

TEST(TempFiles, UniqueNamesWithPrefixAreCreated) {
  std::string dir = MakeTempDir();
  std::set<std::string> names;
  for (int i = 0; i < 50; i++) {
    char out[512];
    ASSERT_TRUE(sys::TempFileCreate(dir.c_str(), "webfile", out, sizeof out));
    std::string name = out;
    // rfind from position 0 is a starts-with test; just the first three letters of "webfile" are
    // required in the name.
    EXPECT_EQ(name.rfind(dir + "/web", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    EXPECT_EQ(access(out, F_OK), 0);
    names.insert(name);
  }
  // The set drops duplicates, so 50 entries mean that no name came up twice.
  EXPECT_EQ(names.size(), 50u);
  char small[8];
  // Eight bytes cannot hold even the directory's path, so the call has to fail.
  EXPECT_FALSE(sys::TempFileCreate(dir.c_str(), "web", small, sizeof small));
  char out[512];
  EXPECT_FALSE(sys::TempFileCreate((dir + "/nodir").c_str(), "web", out, sizeof out));
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
