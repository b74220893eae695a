// Profile files: defaults, cutting to the buffer, case of sections and keys,
// other lines kept on write, empty values, the configuration directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "platform/system/profile.h"

namespace {

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vxprofileXXXXXX";
    dir_ = mkdtemp(tmpl);
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  void Write(const std::string& text) { std::ofstream(dir_ + "/t.ini") << text; }
  std::string Read() {
    std::ifstream in(dir_ + "/t.ini");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string Get(const char* section, const char* key, const char* def = "DEF", uint32_t size = 128) {
    char buf[256];
    sys::ProfileReadString(section, key, def, buf, size, "t.ini");
    return buf;
  }
  std::string dir_;
};

TEST_F(ProfileTest, NameWithoutDirectoryGoesToConfigDirectory) {
  EXPECT_EQ(sys::ProfilePath("vxview.ini"), dir_ + "/vxview.ini");
  EXPECT_EQ(sys::ProfilePath("/etc/x.ini"), "/etc/x.ini");
  unsetenv("XDG_CONFIG_HOME");
  std::string home = getenv("HOME") ? getenv("HOME") : ".";
  EXPECT_EQ(sys::ProfilePath("vxview.ini"), home + "/.config/vxview.ini");
}

TEST_F(ProfileTest, MissingFileSectionOrKeyGivesDefault) {
  EXPECT_EQ(Get("Options", "BackgroundColor", "0 0 0"), "0 0 0");
  Write("[Options]\nObjectMomentum=1\n");
  EXPECT_EQ(Get("Files", "File0", ""), "");
  EXPECT_EQ(Get("Options", "Missing"), "DEF");
  EXPECT_EQ(Get("Options", "ObjectMomentum"), "1");
}

TEST_F(ProfileTest, SectionsAndKeysMatchWithoutCase) {
  Write("[options]\nobjectmomentum = 5 \n");
  EXPECT_EQ(Get("Options", "ObjectMomentum"), "5");
  EXPECT_EQ(sys::ProfileReadInt("OPTIONS", "OBJECTMOMENTUM", 0, "t.ini"), 5);
}

TEST_F(ProfileTest, ValueIsCutToBufferAndTerminated) {
  Write("[S]\nK=abcdefghij\n");
  EXPECT_EQ(Get("S", "K", "", 5), "abcd");
  char buf[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(sys::ProfileReadString("S", "K", "", buf, 1, "t.ini"), 0u);
  EXPECT_EQ(buf[0], '\0');
}

// One pair of matching quotes around the whole value is dropped, after the
// blanks around it; everything else about quotes is kept as written.
TEST_F(ProfileTest, OnePairOfQuotesAroundTheWholeValueIsDropped) {
  struct Case {
    const char* line;
    const char* value;
  } cases[] = {
      {"K=\"parts/with blank.vxs\"", "parts/with blank.vxs"},  // double
      {"K='parts/with blank.vxs'", "parts/with blank.vxs"},    // single
      {"K=  \" spaced inside \"  ", " spaced inside "},        // blanks outside go first
      {"K=\"\"", ""},                                          // empty ""
      {"K=''", ""},
      {"K=\"", "\""},  // a lone quote character
      {"K='", "'"},
      {"K=\"abc'", "\"abc'"},  // mismatched
      {"K='abc\"", "'abc\""},
      {"K=\"abc", "\"abc"},      // opening only
      {"K=abc\"", "abc\""},      // closing only
      {"K=a\"b\"c", "a\"b\"c"},  // quotes inside
      {"K=\"a\"b\"", "a\"b"},    // only the outer pair goes
      {"K=\"\"x\"\"", "\"x\""},  // one pair, not two
      {"K=x 'y'", "x 'y'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Write(std::string("[S]\n") + c.line + "\n");
    EXPECT_EQ(Get("S", "K"), c.value);
  }
  // Cutting to the buffer comes after the quotes are dropped.
  Write("[S]\nK=\"abcdef\"\n");
  EXPECT_EQ(Get("S", "K", "", 5), "abcd");
  // Numbers read through the same rule.
  Write("[S]\nN=\"42\"\nM=' 7'\n");
  EXPECT_EQ(sys::ProfileReadInt("S", "N", -1, "t.ini"), 42);
  EXPECT_EQ(sys::ProfileReadInt("S", "M", -1, "t.ini"), 7);
  // A missing key still gives the default as it is.
  EXPECT_EQ(Get("S", "Missing", "\"d\""), "\"d\"");
}

// A NUL byte in the file ends the value there; the length returned is the
// text's, so a caller that tests it for an empty value sees the same as one
// that reads the text (found by the profile fuzz target).
TEST_F(ProfileTest, ANulByteEndsTheValue) {
  std::ofstream(dir_ + "/t.ini", std::ios::binary) << std::string("[S]\nK=ab \0cd\nE=\0x\nQ=\"q\0\"\n", 25);
  char buf[64];
  EXPECT_EQ(sys::ProfileReadString("S", "K", "", buf, sizeof buf, "t.ini"), 2u);
  EXPECT_STREQ(buf, "ab");
  EXPECT_EQ(sys::ProfileReadString("S", "E", "d", buf, sizeof buf, "t.ini"), 0u);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(sys::ProfileReadString("S", "Q", "", buf, sizeof buf, "t.ini"), 2u);
  EXPECT_STREQ(buf, "\"q");
}

TEST_F(ProfileTest, ReadIntRules) {
  Write("[S]\nA=  -12x\nB=abc\nC=\n");
  EXPECT_EQ(sys::ProfileReadInt("S", "A", 7, "t.ini"), -12);
  EXPECT_EQ(sys::ProfileReadInt("S", "B", 7, "t.ini"), 0);
  EXPECT_EQ(sys::ProfileReadInt("S", "C", 7, "t.ini"), 0);
  EXPECT_EQ(sys::ProfileReadInt("S", "D", 7, "t.ini"), 7);
}

TEST_F(ProfileTest, WriteCreatesFileAndSection) {
  ASSERT_TRUE(sys::ProfileWriteString("Files", "File0", "/a/b.vxs", "t.ini"));
  EXPECT_EQ(Read(), "[Files]\nFile0=/a/b.vxs\n");
  ASSERT_TRUE(sys::ProfileWriteString("Files", "File1", "", "t.ini"));
  EXPECT_EQ(Read(), "[Files]\nFile0=/a/b.vxs\nFile1=\n");
  EXPECT_EQ(Get("Files", "File1"), "");
}

TEST_F(ProfileTest, WriteKeepsOtherLinesAndReplacesInPlace) {
  Write("; comment\n[Options]\nBackgroundColor=1 2 3\nWalkThruMap=1\n\n[Files]\nFile0=x\n");
  ASSERT_TRUE(sys::ProfileWriteString("options", "backgroundcolor", "4 5 6", "t.ini"));
  ASSERT_TRUE(sys::ProfileWriteString("Options", "ObjectMomentum", "0", "t.ini"));
  ASSERT_TRUE(sys::ProfileWriteString("Other", "K", "v", "t.ini"));
  EXPECT_EQ(Read(),
            "; comment\n[Options]\nbackgroundcolor=4 5 6\nWalkThruMap=1\nObjectMomentum=0\n\n"
            "[Files]\nFile0=x\n\n[Other]\nK=v\n");
}

TEST_F(ProfileTest, WriteWhereNoDirectoryCanBeMadeFails) {
  std::ofstream(dir_ + "/plain") << "not a directory";
  EXPECT_FALSE(sys::ProfileWriteString("S", "K", "v", (dir_ + "/plain/x.ini").c_str()));
  char buf[8];
  sys::ProfileReadString("S", "K", "none", buf, sizeof buf, (dir_ + "/plain/x.ini").c_str());
  EXPECT_STREQ(buf, "none");
}

}  // namespace
