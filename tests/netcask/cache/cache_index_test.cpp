// The index file: retention at save, loading order and malformed lines.
#include "cache_fixture.h"

#include <csignal>
#include <sys/resource.h>

namespace {

using Index = CacheTest;

// Drives the index through whole cycles of load, add and save, then compares the file's exact
// text, the list and the cached files. Most cases load first, because a save without a load leaves
// the file alone, and a save that succeeds empties the list. Lines hold URL, path, retention,
// stamp, size and time, separated by tabs. Other cases put obstacles where the index goes and
// check what survives.
TEST_F(Index, RetentionAtSave) {
  LoadCacheIndex();
  int64_t now = sys::ClockNowSeconds();
  std::string young = MakeFile("young"), old = MakeFile("old"), forever = MakeFile("forever"),
              two = MakeFile("two");
  ASSERT_EQ(chmod(two.c_str(), 0444), 0);
  // With retention 1 the limit is five days, 432000 seconds: this entry is 428400 seconds old and
  // stays, while the next is exactly 432000 old and goes.
  CacheAddEntry("http://h/young", young.c_str(), 1, 1, 1, (int32_t)(now - (4 * 86400 + 23 * 3600)));
  CacheAddEntry("http://h/old", old.c_str(), 1, 1, 2, (int32_t)(now - 432000));
  CacheAddEntry("http://h/forever", forever.c_str(), 0, 1, 3, 1000);
  CacheAddEntry("http://h/two", two.c_str(), 2, 1, 4, (int32_t)now);
  SaveCacheIndex(1);
  std::string idx = ReadIndex();
  EXPECT_NE(idx.find("http://h/young"), std::string::npos);
  // Retention 0 keeps the entry despite its early time; the time 1000 is written in hex as 3e8.
  EXPECT_NE(idx.find("http://h/forever\t" + forever + "\t0\t1\t3\t3e8\n"), std::string::npos) << idx;
  EXPECT_EQ(idx.find("http://h/old"), std::string::npos);
  EXPECT_EQ(idx.find("http://h/two"), std::string::npos);
  EXPECT_TRUE(Exists(young));
  EXPECT_TRUE(Exists(forever));
  EXPECT_FALSE(Exists(old));
  EXPECT_FALSE(Exists(two));  // read-only, still deleted
  EXPECT_EQ(CacheEntryCount(), 0u);
  EXPECT_EQ(CacheTotalBytes(), 0);
}

// A save that cannot put the index in place (a directory stands where the
// file goes) says so, and keeps the list and the files for a later save.
TEST_F(Index, SaveThatCannotWriteSaysSoAndKeepsTheCache) {
  LoadCacheIndex();
  std::string file = MakeFile("kept");
  CacheAddEntry("http://h/kept", file.c_str(), 2, 1, 1, (int32_t)sys::ClockNowSeconds());
  ASSERT_EQ(mkdir((dir_ + "webfiles.idx").c_str(), 0755), 0);
  EXPECT_EQ(SaveCacheIndex(1), CACHE_RESULT_ERROR);
  EXPECT_EQ(CacheEntryCount(), 1u);
  EXPECT_TRUE(Exists(file)) << "nothing is deleted when the index is not written";
  ASSERT_EQ(rmdir((dir_ + "webfiles.idx").c_str()), 0);
  // No second load is needed here: the failed save left the list as it was, so the same call can
  // be repeated.
  EXPECT_EQ(SaveCacheIndex(1), 0);
  EXPECT_EQ(CacheEntryCount(), 0u);
  EXPECT_FALSE(Exists(file)) << "retention 2: dropped at the save that wrote the index";
}

// Negative numbers are written as their 32-bit pattern, so the stamp -1 becomes ffffffff and must
// load as -1 again. The size 255 becomes ff.
TEST_F(Index, HexFieldsAndNegativeValues) {
  LoadCacheIndex();
  CacheAddEntry("http://h/n", "/p/n", 0, -1, 255, 0x5f5e100);
  SaveCacheIndex(1);
  EXPECT_EQ(ReadIndex(), "http://h/n\t/p/n\t0\tffffffff\tff\t5f5e100\n");
  LoadCacheIndex();
  int32_t stamp = 0;
  CacheFindLocalInfoForUrl(nullptr, nullptr, &stamp, nullptr, "http://h/n");
  EXPECT_EQ(stamp, -1);
  EXPECT_EQ(CacheTotalBytes(), 255);
}

TEST_F(Index, LoadReversesAndTwoCyclesRestoreOrder) {
  WriteIndex("http://h/1\t/p/1\t0\t1\t1\t10\nhttp://h/2\t/p/2\t0\t1\t1\t10\nhttp://h/3\t/p/3\t0\t1\t1\t10\n");
  std::string original = ReadIndex();
  LoadCacheIndex();
  EXPECT_EQ(Urls(), (std::vector<std::string>{"http://h/3", "http://h/2", "http://h/1"}));
  SaveCacheIndex(1);
  LoadCacheIndex();
  SaveCacheIndex(1);
  EXPECT_EQ(ReadIndex(), original);
}

TEST_F(Index, ZeroTimeLoadsAsNow) {
  WriteIndex("http://h/z\t/p/z\t1\t1\t5\t0\n");
  LoadCacheIndex();
  uint32_t touched = 0;
  CacheForEach(
      [](const CacheEntryView& e, void* arg) {
        *static_cast<uint32_t*>(arg) = e.touchedAt;
        return true;
      },
      &touched);
  EXPECT_EQ(touched, (uint32_t)sys::ClockNowSeconds());
}

// The first line has too few fields and the second has a retention that is no number. Neither may
// stop the reading of the three good lines around and after them.
TEST_F(Index, MalformedLinesAreSkippedAndTheRestIsRead) {
  WriteIndex(
      "only-one-field\n"
      "http://h/a\t/p/a\tnotanumber\t1\t1\t1\n"
      "http://h/b\t/p/b\t0\t1\t2\t3\n"
      "http://h/" +
      std::string(1500, 'x') +
      "\t/p/long\t0\t1\t1\t1\n"
      "http://h/c\t/p/c\t0\t1\t4\t3\n");
  LoadCacheIndex();
  std::vector<std::string> urls = Urls();
  EXPECT_EQ(std::count(urls.begin(), urls.end(), "http://h/b"), 1);
  EXPECT_EQ(std::count(urls.begin(), urls.end(), "http://h/c"), 1);
  // The long URL is read whole, as one entry.
  EXPECT_EQ(std::count(urls.begin(), urls.end(), "http://h/" + std::string(1500, 'x')), 1);
  EXPECT_EQ(urls.size(), 3u);
  // A skipped line must not leave its size in the total, which is 2 + 1 + 4 = 7 here.
  EXPECT_EQ(CacheTotalBytes(), SumOfSizes());
}

TEST_F(Index, PathWithSpaceIsLeftOutOfTheIndex) {
  LoadCacheIndex();
  CacheAddEntry("http://h/s", "/p/with space", 0, 1, 1, 10);
  CacheAddEntry("http://h/t", "/p/plain", 0, 1, 1, 10);
  SaveCacheIndex(1);
  EXPECT_EQ(ReadIndex(), "http://h/t\t/p/plain\t0\t1\t1\ta\n");
  LoadCacheIndex();
  char path[256] = "";
  CacheFindLocalInfoForUrl(path, nullptr, nullptr, nullptr, "http://h/s");
  // The buffer started empty and no entry is found, so it stays empty.
  EXPECT_STREQ(path, "");
  EXPECT_EQ(CacheEntryCount(), 1u);
}

// The list here never took in the file's lines, so writing it out would lose the "keep" entry. The
// save still empties the list.
TEST_F(Index, SaveWithoutLoadKeepsTheExistingIndex) {
  WriteIndex("http://h/keep\t/p/keep\t0\t1\t1\t10\n");
  std::string before = ReadIndex();
  CacheAddEntry("http://h/other", "/p/other", 0, 1, 1, 10);
  SaveCacheIndex(1);
  EXPECT_EQ(ReadIndex(), before);
  EXPECT_EQ(CacheEntryCount(), 0u);
}

TEST_F(Index, UnwritableIndexKeepsOldFileAndDeletesNothing) {
  WriteIndex("http://h/keep\t/p/keep\t0\t1\t1\t10\n");
  LoadCacheIndex();
  std::string victim = MakeFile("victim");
  CacheAddEntry("http://h/v", victim.c_str(), 2, 1, 1, 10);
  // A file size limit below the index's size makes the write fail (as a
  // full disk would), whoever runs the test.
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error the save
  // can see.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered, so the old value can be set again without privileges.
  small.rlim_cur = 8;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  SaveCacheIndex(1);
  // The limit covers the whole process, so it is lifted before anything else writes a file.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(ReadIndex(), "http://h/keep\t/p/keep\t0\t1\t1\t10\n");
  // Retention 2 would have deleted this file at a save that succeeded.
  EXPECT_TRUE(Exists(victim));
}

TEST_F(Index, MissingDirectoryVariableReadsAndWritesNothing) {
  unsetenv("KX_WEBFILES_DIR");
  EXPECT_EQ(OpenCacheIndex("r"), nullptr);
  LoadCacheIndex();
  CacheAddEntry("http://h/a", "/p/a", 0, 1, 1, 10);
  SaveCacheIndex(1);
  // Without a directory the bare name would fall in the working directory, so that is where a
  // stray index is looked for.
  EXPECT_FALSE(Exists("webfiles.idx"));
}

// Links to an outside file are planted under a fixed temporary name and under one built from the
// process id. The save must write its index without writing through either.
TEST_F(Index, SymlinksWhereTheTemporaryIndexGoesAreNotFollowed) {
  char tmpl[] = "/tmp/vxtargetXXXXXX";
  std::string outside = mkdtemp(tmpl);
  std::string target = outside + "/target";
  std::ofstream(target) << "untouched";
  ASSERT_EQ(symlink(target.c_str(), (dir_ + "webfiles.idx.new").c_str()), 0);
  std::string ownTemp = dir_ + "webfiles.idx." + std::to_string((long)getpid()) + ".tmp";
  ASSERT_EQ(symlink(target.c_str(), ownTemp.c_str()), 0);
  LoadCacheIndex();
  CacheAddEntry("http://h/a", "/p/a", 0, 1, 1, 10);
  SaveCacheIndex(1);
  std::ifstream in(target);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "untouched");
  struct stat st;
  // lstat looks at the name itself, so a symlink in the index's place would fail the regular file
  // check.
  ASSERT_EQ(lstat((dir_ + "webfiles.idx").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadIndex(), "http://h/a\t/p/a\t0\t1\t1\ta\n");
  // access follows links and the target still exists, so a link left behind would be noticed here.
  EXPECT_FALSE(Exists(ownTemp));
  std::system(("rm -rf " + outside).c_str());
}

// FIFOs where the index and the lock go: nothing may wait for a writer.
TEST_F(Index, FifosInPlaceOfTheLibrarysFilesDoNotBlock) {
  ASSERT_EQ(mkfifo((dir_ + "webfiles.idx").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir_ + "webfiles.lck").c_str(), 0600), 0);
  alarm(60);  // a blocked open ends the test instead of hanging it
  LoadCacheIndex();
  CacheAddEntry("http://h/a", "/p/a", 0, 1, 1, 10);
  SaveCacheIndex(1);
  // The pending alarm is cancelled, or it would end a later test in the same process.
  alarm(0);
  EXPECT_EQ(ReadIndex(), "http://h/a\t/p/a\t0\t1\t1\ta\n");
}

}  // namespace
