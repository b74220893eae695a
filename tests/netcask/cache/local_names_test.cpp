// Local file names made from URLs.
#include "cache_fixture.h"

namespace {

using Names = CacheTest;

std::string NameFor(const char* url) {
  char out[256] = "junk";
  CacheGetLocalFileName(out, url);
  return out;
}

TEST_F(Names, OrdinaryUrls) {
  struct Case {
    const char* url;
    const char* name;
  } cases[] = {
      {"http://h/dir/report.txt?x=1", "report.txt"},
      {"http://h/dir/a%2520b.txt", "a_b.txt"},  // decoded twice; a blank becomes '_'
      {"http://h/dir/t%09a%0Bb%20c.d%20e", "t_a_b_c.d_e"},
      {"http://h/x/README", "README"},
      {"ftp://h/pub/archive.tar.gz", "archive.tar.gz"},
      {"http://h/p/page.html#frag", "page.html"},
      {"http://h/p/mail@host", "mail"},
      {"http://h", "h"},
      {"x:\\dir\\win.txt", "win.txt"},             // no '/': the last backslash separates
      {"file:///c:\\dir\\w.txt", "c:_dir_w.txt"},  // after the last '/', a backslash is no separator
  };
  for (const Case& c : cases) EXPECT_EQ(NameFor(c.url), dir_ + c.name) << c.url;
}

TEST_F(Names, TakenNameReplacesLastCharacter) {
  EXPECT_EQ(NameFor("http://h/dir/report.txt?x=1"), dir_ + "report.txt");
  MakeFile("report.txt");
  EXPECT_EQ(NameFor("http://h/dir/report.txt?x=1"), dir_ + "repor0.txt");
  MakeFile("repor0.txt");
  EXPECT_EQ(NameFor("http://h/dir/report.txt"), dir_ + "repor1.txt");
}

TEST_F(Names, NoNameWhenEveryVariantIsTaken) {
  MakeFile("ab");
  for (char c = '0'; c <= 'y'; c++) MakeFile(std::string("a") + c);
  EXPECT_EQ(NameFor("http://h/ab"), "");
}

TEST_F(Names, TrailingSeparatorGivesTemporaryFile) {
  std::string name = NameFor("http://h/dir/");
  ASSERT_EQ(name.rfind(dir_ + "web", 0), 0u) << name;
  EXPECT_TRUE(Exists(name));
}

TEST_F(Names, CachedUrlGivesItsPath) {
  CacheAddEntry("http://h/doc", "/cached/doc.bin", 0, 1, 1, 0);
  EXPECT_EQ(NameFor("http://h/doc"), "/cached/doc.bin");
  // A path too long for the caller's buffer is not cut into another file's name.
  std::string longPath = "/cached/" + std::string(300, 'l');
  CacheAddEntry("http://h/long", longPath.c_str(), 0, 1, 1, 0);
  EXPECT_EQ(NameFor("http://h/long"), "");
}

TEST_F(Names, EscapesCannotLeaveTheDirectory) {
  const char* urls[] = {
      "http://h/x/%252F..%252F..%252Fetc%252Fpasswd",
      "http://h/x/..%2F..%2Fevil",
      "http://h/x/%25252F..%25252Fdeep",
      "http://h/x/..",
      "http://h/x/%2e%2e",
      "http://h/x/%252e%252e",
      "http://h/x/a%250Ab%2509c",
      "http://h/x/back%255C..%255Cslash",
      "http://h/x/sp%2520ace%250D%2520",
  };
  for (const char* url : urls) {
    std::string name = NameFor(url);
    ASSERT_EQ(name.rfind(dir_, 0), 0u) << url << " -> " << name;
    std::string leaf = name.substr(dir_.size());
    EXPECT_FALSE(leaf.empty()) << url;
    EXPECT_EQ(leaf.find('/'), std::string::npos) << url << " -> " << leaf;
    EXPECT_EQ(leaf.find('\\'), std::string::npos) << url << " -> " << leaf;
    EXPECT_NE(leaf, ".") << url;
    EXPECT_NE(leaf, "..") << url;
    for (char c : leaf) EXPECT_GT((unsigned char)c, 0x20) << url;
  }
}

TEST_F(Names, TheLibrarysOwnNamesAndSymlinksAreTaken) {
  // In a fresh directory, before any index exists: a document saved under
  // the index's name would be read as the index.
  EXPECT_EQ(NameFor("http://h/x/webfiles.idx"), dir_ + "webfile0.idx");
  EXPECT_EQ(NameFor("http://h/x/webfiles.lck"), dir_ + "webfile0.lck");
  EXPECT_EQ(NameFor("http://h/x/webfiles.idx.77.tmp"), "");
  // A dangling symlink holds its name: a download there would land outside.
  ASSERT_EQ(symlink("/nonexistent/target", (dir_ + "doc.bin").c_str()), 0);
  EXPECT_EQ(NameFor("http://h/x/doc.bin"), dir_ + "do0.bin");
}

TEST_F(Names, DotAndExtensionOnly) { EXPECT_EQ(NameFor("http://h/x/.txt"), dir_ + "web.txt"); }

TEST_F(Names, RefusedWhenTooLongOrNoDirectory) {
  std::string longUrl = "http://h/" + std::string(1100, 'a');
  EXPECT_EQ(NameFor(longUrl.c_str()), "");
  std::string longName = "http://h/" + std::string(300, 'b') + ".txt";
  EXPECT_EQ(NameFor(longName.c_str()), "");
  unsetenv("KX_WEBFILES_DIR");
  EXPECT_EQ(NameFor("http://h/a.txt"), "");
}

TEST_F(Names, DirectoryTooLongForTheHostBufferIsNotCut) {
  // A value whose first 255 characters end at a '/' of a parent directory:
  // cut there it would name that parent, so it counts as unreadable and
  // neither a name nor an index is made.
  std::string parent = dir_ + std::string(254 - dir_.size(), 'p') + "/";
  ASSERT_EQ(parent.size(), 255u);
  std::string deep = parent + std::string(40, 'q') + "/";
  ASSERT_EQ(std::system(("mkdir -p " + deep).c_str()), 0);
  setenv("KX_WEBFILES_DIR", deep.c_str(), 1);
  EXPECT_EQ(NameFor("http://h/a.txt"), "");
  FILE* f = OpenCacheIndex("w");
  EXPECT_EQ(f, nullptr);
  if (f) std::fclose(f);
  EXPECT_FALSE(Exists(parent + "webfiles.idx"));
}

TEST_F(Names, DirectoryWithoutFinalSeparator) {
  std::string noSlash = dir_.substr(0, dir_.size() - 1);
  setenv("KX_WEBFILES_DIR", noSlash.c_str(), 1);
  EXPECT_EQ(NameFor("http://h/a.txt"), dir_ + "a.txt");
}

TEST(PercentDecoding, LenientDigits) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a%20b", "a b"},
      {"%41%42", "AB"},
      {"%4a", "J"},
      {"end%", "end%"},
      {"%4", "@"},
      {"%%41",
       "\xE4"
       "1"},
  };
  for (const Case& c : cases) {
    char buf[64];
    strcpy(buf, c.in);
    PercentDecode(buf);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
}

}  // namespace
