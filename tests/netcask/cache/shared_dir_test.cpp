// Several processes on one web files directory: a save merges what other
// runs saved meanwhile, and a start that finds itself alone clears what a
// killed run left. The processes are real: the cache_run helper, started
// many at once.
#include "cache_fixture.h"

#include <map>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>

extern char** environ;

namespace {

using SharedDir = CacheTest;

struct Recorded {
  std::string path;
  int32_t size;
  uint32_t touchedAt;
};

// URL -> entry, and how many entries each URL has, from the list now.
std::map<std::string, Recorded> Entries(std::map<std::string, int>* counts = nullptr) {
  struct Acc {
    std::map<std::string, Recorded> m;
    std::map<std::string, int> n;
  } acc;
  CacheForEach(
      [](const CacheEntryView& e, void* arg) {
        auto* a = static_cast<Acc*>(arg);
        a->m[e.url] = {e.localPath, e.size, e.touchedAt};
        a->n[e.url]++;
        return true;
      },
      &acc);
  if (counts) *counts = acc.n;
  return acc.m;
}

std::string Line(const std::string& url, const std::string& path, int retention, uint32_t stamp,
                 uint32_t size, uint32_t touched) {
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "\t%d\t%x\t%x\t%x\n", retention, stamp, size, touched);
  return url + "\t" + path + numbers;
}

pid_t Spawn(const std::vector<std::string>& args, int* stdinFd = nullptr, int* stdoutFd = nullptr) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  if (stdinFd) {
    if (pipe(in) != 0) return -1;
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
  }
  if (stdoutFd) {
    if (pipe(out) != 0) return -1;
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
  }
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (stdinFd) {
    close(in[0]);
    *stdinFd = in[1];
  }
  if (stdoutFd) {
    close(out[1]);
    *stdoutFd = out[0];
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(SharedDir, SaveKeepsWhatAnotherRunSavedMeanwhile) {
  WriteIndex(Line("http://h/a", "/p/a", 0, 1, 10, 100) + Line("http://h/b", "/p/b", 0, 1, 20, 100) +
             Line("http://h/c", "/p/c", 0, 1, 30, 100) + Line("http://h/d", "/p/d", 0, 1, 40, 100) +
             Line("http://h/g", "/p/g", 0, 1, 70, 100) + Line("http://h/h", "/p/h", 0, 1, 80, 100));
  LoadCacheIndex();
  // This run: a new entry, and updates of b, d and h.
  CacheAddEntry("http://h/e", "/p/e", 0, 1, 50, 300);
  CacheAddEntry("http://h/b", "/p/b", 0, 1, 21, 300);
  CacheAddEntry("http://h/d", "/p/d", 0, 1, 41, 300);
  CacheAddEntry("http://h/h", "/p/h", 0, 1, 81, 300);
  // Another run saved meanwhile: c and d updated (d later than here), f
  // added, g and h removed.
  WriteIndex(Line("http://h/f", "/p/f", 0, 1, 60, 250) + Line("http://h/a", "/p/a", 0, 1, 10, 100) +
             Line("http://h/b", "/p/b", 0, 1, 20, 100) + Line("http://h/c", "/p/c", 0, 1, 31, 200) +
             Line("http://h/d", "/p/d2", 0, 1, 42, 400));
  SaveCacheIndex(1);
  LoadCacheIndex();
  std::map<std::string, int> counts;
  std::map<std::string, Recorded> got = Entries(&counts);
  std::map<std::string, int32_t> sizes;
  for (auto& [url, r] : got) sizes[url] = r.size;
  EXPECT_EQ(sizes, (std::map<std::string, int32_t>{{"http://h/a", 10},
                                                   {"http://h/b", 21},
                                                   {"http://h/c", 31},
                                                   {"http://h/d", 42},
                                                   {"http://h/e", 50},
                                                   {"http://h/f", 60},
                                                   {"http://h/h", 81}}));
  EXPECT_EQ(got["http://h/d"].path, "/p/d2");  // the later run's entry whole
  for (auto& [url, n] : counts) EXPECT_EQ(n, 1) << url;
  EXPECT_EQ(CacheTotalBytes(), 10 + 21 + 31 + 42 + 50 + 60 + 81);
}

// A line without a time (the load stamps it with the clock) and a URL on
// two lines (the load keeps the first path and the last numbers) are still
// as this run read them: another run's removal of them stands.
TEST_F(SharedDir, RemovalsOfTimelessAndRepeatedLinesByAnotherRunStand) {
  WriteIndex(Line("http://h/a", "/p/a", 0, 1, 10, 100) + Line("http://h/t", "/p/t", 0, 1, 20, 0) +
             Line("http://h/u", "/p/u1", 0, 1, 30, 100) + Line("http://h/u", "/p/u2", 0, 2, 31, 150));
  LoadCacheIndex();
  CacheAddEntry("http://h/e", "/p/e", 0, 1, 50, 300);
  WriteIndex(Line("http://h/a", "/p/a", 0, 1, 10, 100));
  SaveCacheIndex(1);
  EXPECT_EQ(ReadIndex(),
            Line("http://h/e", "/p/e", 0, 1, 50, 300) + Line("http://h/a", "/p/a", 0, 1, 10, 100));
}

TEST_F(SharedDir, AnIndexGoneAtTheSaveIsNoRemovalByAnotherRun) {
  WriteIndex(Line("http://h/a", "/p/a", 0, 1, 10, 100) + Line("http://h/b", "/p/b", 0, 1, 20, 100));
  LoadCacheIndex();
  CacheAddEntry("http://h/c", "/p/c", 0, 1, 30, 300);
  ASSERT_EQ(unlink((dir_ + "webfiles.idx").c_str()), 0);
  SaveCacheIndex(1);
  EXPECT_EQ(ReadIndex(), Line("http://h/c", "/p/c", 0, 1, 30, 300) +
                             Line("http://h/b", "/p/b", 0, 1, 20, 100) +
                             Line("http://h/a", "/p/a", 0, 1, 10, 100));
}

TEST_F(SharedDir, MergedIndexIsTrimmedToTheLimitBeforeItIsWritten) {
  std::string x = MakeFile("x"), y = MakeFile("y"), z = MakeFile("z"), w = MakeFile("w");
  WriteIndex(Line("http://h/x", x, 0, 1, 10000000, 100));
  LoadCacheIndex();
  CacheAddEntry("http://h/w", w.c_str(), 0, 1, 1000000, 400);
  WriteIndex(Line("http://h/x", x, 0, 1, 10000000, 100) + Line("http://h/y", y, 0, 1, 10000000, 200) +
             Line("http://h/z", z, 0, 1, 10000000, 300));
  SaveCacheIndex(1);
  // 31,000,000 bytes together: the oldest (x) goes, with its file.
  EXPECT_FALSE(Exists(x));
  EXPECT_TRUE(Exists(y) && Exists(z) && Exists(w));
  LoadCacheIndex();
  EXPECT_EQ(Entries().count("http://h/x"), 0u);
  EXPECT_EQ(CacheTotalBytes(), 21000000);
  EXPECT_EQ(CacheTotalBytes(), SumOfSizes());
}

// Starts n cache_run processes at once, each recording url(i) with size(i).
template <typename UrlOf, typename SizeOf>
void RunAtOnce(int n, UrlOf url, SizeOf size) {
  std::vector<pid_t> pids;
  for (int i = 0; i < n; i++) pids.push_back(Spawn({CACHE_RUN_PATH, url(i), std::to_string(size(i))}));
  for (int i = 0; i < n; i++) {
    ASSERT_GT(pids[i], 0);
    EXPECT_EQ(Wait(pids[i]), 0) << "process " << i;
  }
}

TEST_F(SharedDir, HundredProcessesAtOnceLoseNoEntry) {
  std::string index;
  for (int i = 0; i < 2000; i++)
    index +=
        Line("http://h/old/" + std::to_string(i), dir_ + "old" + std::to_string(i), 0, 1, 1000, 1000 + i);
  WriteIndex(index);
  // 90 URLs of their own (names of their own too: two processes that make
  // the same free name at once would share its file), and one URL that ten
  // processes fetch together.
  auto url = [](int i) {
    return i < 90 ? "http://h/new/doc" + std::to_string(i) + ".bin" : std::string("http://h/shared/one.bin");
  };
  auto size = [](int i) { return i < 90 ? 5000 + i : 7000; };
  RunAtOnce(100, url, size);
  LoadCacheIndex();
  std::map<std::string, int> counts;
  std::map<std::string, Recorded> got = Entries(&counts);
  EXPECT_EQ(got.size(), 2091u);
  for (auto& [u, n] : counts) EXPECT_EQ(n, 1) << u;
  int64_t expected = 2000 * 1000 + 7000;
  for (int i = 0; i < 90; i++) {
    expected += size(i);
    auto it = got.find(url(i));
    ASSERT_NE(it, got.end()) << url(i);
    EXPECT_EQ(it->second.size, size(i));
    struct stat st;
    ASSERT_EQ(stat(it->second.path.c_str(), &st), 0) << it->second.path;
    EXPECT_EQ(st.st_size, size(i));
  }
  ASSERT_EQ(got.count("http://h/shared/one.bin"), 1u);
  EXPECT_TRUE(Exists(got["http://h/shared/one.bin"].path));
  EXPECT_EQ(CacheTotalBytes(), expected);
  EXPECT_EQ(SumOfSizes(), expected);
}

TEST_F(SharedDir, HundredProcessesOverTheLimitTrimTheSharedIndex) {
  std::string index;
  for (int i = 0; i < 2000; i++)
    index +=
        Line("http://h/old/" + std::to_string(i), dir_ + "old" + std::to_string(i), 0, 1, 10000, 1000 + i);
  WriteIndex(index);
  auto url = [](int i) { return "http://h/new/big" + std::to_string(i) + ".bin"; };
  auto size = [](int) { return 400000; };
  RunAtOnce(100, url, size);  // 20 MB there and 40 MB more
  LoadCacheIndex();
  std::map<std::string, int> counts;
  std::map<std::string, Recorded> got = Entries(&counts);
  for (auto& [u, n] : counts) EXPECT_EQ(n, 1) << u;
  EXPECT_LE(CacheTotalBytes(), CACHE_LIMIT_BYTES);
  EXPECT_GT(CacheTotalBytes(), CACHE_LIMIT_BYTES - 400000);
  EXPECT_EQ(CacheTotalBytes(), SumOfSizes());
  // Each new document is recorded with its file, or gone with it.
  int recorded = 0;
  for (int i = 0; i < 100; i++) {
    auto it = got.find(url(i));
    if (it != got.end()) {
      recorded++;
      struct stat st;
      ASSERT_EQ(stat(it->second.path.c_str(), &st), 0) << it->second.path;
      EXPECT_EQ(st.st_size, 400000);
    }
  }
  EXPECT_GT(recorded, 0);
  // Files on disk under the new names are exactly the recorded ones.
  int files = 0;
  for (auto& [u, r] : got)
    if (u.rfind("http://h/new/", 0) == 0) files += Exists(r.path);
  EXPECT_EQ(files, recorded);
  EXPECT_EQ(std::system(("test $(ls " + dir_ + " | grep -c '^big') -eq " + std::to_string(recorded)).c_str()),
            0);
}

// An empty file that a killed download left, and its neighbours that must stay.
TEST_F(SharedDir, LeftoversOfKilledRunsAreClearedWhenAlone) {
  char tmpl[] = "/tmp/vxoutsideXXXXXX";
  std::string outside = mkdtemp(tmpl);
  std::ofstream(outside + "/empty");
  std::string gone[] = {MakeFile("doc.bin", ""), MakeFile("web1A2B.tmp", ""),
                        MakeFile("webfiles.idx.4242.tmp", "partial")};
  std::string stay[] = {MakeFile("kept.bin", ""),
                        MakeFile("full.bin", "x"),
                        MakeFile("with space", ""),
                        MakeFile(".hidden", ""),
                        MakeFile("hard.bin", ""),
                        dir_ + "link.bin",
                        dir_ + "sub",
                        dir_ + "hard2.bin"};
  ASSERT_EQ(symlink((outside + "/empty").c_str(), (dir_ + "link.bin").c_str()), 0);
  ASSERT_EQ(mkdir((dir_ + "sub").c_str(), 0700), 0);
  ASSERT_EQ(link((dir_ + "hard.bin").c_str(), (dir_ + "hard2.bin").c_str()), 0);
  WriteIndex(Line("http://h/kept", dir_ + "kept.bin", 0, 1, 0, 100));
  LoadCacheIndex();
  for (const std::string& p : gone) EXPECT_FALSE(Exists(p)) << p;
  for (const std::string& p : stay) {
    struct stat st;
    EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
  }
  EXPECT_TRUE(Exists(outside + "/empty"));
  // The next fetch of the killed download's URL gets its name back.
  char name[256];
  CacheGetLocalFileName(name, "http://h/x/doc.bin");
  EXPECT_EQ(std::string(name), dir_ + "doc.bin");
  std::system(("rm -rf " + outside).c_str());
}

TEST_F(SharedDir, NoLeftoverIsClearedWhileAnotherProcessUsesTheDirectory) {
  int toChild = -1, fromChild = -1;
  pid_t holder = Spawn({CACHE_RUN_PATH, "--hold"}, &toChild, &fromChild);
  ASSERT_GT(holder, 0);
  char ready[8] = {0};
  ASSERT_GT(read(fromChild, ready, sizeof ready - 1), 0);
  EXPECT_STREQ(ready, "ready\n");
  // Empty and unrecorded, as a download of the other process before its
  // first byte is.
  std::string inProgress = MakeFile("doc.bin", "");
  LoadCacheIndex();
  EXPECT_TRUE(Exists(inProgress));
  SaveCacheIndex(1);
  close(toChild);
  EXPECT_EQ(Wait(holder), 0);
  close(fromChild);
  // Alone now: it is a leftover.
  LoadCacheIndex();
  EXPECT_FALSE(Exists(inProgress));
}

// A first run finds no directory at its start; once it makes a name there it
// counts as using the directory, so no other start takes its download for a
// leftover.
TEST_F(SharedDir, AFirstRunMarksItsUseOfTheDirectoryOnceItMakesANameThere) {
  std::string fresh = dir_ + "fresh/";
  setenv("KX_WEBFILES_DIR", fresh.c_str(), 1);
  LoadCacheIndex();
  char name[256];
  CacheGetLocalFileName(name, "http://h/a.txt");
  ASSERT_EQ(std::string(name), fresh + "a.txt");
  int fd = open((fresh + "webfiles.lck").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);  // another process would not be alone
  SaveCacheIndex(1);
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  close(fd);
}

}  // namespace
