// What the cache may never do to files it does not own: an index line forged
// through a URL or a path, a symlink where an entry's file was, and the index
// itself named as an entry's file.
#include "cache_fixture.h"

#include <sys/stat.h>

namespace {

using Safety = CacheTest;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : (mode_t)-1;
}

bool IsSymlink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Runs the library's start and end three times over, as three runs would.
void ThreeRuns() {
  for (int i = 0; i < 3; i++) {
    SaveCacheIndex(1);
    LoadCacheIndex();
  }
  SaveCacheIndex(1);
}

// A file outside the web files directory that forged lines try to delete.
struct Victim {
  std::string dir, path;
  Victim() {
    char tmpl[] = "/tmp/vxvictimXXXXXX";
    dir = mkdtemp(tmpl);
    path = dir + "/doc";
    std::ofstream(path) << "precious";
  }
  ~Victim() { std::system(("rm -rf " + dir).c_str()); }
};

// URLs that, written raw into the index, read back as an entry whose path
// and retention the URL chose: retention 2 deletes the file at the next
// save; a huge size with stamp 0 has it evicted while the index loads.
std::vector<std::string> ForgingUrls(const std::string& victim) {
  return {
      "http://x/\n" + victim + "\t2\t0\t0\t0\nhttp://y/",
      "http://x/ " + victim + " 2 0 0 0",
      "http://x/ " + victim + " 1 0 7fffffff 0",
      "http://x/\r" + victim + "\v2\f0\t0\t0",
      "http://x/\t" + victim + "\t2\t0\t0\t0",
      "http://x/\x01\x7f",
  };
}

TEST_F(Safety, UrlsThatWouldForgeIndexLinesAreRefusedByEveryExportThatStoresOne) {
  Victim victim;
  std::string plain = MakeFile("plain");
  LoadCacheIndex();
  CacheAddEntry("http://h/plain", plain.c_str(), 0, 1, 1, 10);
  int n = 0;
  for (const std::string& url : ForgingUrls(victim.path)) {
    std::string a = dir_ + "a" + std::to_string(n), b = dir_ + "b" + std::to_string(n);
    n++;
    CacheAddEntry(url.c_str(), a.c_str(), 0, 1, 1, 0);
    CacheSetInfoForLocalFile(url.c_str(), 0, 1, b.c_str(), 1);      // creating
    CacheSetInfoForLocalFile(url.c_str(), 0, 1, plain.c_str(), 0);  // renaming an entry
  }
  EXPECT_EQ(Urls(), (std::vector<std::string>{"http://h/plain"}));
  ThreeRuns();
  EXPECT_EQ(ReadFile(victim.path), "precious");
  EXPECT_EQ(ReadIndex(), "http://h/plain\t" + plain + "\t0\t1\t1\ta\n");
  EXPECT_TRUE(Exists(plain));
}

TEST_F(Safety, PathsThatWouldForgeIndexLinesAreLeftOutAtSave) {
  Victim victim;
  std::string plain = MakeFile("plain");
  LoadCacheIndex();
  CacheAddEntry("http://h/plain", plain.c_str(), 0, 1, 1, 10);
  std::vector<std::string> paths = {
      dir_ + "p\nhttp://e/\t" + victim.path + "\t2\t0\t0\t0",
      dir_ + "p " + victim.path + " 2 0 0 0",
      dir_ + "p\rhttp://e/ " + victim.path + " 1 0 7fffffff 0",
      dir_ + "p\x1b",
  };
  int n = 0;
  for (const std::string& path : paths) {
    std::string url = "http://h/forge" + std::to_string(n++);
    CacheAddEntry(url.c_str(), path.c_str(), 0, 1, 1, 10);
  }
  ThreeRuns();
  EXPECT_EQ(ReadFile(victim.path), "precious");
  EXPECT_EQ(ReadIndex(), "http://h/plain\t" + plain + "\t0\t1\t1\ta\n");
}

TEST_F(Safety, DroppedEntryWhoseFileIsASymlinkRemovesOnlyTheLink) {
  Victim victim;
  ASSERT_EQ(chmod(victim.path.c_str(), 0444), 0);
  std::string byRetention = dir_ + "link-dropped", byTrim = dir_ + "link-evicted";
  ASSERT_EQ(symlink(victim.path.c_str(), byRetention.c_str()), 0);
  ASSERT_EQ(symlink(victim.path.c_str(), byTrim.c_str()), 0);
  LoadCacheIndex();
  // Evicted by a trim at once (stamp 0, over the limit)...
  CacheAddEntry("http://h/evicted", byTrim.c_str(), 0, 0, 26000000, 10);
  EXPECT_EQ(CacheEntryCount(), 0u);
  EXPECT_FALSE(IsSymlink(byTrim));
  EXPECT_EQ(ModeOf(victim.path), (mode_t)0444);
  // ...and dropped at the save by its retention.
  CacheAddEntry("http://h/dropped", byRetention.c_str(), 2, 1, 1, 10);
  SaveCacheIndex(1);
  EXPECT_FALSE(IsSymlink(byRetention));
  EXPECT_EQ(ModeOf(victim.path), (mode_t)0444);
  EXPECT_EQ(ReadFile(victim.path), "precious");
}

TEST_F(Safety, TheIndexIsNeverDeletedAsAnEntrysFile) {
  std::string index = dir_ + "webfiles.idx";
  std::string sub = dir_ + "sub";
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  // Dropped at the save under several spellings of the index's path, and a
  // directory that a plain remove() would take when empty.
  WriteIndex("http://h/keep\t" + dir_ +
             "keep\t0\t1\t1\ta\n"
             "http://h/i1\t" +
             index +
             "\t2\t1\t1\ta\n"
             "http://h/i2\t" +
             dir_ +
             "./webfiles.idx\t2\t1\t1\ta\n"
             "http://h/i3\t" +
             dir_ +
             "/webfiles.idx\t2\t1\t1\ta\n"
             "http://h/d\t" +
             sub + "\t2\t1\t1\ta\n");
  LoadCacheIndex();
  SaveCacheIndex(1);
  EXPECT_EQ(ReadIndex(), "http://h/keep\t" + dir_ + "keep\t0\t1\t1\ta\n");
  EXPECT_TRUE(Exists(sub));
  // Evicted while the index loads (stamp 0, over the limit).
  WriteIndex("http://h/keep\t" + dir_ +
             "keep\t0\t1\t1\ta\n"
             "http://h/big\t" +
             index + "\t0\t0\t1900000\ta\n");
  LoadCacheIndex();
  EXPECT_EQ(CacheEntryCount(), 1u);
  EXPECT_TRUE(Exists(index));
  SaveCacheIndex(1);
  EXPECT_EQ(ReadIndex(), "http://h/keep\t" + dir_ + "keep\t0\t1\t1\ta\n");
}

}  // namespace
