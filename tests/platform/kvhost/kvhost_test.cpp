// The host library: host variables from the environment, making the web
// files directory, probing for taken names, and no host window.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>

#include "platform/kvhost/kvhost.h"

namespace fs = std::filesystem;

namespace {

// Owns one fresh directory for the length of a test; it is removed with its contents when the
// scope ends, even after a failed check. Don't copy one: both copies would delete the same path.
struct TempDir {
  std::string path;
  TempDir() {
    std::string t = (fs::temp_directory_path() / "kvhost-XXXXXX").string();
    // mkdtemp replaces the X's inside t itself, so t holds the real name once the call succeeds.
    // An empty path marks failure.
    path = mkdtemp(t.data()) ? t : "";
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload reports failure without a filesystem exception, which would end the
    // program if it left a destructor.
    fs::remove_all(path, ec);
  }
};

bool IsDir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

TEST(KvhostTest, GetenvCopiesTheValue) {
  setenv("KX_TEST_VAR", "/some/dir/", 1);
  unsetenv("KX_TEST_MISSING");
  char buffer[256];
  // With no zero byte in the buffer beforehand, the string comparison below depends on the call
  // writing its own terminator.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(kdlSystem_getenv(buffer, "KX_TEST_VAR", sizeof buffer), 0);
  EXPECT_STREQ(buffer, "/some/dir/");
  // Old text is put in first to show that a failed lookup empties the buffer.
  std::strcpy(buffer, "stale");
  EXPECT_NE(kdlSystem_getenv(buffer, "KX_TEST_MISSING", sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  // A value longer than the buffer is refused, never cut into another value;
  // one that just fits with its terminator is copied whole.
  char small[10];
  // The value has 10 characters and needs 11 bytes with its terminator, so this buffer is one byte
  // short and exact[11] just fits.
  std::memset(small, 'x', sizeof small);
  EXPECT_NE(kdlSystem_getenv(small, "KX_TEST_VAR", sizeof small), 0);
  EXPECT_STREQ(small, "");
  char exact[11];
  EXPECT_EQ(kdlSystem_getenv(exact, "KX_TEST_VAR", sizeof exact), 0);
  EXPECT_STREQ(exact, "/some/dir/");
  EXPECT_NE(kdlSystem_getenv(nullptr, "KX_TEST_VAR", 10), 0);
  EXPECT_NE(kdlSystem_getenv(buffer, "KX_TEST_VAR", 0), 0);
  EXPECT_NE(kdlSystem_getenv(buffer, nullptr, sizeof buffer), 0);
}

TEST(KvhostTest, MkdirMakesParentsAndAcceptsExisting) {
  TempDir t;
  std::string nested = t.path + "/a/b/c/";
  EXPECT_EQ(kdlFile_mkdir(nested.c_str()), 0);
  EXPECT_TRUE(IsDir(t.path + "/a/b/c"));
  EXPECT_EQ(kdlFile_mkdir(nested.c_str()), 0) << "an existing directory is fine";
  EXPECT_NE(kdlFile_mkdir(""), 0);
  EXPECT_NE(kdlFile_mkdir(nullptr), 0);
  // The temporary stream closes at the end of this statement, so the file exists before the next
  // call.
  std::ofstream(t.path + "/file") << "x";
  EXPECT_NE(kdlFile_mkdir((t.path + "/file/sub").c_str()), 0) << "a file is in the way";
}

TEST(KvhostTest, FindProbesTheDirectoryOfTheVariable) {
  TempDir t;
  std::ofstream(t.path + "/taken.htm") << "x";
  std::ofstream(t.path + "/bare") << "x";
  struct Case {
    std::string dirValue;  // value of the variable
    const char* name;
    const char* extension;
    int result;
    std::string found;  // expected path, "" when not checked
  } cases[] = {
      {t.path + "/", "taken", "htm", 1, t.path + "/taken.htm"},
      {t.path, "taken", "htm", 1, t.path + "/taken.htm"},  // the separator is supplied
      {t.path + "/", "free", "htm", 0, t.path + "/free.htm"},
      {t.path + "/", "taken", "txt", 0, t.path + "/taken.txt"},
      {t.path + "/", "bare", nullptr, 1, t.path + "/bare"},
  };
  for (const Case& c : cases) {
    setenv("KX_FIND_DIR", c.dirValue.c_str(), 1);
    char found[256] = "";
    // 1 means the name is taken and 0 that it is free; the path is written in both cases.
    EXPECT_EQ(kdlFile_find(found, c.name, "KX_FIND_DIR", c.extension), c.result) << c.name;
    EXPECT_EQ(std::string(found), c.found) << c.name;
  }
  // No variable, no name, or a path that does not fit in 256 bytes.
  unsetenv("KX_FIND_NONE");
  char found[256];
  EXPECT_EQ(kdlFile_find(found, "taken", "KX_FIND_NONE", "htm"), -1);
  setenv("KX_FIND_DIR", (t.path + "/").c_str(), 1);
  EXPECT_EQ(kdlFile_find(found, nullptr, "KX_FIND_DIR", "htm"), -1);
  // At 300 characters the name alone exceeds 256 bytes, however short the temporary directory's
  // path is.
  std::string longName(300, 'n');
  EXPECT_EQ(kdlFile_find(found, longName.c_str(), "KX_FIND_DIR", "htm"), -1);
  // The output buffer is optional: the probe still finds taken.htm.
  EXPECT_EQ(kdlFile_find(nullptr, "taken", "KX_FIND_DIR", "htm"), 1);
}

TEST(KvhostTest, NoHostWindow) { EXPECT_EQ(kdlWin32_getKvxWindow(0), nullptr); }

TEST(KvhostTest, ExportsTheFourHostFunctions) {
  std::string cmd = std::string("nm -D --defined-only ") + KVHOST_LIBRARY;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::set<std::string> names;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    char a[64], ty[8], name[400];
    // A defined symbol prints as address, type and name. Each width is one below its array's size,
    // leaving room for the terminator.
    if (std::sscanf(line, "%63s %7s %399s", a, ty, name) == 3) names.insert(name);
  }
  pclose(p);
  // Names are matched unmangled, so a function losing its C linkage fails here; additional exports
  // do not. If nm cannot run, the set stays empty and all four checks fail.
  for (const char* n : {"kdlSystem_getenv", "kdlFile_mkdir", "kdlFile_find", "kdlWin32_getKvxWindow"})
    EXPECT_EQ(names.count(n), 1u) << n;
}
