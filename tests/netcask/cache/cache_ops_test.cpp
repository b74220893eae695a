// Adding, updating, trimming and finding cache entries.
#include "cache_fixture.h"

namespace {

using Ops = CacheTest;

TEST_F(Ops, SameUrlTwiceKeepsOneEntryAndLatestSize) {
  CacheAddEntry("http://h/a", "/p/a", 1, 5, 100, 0);
  CacheAddEntry("http://h/a", "/p/other", 0, 6, 40, 0);
  EXPECT_EQ(CacheEntryCount(), 1u);
  EXPECT_EQ(CacheTotalBytes(), 40);
  char path[256];
  int32_t retention = -9, stamp = -9;
  CacheFindLocalInfoForUrl(path, &retention, &stamp, nullptr, "http://h/a");
  EXPECT_STREQ(path, "/p/a");  // the path stays as first recorded
  EXPECT_EQ(retention, 0);
  EXPECT_EQ(stamp, 6);
}

TEST_F(Ops, EmptyOrMissingArgumentsAddNothing) {
  CacheAddEntry("", "/p", 1, 1, 10, 0);
  CacheAddEntry("http://h/a", "", 1, 1, 10, 0);
  CacheAddEntry(nullptr, "/p", 1, 1, 10, 0);
  CacheAddEntry("http://h/a", nullptr, 1, 1, 10, 0);
  EXPECT_EQ(CacheEntryCount(), 0u);
  EXPECT_EQ(CacheTotalBytes(), 0);
}

TEST_F(Ops, LongUrlsAndPathsAreStoredWhole) {
  std::string longUrl = "http://h/" + std::string(1100, 'u');
  std::string sameStart = longUrl.substr(0, 1024) + "-other-tail";
  // A path of 300 characters, in folders as no one name may be that long.
  std::string sub = dir_ + std::string(100, 'd') + "/" + std::string(100, 'e') + "/";
  ASSERT_EQ(std::system(("mkdir -p " + sub).c_str()), 0);
  std::string longPath = sub + std::string(300 - sub.size(), 'f');
  ASSERT_EQ(longPath.size(), 300u);
  std::ofstream(longPath) << "x";
  LoadCacheIndex();
  CacheAddEntry(longUrl.c_str(), "/p", 1, 1, 10, 0);
  CacheAddEntry("http://h/a", longPath.c_str(), 1, 1, 20, 0);
  EXPECT_EQ(CacheEntryCount(), 2u);
  EXPECT_EQ(CacheTotalBytes(), 30);
  // Found on the first 1024 characters; the path comes out in 255 and a NUL.
  char path[256] = "untouched";
  CacheFindLocalInfoForUrl(path, nullptr, nullptr, nullptr, sameStart.c_str());
  EXPECT_STREQ(path, "/p");
  strcpy(path, "untouched");
  CacheFindLocalInfoForUrl(path, nullptr, nullptr, nullptr, longUrl.substr(0, 1023).c_str());
  EXPECT_STREQ(path, "untouched");
  CacheFindLocalInfoForUrl(path, nullptr, nullptr, nullptr, "http://h/a");
  EXPECT_EQ(std::string(path), longPath.substr(0, 255));
  int32_t retention = -9;
  EXPECT_EQ(CacheFindInfoForLocalFile(nullptr, &retention, nullptr, longPath.c_str()), 0);
  EXPECT_EQ(retention, 1);
  // Adding compares the whole URL: another tail is another entry.
  CacheAddEntry(sameStart.c_str(), "/q", 1, 1, 5, 0);
  EXPECT_EQ(CacheEntryCount(), 3u);
  CacheFindLocalInfoForUrl(path, nullptr, nullptr, nullptr, longUrl.c_str());
  EXPECT_STREQ(path, "/q");  // nearest the head
  // Both survive the index whole.
  SaveCacheIndex(1);
  LoadCacheIndex();
  std::vector<std::string> urls = Urls();
  EXPECT_EQ(std::count(urls.begin(), urls.end(), longUrl), 1);
  EXPECT_EQ(std::count(urls.begin(), urls.end(), sameStart), 1);
  EXPECT_EQ(CacheTotalBytes(), 35);
  // The long path is counted, so it is evicted and its file deleted.
  CacheAddEntry("http://h/a", longPath.c_str(), 1, 0, 26000000, 0);
  EXPECT_FALSE(Exists(longPath));
  EXPECT_EQ(CacheTotalBytes(), SumOfSizes());
}

TEST_F(Ops, TrimEvictsZeroStampFirstIncludingTheEntryJustAdded) {
  std::string a = MakeFile("a"), b = MakeFile("b"), c = MakeFile("c");
  CacheAddEntry("http://h/a", a.c_str(), 1, 7, 10000000, 100);
  CacheAddEntry("http://h/b", b.c_str(), 1, 0, 10000000, 200);
  EXPECT_EQ(CacheTotalBytes(), 20000000);
  // c lifts the total above 25,600,000; being zero-stamped and at the head,
  // it is the first victim and goes at once.
  CacheAddEntry("http://h/c", c.c_str(), 1, 0, 6000000, 300);
  EXPECT_EQ(Urls(), (std::vector<std::string>{"http://h/b", "http://h/a"}));
  EXPECT_FALSE(Exists(c));
  EXPECT_TRUE(Exists(a));
  EXPECT_TRUE(Exists(b));
  EXPECT_EQ(CacheTotalBytes(), 20000000);
  EXPECT_EQ(CacheTotalBytes(), SumOfSizes());
}

TEST_F(Ops, WithoutZeroStampsTheOldestGoesFirstReadOnlyToo) {
  std::string a = MakeFile("a"), b = MakeFile("b"), c = MakeFile("c"), d = MakeFile("d");
  ASSERT_EQ(chmod(b.c_str(), 0444), 0);
  CacheAddEntry("http://h/a", a.c_str(), 1, 1, 9000000, 500);
  CacheAddEntry("http://h/b", b.c_str(), 1, 1, 9000000, 100);  // oldest
  CacheAddEntry("http://h/c", c.c_str(), 1, 1, 5000000, 100);  // as old, nearer the head
  CacheAddEntry("http://h/d", d.c_str(), 1, 1, 5000000, 900);
  // 28,000,000 > limit: the oldest-time entry nearest the head (c) goes first.
  EXPECT_EQ(Urls(), (std::vector<std::string>{"http://h/d", "http://h/b", "http://h/a"}));
  EXPECT_FALSE(Exists(c));
  CacheAddEntry("http://h/e", d.c_str(), 1, 1, 3000000, 950);
  EXPECT_EQ(Urls(), (std::vector<std::string>{"http://h/e", "http://h/d", "http://h/a"}));
  EXPECT_FALSE(Exists(b));  // read-only, made writable and deleted
  EXPECT_EQ(CacheTotalBytes(), SumOfSizes());
}

TEST_F(Ops, UpdatesMoveEntriesInTheEvictionOrder) {
  std::string a = MakeFile("a"), b = MakeFile("b"), c = MakeFile("c"), d = MakeFile("d");
  CacheAddEntry("http://h/a", a.c_str(), 1, 0, 8000000, 100);
  CacheAddEntry("http://h/b", b.c_str(), 1, 5, 8000000, 200);
  CacheAddEntry("http://h/c", c.c_str(), 1, 5, 8000000, 300);
  // a gets a stamp and a late time, b loses its stamp: b is now the only
  // zero-stamped entry and goes first.
  CacheAddEntry("http://h/a", a.c_str(), 1, 9, 8000000, 900);
  CacheAddEntry("http://h/b", b.c_str(), 1, 0, 8000000, 200);
  CacheAddEntry("http://h/d", d.c_str(), 1, 5, 2000000, 950);
  EXPECT_EQ(Urls(), (std::vector<std::string>{"http://h/d", "http://h/c", "http://h/a"}));
  EXPECT_FALSE(Exists(b));
  // No zero stamps left: by time, c (300) goes before a (900) and d (950).
  CacheSetInfoForLocalFile(nullptr, -1, 0, a.c_str(), 0);  // a's time becomes now
  std::string e = MakeFile("e");
  CacheAddEntry("http://h/e", e.c_str(), 1, 5, 8000000, 960);
  EXPECT_EQ(Urls(), (std::vector<std::string>{"http://h/e", "http://h/d", "http://h/a"}));
  EXPECT_FALSE(Exists(c));
  EXPECT_TRUE(Exists(a));
  EXPECT_EQ(CacheTotalBytes(), SumOfSizes());
}

TEST_F(Ops, TotalAlwaysEqualsSumOfEntries) {
  // Updates, relabelled URLs sharing a path, and eviction mixed together.
  for (int i = 0; i < 200; i++) {
    std::string url = "http://h/" + std::to_string(i % 37);
    std::string path = dir_ + "f" + std::to_string(i % 23);
    CacheAddEntry(url.c_str(), path.c_str(), 1, i % 3, 1000000 + i * 1000, 1000 + i);
    if (i % 5 == 0)
      CacheSetInfoForLocalFile(("http://h/x" + std::to_string(i)).c_str(), 1, 0, path.c_str(), 0);
    ASSERT_EQ(CacheTotalBytes(), SumOfSizes()) << "after step " << i;
    ASSERT_LE(CacheTotalBytes(), CACHE_LIMIT_BYTES);
  }
}

TEST_F(Ops, FindAndSetCaseRules) {
  CacheAddEntry("http://Host/Doc", "/Web/Doc.txt", 1, 3, 10, 0);
  char path[256] = "";
  CacheFindLocalInfoForUrl(path, nullptr, nullptr, nullptr, "http://host/doc");
  EXPECT_STREQ(path, "");  // URL match is case-sensitive
  char url[256];
  int32_t stamp = 0;
  EXPECT_EQ(CacheFindInfoForLocalFile(url, nullptr, &stamp, "/web/DOC.TXT"), 0);  // path ignores case
  EXPECT_STREQ(url, "http://Host/Doc");
  EXPECT_EQ(stamp, 3);
  CacheSetInfoForUrl("HTTP://HOST/DOC", "label-text-longer-than-thirty-one-chars");  // ignores case
  char label[32];
  CacheFindLocalInfoForUrl(nullptr, nullptr, nullptr, label, "http://Host/Doc");
  EXPECT_STREQ(label, "label-text-longer-than-thirty-o");
  CacheSetInfoForUrl("http://host/doc", nullptr);
  CacheFindLocalInfoForUrl(nullptr, nullptr, nullptr, label, "http://Host/Doc");
  EXPECT_STREQ(label, "");
  CacheSetInfoForUrl("http://nothing", "x");  // no entry: nothing happens
  EXPECT_EQ(CacheEntryCount(), 1u);
}

TEST_F(Ops, FindInfoForLocalFileWithoutEntry) {
  char url[256] = "junk";
  EXPECT_EQ(CacheFindInfoForLocalFile(url, nullptr, nullptr, "/no/such"), CACHE_RESULT_ERROR);
  EXPECT_STREQ(url, "");
  strcpy(url, "junk");
  EXPECT_EQ(CacheFindInfoForLocalFile(url, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(url, "junk");
}

TEST_F(Ops, FindInfoForLocalFileCopiesAtMost255CharactersOfALongUrl) {
  std::string longUrl = "http://h/" + std::string(400, 'u');
  CacheAddEntry(longUrl.c_str(), "/p/long", 1, 7, 1, 0);
  char url[256] = "junk";
  int32_t stamp = 0;
  EXPECT_EQ(CacheFindInfoForLocalFile(url, nullptr, &stamp, "/p/long"), 0);
  EXPECT_EQ(std::string(url), longUrl.substr(0, 255));
  EXPECT_EQ(stamp, 7);
}

TEST_F(Ops, SetInfoForLocalFile) {
  // No entry, create 1: added with retention 1 and stamp 0.
  CacheSetInfoForLocalFile("http://h/new", -1, 0, "/p/new", 1);
  int32_t retention = -9, stamp = -9;
  char path[256];
  CacheFindLocalInfoForUrl(path, &retention, &stamp, nullptr, "http://h/new");
  EXPECT_STREQ(path, "/p/new");
  EXPECT_EQ(retention, 1);
  EXPECT_EQ(stamp, 0);
  // No entry, create 0: nothing.
  CacheSetInfoForLocalFile("http://h/none", 0, 5, "/p/none", 0);
  EXPECT_EQ(CacheEntryCount(), 1u);
  // Existing path (other case): URL replaced, retention set, stamp only when > 0, time now.
  sys::ClockAdvanceMs(5000);
  CacheSetInfoForLocalFile("http://h/renamed", 0, 0, "/P/NEW", 0);
  CacheFindLocalInfoForUrl(path, &retention, &stamp, nullptr, "http://h/renamed");
  EXPECT_STREQ(path, "/p/new");
  EXPECT_EQ(retention, 0);
  EXPECT_EQ(stamp, 0);
  CacheSetInfoForLocalFile(nullptr, -1, 9, "/p/new", 0);
  CacheFindLocalInfoForUrl(path, &retention, &stamp, nullptr, "http://h/renamed");
  EXPECT_EQ(retention, 0);
  EXPECT_EQ(stamp, 9);
}

}  // namespace

namespace {

using Sizes = CacheTest;

// A document of 2.2 GB (a sparse file) whose size a host casts to 32 bits:
// it must not be recorded, or its negative size would turn the limit off.
TEST_F(Sizes, DocumentTooLargeForTheSizeFieldIsKeptUnrecorded) {
  std::string big = dir_ + "big.bin";
  int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, (off_t)2200000000LL), 0);
  close(fd);
  struct stat st;
  ASSERT_EQ(stat(big.c_str(), &st), 0);
  int32_t asRecorded = (int32_t)st.st_size;
  ASSERT_LT(asRecorded, 0);
  std::vector<std::string> tens = {MakeFile("t1"), MakeFile("t2"), MakeFile("t3")};

  // Through the export...
  LoadCacheIndex();
  CacheAddEntry("http://h/big", big.c_str(), 0, 1, asRecorded, 100);
  EXPECT_EQ(CacheEntryCount(), 0u);
  for (int i = 0; i < 3; i++)
    CacheAddEntry(("http://h/t" + std::to_string(i)).c_str(), tens[i].c_str(), 0, 1, 10000000, 200 + i);
  EXPECT_EQ(CacheEntryCount(), 2u);
  EXPECT_EQ(CacheTotalBytes(), 20000000);
  EXPECT_TRUE(Exists(big));
  SaveCacheIndex(1);
  EXPECT_EQ(ReadIndex().find("big"), std::string::npos);

  // ...and from an index that an earlier run wrote with the size as 32 bits.
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", (uint32_t)st.st_size);
  WriteIndex("http://h/big\t" + big + "\t0\t1\t" + hex +
             "\t64\n"
             "http://h/t0\t" +
             tens[0] +
             "\t0\t1\t989680\tc8\n"
             "http://h/t1\t" +
             tens[1] +
             "\t0\t1\t989680\tc9\n"
             "http://h/t2\t" +
             tens[2] + "\t0\t1\t989680\tca\n");
  LoadCacheIndex();
  EXPECT_EQ(Urls(), (std::vector<std::string>{"http://h/t2", "http://h/t1"}));
  EXPECT_EQ(CacheTotalBytes(), 20000000);
  EXPECT_TRUE(Exists(big));
  for (const std::string& u : Urls()) EXPECT_NE(u, "http://h/big");
}

}  // namespace
