// The library's outer layer: exactly the documented symbols are exported,
// the calls that need no browser thread, and start and stop.
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <set>
#include <sys/stat.h>

#include "tests/netcask/dlm/netcask_fixture.h"

namespace {

// Runs nm over the library's dynamic symbol table and collects the names it defines. The set comes
// back empty when the pipe cannot be opened, and also when nm prints nothing usable, so a caller
// has to check for an empty set before comparing.
std::set<std::string> DynamicSymbols(const char* library) {
  std::set<std::string> names;
  std::string cmd = std::string("nm -D --defined-only ") + library;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return names;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    // Each width in the format is one less than its buffer, leaving room for the terminating null.
    // A line such as "0000000000001139 T initialize" gives three fields and adds "initialize"; a
    // line with fewer fields is skipped.
    char addr[64], type[8], name[400];
    if (std::sscanf(line, "%63s %7s %399s", addr, type, name) == 3) names.insert(name);
  }
  pclose(p);
  return names;
}

}  // namespace

TEST(NetcaskExportsTest, ExportsExactlyTheHostFunctions) {
  // Compared as a whole set, so a helper exported by accident fails the test just as a missing
  // function does. A new export has to be added here too.
  const std::set<std::string> expected = {"initialize",
                                          "webDlm_initialize",
                                          "webDlm_unload",
                                          "webDlm_urlRequestBegin",
                                          "webDlm_getUrlProgress",
                                          "webDlm_getUrlFinish",
                                          "webDlm_getLastModified",
                                          "webDlm_isBrowserWorking",
                                          "webDlm_stopBrowser",
                                          "webDlm_setOption",
                                          "webDlm_getOption",
                                          "webDlm_setFileAttributes",
                                          "weblFile_addEntry",
                                          "weblFile_findInfoForLocalFile",
                                          "weblFile_findLocalInfoForURL",
                                          "weblFile_getLocalFileName",
                                          "weblFile_handleAbortedDownload",
                                          "weblFile_setInfoForLocalFile",
                                          "weblFile_setInfoForURL"};
  std::set<std::string> got = DynamicSymbols(NetcaskLibraryPath());
  // Stops here when nm gave nothing, so that a tool or path problem is not reported as a long list
  // of missing exports.
  ASSERT_FALSE(got.empty()) << "nm gave no symbols for " << NetcaskLibraryPath();
  EXPECT_EQ(got, expected);
}

TEST(NetcaskExportsTest, LibraryLinksTheHostLibraryDynamically) {
  std::string cmd = std::string("readelf -d ") + NetcaskLibraryPath();
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char line[512];
  while (std::fgets(line, sizeof line, p)) out += line;
  pclose(p);
  // By their versioned names, as installed libraries are found.
  EXPECT_NE(out.find("Shared library: [libkvhost.so.1]"), std::string::npos) << out;
  EXPECT_NE(out.find("Library soname: [libnetcask.so.1]"), std::string::npos) << out;
}

// A plain TEST without the fixture: the test loads the library itself and never calls
// webDlm_initialize, which is what leaves the browser thread unstarted.
TEST(NetcaskExportsTest, InitializeHookAndUnloadWithoutStart) {
  NetcaskExports nc{};
  std::string error;
  ASSERT_TRUE(LoadNetcask(&nc, &error)) << error;
  EXPECT_EQ(nc.initialize(), 0);
  // Nothing was started: no job, no browser thread, and unload still succeeds.
  EXPECT_EQ(nc.webDlm_isBrowserWorking(), 0);
  EXPECT_EQ(nc.webDlm_stopBrowser(0), 0) << "no browser thread to post to";
  EXPECT_EQ(nc.webDlm_unload(), 0);
  // Unload has to be repeatable: a second call with nothing left to release still returns 0.
  EXPECT_EQ(nc.webDlm_unload(), 0);
}

TEST(NetcaskExportsTest, RequestWithoutBrowserThreadDoesNotStart) {
  NetcaskExports nc{};
  std::string error;
  ASSERT_TRUE(LoadNetcask(&nc, &error)) << error;
  EXPECT_EQ(nc.webDlm_urlRequestBegin("GET", "http://127.0.0.1:1/x", nullptr, nullptr, 0, 0), 0);
  // Filled beforehand so that a write to the buffer on the refused call would show; the return
  // value alone would not reveal it.
  char buffer[16] = "untouched";
  EXPECT_EQ(nc.webDlm_getOption(0, "http_proxy_port", buffer, sizeof buffer), 258);
  EXPECT_STREQ(buffer, "untouched");
}

TEST(NetcaskExportsTest, FileAttributes) {
  NetcaskExports nc{};
  std::string error;
  ASSERT_TRUE(LoadNetcask(&nc, &error)) << error;
  ScratchDir dir;
  std::string f = dir.File("doc.txt");
  WriteFile(f, "x");
  // Reads the mode from disk again at each call, and looks only at the owner's write bit, so the
  // other permission bits are not checked.
  auto ownerWrites = [&] {
    struct stat st;
    stat(f.c_str(), &st);
    return (st.st_mode & S_IWUSR) != 0;
  };
  // For this call 0 means failure and nonzero success, the reverse of webDlm_unload. A null path
  // and a missing file must both fail.
  EXPECT_EQ(nc.webDlm_setFileAttributes(nullptr, 1), 0);
  EXPECT_EQ(nc.webDlm_setFileAttributes(dir.File("missing").c_str(), 1), 0);
  struct Case {
    int32_t mode;
    bool writable;
  };
  // Only mode 1 makes the file read-only; 0, 2 and even -7 make it writable. A 1 stands before
  // each of the others so that the file is read-only when they run, and a call that did nothing
  // would be caught.
  for (Case c :
       {Case{1, false}, Case{0, true}, Case{1, false}, Case{2, true}, Case{1, false}, Case{-7, true}}) {
    EXPECT_NE(nc.webDlm_setFileAttributes(f.c_str(), c.mode), 0) << "mode " << c.mode;
    EXPECT_EQ(ownerWrites(), c.writable) << "mode " << c.mode;
  }
}

TEST_F(NetcaskTest, StartedLibraryIsIdleUntilAskedForWork) {
  EXPECT_EQ(nc.webDlm_isBrowserWorking(), 0);
  // A handle that names no job is refused everywhere and its outputs are untouched.
  int32_t received = 11, total = 22, state = 33;
  int32_t fake = 0;
  // The address of a live local: not null and readable, yet no handle the library gave out.
  WebDlmJob bogus = reinterpret_cast<WebDlmJob>(&fake);
  for (WebDlmJob job : {WebDlmJob(0), bogus}) {
    EXPECT_EQ(nc.webDlm_getUrlProgress(job, &received, &total, &state), WEBDLM_ERROR);
    EXPECT_EQ(nc.webDlm_getUrlFinish(job), WEBDLM_ERROR);
    EXPECT_EQ(nc.webDlm_getLastModified(job), 0);
  }
  EXPECT_EQ(received, 11);
  EXPECT_EQ(total, 22);
  EXPECT_EQ(state, 33);
  // A stop with no transfer is posted and does nothing.
  EXPECT_NE(nc.webDlm_stopBrowser(0), 0);
  // The nonzero result says only that the stop was posted, not that the handle named a job.
  // Without a browser thread the same call returns 0.
  EXPECT_NE(nc.webDlm_stopBrowser(bogus), 0);
  EXPECT_EQ(nc.webDlm_isBrowserWorking(), 0);
}

// A host may poll webDlm_isBrowserWorking or the job's state: once the
// browser reports idle, the job it ran has its final state, and once the job
// has its final state, the browser no longer reports it as work.
TEST_F(NetcaskTest, IdleBrowserAndEndedJobAgree) {
  std::string source = scratch.File("source.txt");
  WriteFile(source, "a small local document");
  std::string url = "file://" + source;
  int unfinishedWhenIdle = 0, busyWhenEnded = 0;
  // The two reports could disagree only for a moment, so many short transfers are run: 200 even
  // rounds wait for idle and 200 odd rounds wait for the final state.
  for (int i = 0; i < 400; i++) {
    WebDlmJob job =
        nc.webDlm_urlRequestBegin("GET", url.c_str(), scratch.File("copy.txt").c_str(), nullptr, 0, 0);
    ASSERT_NE(job, 0);
    // One deadline covers all the waiting loops of a round, so a hung job fails the test instead
    // of blocking it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int32_t received = 0, total = 0, state = 0;
    if (i % 2 == 0) {
      // Spins without sleeping, to look at the job as soon as possible after idle is reported. The
      // order matters: reading the state first would let the job end between the two reads and
      // count a false mismatch.
      while (nc.webDlm_isBrowserWorking() != 0 && std::chrono::steady_clock::now() < deadline) {
      }
      ASSERT_EQ(nc.webDlm_getUrlProgress(job, &received, &total, &state), WEBDLM_OK);
      if (state != JOB_DONE) unfinishedWhenIdle++;
    } else {
      while (state != JOB_DONE && state != JOB_FAILED && std::chrono::steady_clock::now() < deadline)
        ASSERT_EQ(nc.webDlm_getUrlProgress(job, &received, &total, &state), WEBDLM_OK);
      if (nc.webDlm_isBrowserWorking() != 0) busyWhenEnded++;
    }
    int32_t result = nc.webDlm_getUrlFinish(job);
    // Finish is retried while it answers not finished, so the job is released before the next
    // round writes to the same copy.txt. If the deadline passes, the last result fails the check
    // below.
    while (result == WEBDLM_NOT_FINISHED && std::chrono::steady_clock::now() < deadline)
      result = nc.webDlm_getUrlFinish(job);
    EXPECT_EQ(result, WEBDLM_OK);
  }
  EXPECT_EQ(unfinishedWhenIdle, 0) << "jobs seen unfinished after the browser reported idle";
  EXPECT_EQ(busyWhenEnded, 0) << "ended jobs the browser still reported as work";
}

// A request that never starts leaves nothing behind: the empty temporary
// file the cache made as the local name of a URL without a file name goes
// again; one the cache records, or one with content, stays.
TEST_F(NetcaskTest, RefusedRequestLeavesNoTemporaryFile) {
  // Counts directory entries ending in ".tmp". The length test comes first because for a name like
  // "." the subtraction 1 - 4 would wrap and substr would throw; "web2.tmp" has 8 characters, so
  // its last 4 are compared.
  auto temporaries = [this] {
    int n = 0;
    DIR* d = opendir(scratch.path.c_str());
    while (dirent* e = d ? readdir(d) : nullptr)
      if (std::string(e->d_name).size() > 4 &&
          std::string(e->d_name).substr(std::strlen(e->d_name) - 4) == ".tmp")
        n++;
    if (d) closedir(d);
    return n;
  };
  // The first URL comes again at the end, to show that a name can be made and cleaned up once more
  // after a refusal.
  for (const char* url : {"notaurl", "mailto:someone@127.0.0.1", "notaurl"}) {
    char local[256] = "";
    ASSERT_EQ(nc.weblFile_getLocalFileName(local, url), 0) << url;
    ASSERT_NE(local[0], '\0') << url;
    ASSERT_TRUE(FileExists(local)) << url
                                   << ": the cache makes a temporary file for a URL without a file name";
    EXPECT_EQ(nc.webDlm_urlRequestBegin("GET", url, local, nullptr, 0, 0), 0) << url;
    EXPECT_FALSE(FileExists(local)) << url;
  }
  // Looks at the whole directory, so a temporary file under some other name than the ones returned
  // would be noticed too.
  EXPECT_EQ(temporaries(), 0);

  // The same kind of empty temporary file as above; the cache entry added before the request is
  // the only difference, so that entry must be what keeps it.
  char recorded[256] = "";
  nc.weblFile_getLocalFileName(recorded, "notaurl");
  ASSERT_EQ(nc.weblFile_addEntry("notaurl", recorded, 0, 1, 0, 0), 0);
  // The opposite case: named like a temporary file and not recorded, but with content.
  std::string full = scratch.File("web2.tmp");
  WriteFile(full, "content");
  for (const std::string& local : {std::string(recorded), full})
    EXPECT_EQ(nc.webDlm_urlRequestBegin("GET", "notaurl", local.c_str(), nullptr, 0, 0), 0);
  EXPECT_TRUE(FileExists(recorded)) << "recorded in the cache";
  EXPECT_EQ(ReadFile(full), "content") << "not empty";
}
