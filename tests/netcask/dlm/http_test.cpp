// Transfers against nginx on loopback: documents with Last-Modified and the
// notAfter test, a missing document, Basic authorisation, PUT, DELETE, HEAD,
// file URLs, and the requests the library refuses to start.
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/netcask/dlm/netcask_fixture.h"

namespace {

// The tests pass this value, and values up to an hour later, as an int32_t notAfter. 1700003600
// still lies below 2147483647, so the casts lose nothing.
constexpr long kDocTime = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT

// Each test gets a new fixture object, hence its own server and its own documents. Derived members
// are destroyed before the base part, so nginx goes first, while everything NetcaskTest holds
// still exists.
class NginxTest : public NetcaskTest {
 protected:
  NginxServer nginx;
  std::string body;

  // The base set-up runs first. A failed ASSERT_TRUE here is fatal, so GoogleTest skips the test
  // body instead of running it without a server.
  void SetUp() override {
    NetcaskTest::SetUp();
    std::string why;
    ASSERT_TRUE(nginx.Start(&why)) << why;
    // Every line has 22 fixed characters plus the digits of its number, so the document comes to
    // 66000 + 10890 = 76890 bytes. The numbering makes a lost or repeated piece show up in a
    // comparison.
    for (int i = 0; i < 3000; i++) body += "line " + std::to_string(i) + " of the document\n";
    WriteFile(nginx.www() + "/doc.txt", body);
    // This has to follow the write, which would set the modification time to now. nginx takes
    // Last-Modified from that time.
    SetFileTime(nginx.www() + "/doc.txt", kDocTime);
    WriteFile(nginx.www() + "/auth/secret.txt", "for members\n");
  }
};

}  // namespace

TEST_F(NginxTest, GetStoresTheDocumentAndReportsItsTimeAndSize) {
  std::string local = scratch.File("doc.txt");
  WebDlmJob job =
      nc.webDlm_urlRequestBegin("GET", nginx.Url("/doc.txt").c_str(), local.c_str(), nullptr, 0, 0);
  // A request that cannot start returns 0 instead of a job, so waiting makes sense only after this
  // check.
  ASSERT_NE(job, 0);
  JobOutcome o = WaitForJob(nc, job);
  ASSERT_TRUE(o.ended);
  EXPECT_EQ(o.state, JOB_DONE);
  EXPECT_EQ(o.result, WEBDLM_OK);
  EXPECT_EQ(o.received, int32_t(body.size()));
  EXPECT_EQ(o.total, o.received);
  EXPECT_EQ(o.lastModified, kDocTime);
  EXPECT_EQ(ReadFile(local), body);
  // The job is gone once its result has been collected.
  int32_t r, t, s;
  EXPECT_EQ(nc.webDlm_getUrlFinish(job), WEBDLM_ERROR);
  EXPECT_EQ(nc.webDlm_getLastModified(job), 0);
  EXPECT_EQ(nc.webDlm_getUrlProgress(job, &r, &t, &s), WEBDLM_ERROR);
  EXPECT_EQ(nc.webDlm_isBrowserWorking(), 0);
}

// The body is fetched only when the document is newer than notAfter. With the document at
// 1700000000, an equal notAfter leaves the local copy alone, while 1699999999 replaces it. A
// skipped body still counts as JOB_DONE with WEBDLM_OK and still reports the document's time, so
// the result code alone does not tell the two outcomes apart.
TEST_F(NginxTest, NotAfterDecidesWhetherTheBodyIsFetched) {
  struct Case {
    int32_t notAfter;
    bool fetched;
  } cases[] = {{int32_t(kDocTime), false},
               {int32_t(kDocTime + 3600), false},
               {int32_t(kDocTime - 1), true},
               {0, true}};
  for (const Case& c : cases) {
    // A separate file for each notAfter keeps one case's download from passing for the next case's
    // cached copy.
    std::string local = scratch.File("cached-" + std::to_string(c.notAfter));
    WriteFile(local, "the cached copy");
    JobOutcome o = Fetch("GET", nginx.Url("/doc.txt"), local, nullptr, c.notAfter);
    EXPECT_EQ(o.state, JOB_DONE) << c.notAfter;
    EXPECT_EQ(o.result, WEBDLM_OK) << c.notAfter;
    EXPECT_EQ(o.lastModified, kDocTime) << c.notAfter;
    EXPECT_EQ(ReadFile(local), c.fetched ? body : "the cached copy") << c.notAfter;
    if (c.fetched) {
      EXPECT_EQ(o.received, int32_t(body.size()));
    }
  }
}

TEST_F(NginxTest, DocumentWithoutLastModifiedIsAlwaysFetched) {
  std::string local = scratch.File("nolm.txt");
  // 0x7fffffff is the largest int32_t, so no date that fits the type could be later. The body
  // arrives only because there is no date to compare.
  JobOutcome o = Fetch("GET", nginx.Url("/nolm"), local, nullptr, 0x7fffffff);
  EXPECT_EQ(o.state, JOB_DONE);
  EXPECT_EQ(o.result, WEBDLM_OK);
  EXPECT_EQ(o.lastModified, 0);
  EXPECT_EQ(ReadFile(local), "no date here\n");
}

TEST_F(NginxTest, MissingDocumentFails) {
  std::string local = scratch.File("old-copy.txt");
  // The older copy is there to show that a failed GET removes an existing file; the second request
  // shows that it doesn't create one either.
  WriteFile(local, "an older download");
  JobOutcome o = Fetch("GET", nginx.Url("/no/such/file.txt"), local);
  EXPECT_EQ(o.state, JOB_FAILED);
  EXPECT_EQ(o.result, WEBDLM_ERROR) << "a 404 has no code of its own";
  EXPECT_FALSE(FileExists(local)) << "the server answered: a failed GET leaves no local file";
  JobOutcome fresh = Fetch("GET", nginx.Url("/no/such/file.txt"), scratch.File("new.txt"));
  EXPECT_EQ(fresh.result, WEBDLM_ERROR);
  EXPECT_FALSE(FileExists(scratch.File("new.txt")));
}

TEST_F(NginxTest, DownloadStoppedMidwayLeavesNoPartialFile) {
  std::string big(4 << 20, 'b');
  mkdir((nginx.www() + "/slow").c_str(), 0755);
  WriteFile(nginx.www() + "/slow/big.bin", big);
  std::string local = scratch.File("big.bin");
  WriteFile(local, "an older download");
  WebDlmJob job =
      nc.webDlm_urlRequestBegin("GET", nginx.Url("/slow/big.bin").c_str(), local.c_str(), nullptr, 0, 0);
  ASSERT_NE(job, 0);
  int32_t received = 0, total = 0, state = 0;
  // Polls until the first bytes are reported, sleeping 100 microseconds a round. The 50000 rounds
  // limit the wait to about five seconds or somewhat more, so a stalled transfer fails the checks
  // below instead of hanging.
  for (int i = 0; i < 50000 && received == 0; i++) {
    nc.webDlm_getUrlProgress(job, &received, &total, &state);
    usleep(100);
  }
  EXPECT_GT(received, 0);
  EXPECT_EQ(total, int32_t(big.size()));
  // The stop proves something only if it hits a running transfer, which this state confirms.
  EXPECT_EQ(state, JOB_RECEIVING);
  // Stopping does not collect the job: it still has to be waited for, and it then ends as an
  // ordinary failure.
  nc.webDlm_stopBrowser(job);
  JobOutcome o = WaitForJob(nc, job);
  EXPECT_EQ(o.state, JOB_FAILED);
  EXPECT_EQ(o.result, WEBDLM_ERROR);
  EXPECT_FALSE(FileExists(local));
}

TEST_F(NginxTest, BasicAuthorisation) {
  struct Case {
    const char* credentials;
    int32_t state, result;
  } cases[] = {{nullptr, JOB_FAILED, WEBDLM_AUTH_REQUIRED},
               {"user:wrong", JOB_FAILED, WEBDLM_AUTH_REQUIRED},
               {"user:secret", JOB_DONE, WEBDLM_OK}};
  // All cases share one local path. The refused ones come first, so a file found there can only
  // come from the accepted credentials.
  for (const Case& c : cases) {
    std::string local = scratch.File("secret.txt");
    JobOutcome o = Fetch("GET", nginx.Url("/auth/secret.txt"), local, c.credentials);
    EXPECT_EQ(o.state, c.state) << (c.credentials ? c.credentials : "none");
    EXPECT_EQ(o.result, c.result) << (c.credentials ? c.credentials : "none");
    EXPECT_EQ(FileExists(local), c.state == JOB_DONE);
    if (c.state == JOB_DONE) {
      EXPECT_EQ(ReadFile(local), "for members\n");
    }
  }
}

TEST_F(NginxTest, PutUploadsAndKeepsTheSource) {
  std::string source = scratch.File("upload.bin");
  std::string content;
  // The letters repeat every 26 bytes, so a block lost or moved would normally break the sequence.
  for (int i = 0; i < 20000; i++) content += char('a' + i % 26);
  WriteFile(source, content);
  JobOutcome o = Fetch("PUT", nginx.Url("/dav/sub/upload.bin"), source);
  EXPECT_EQ(o.state, JOB_DONE);
  EXPECT_EQ(o.result, WEBDLM_OK);
  EXPECT_EQ(ReadFile(nginx.www() + "/dav/sub/upload.bin"), content);
  EXPECT_EQ(ReadFile(source), content) << "the uploaded source stays as it was";
}

// For PUT the local file is the caller's own data, so the clean-up that follows a failed GET must
// not touch it.
TEST_F(NginxTest, FailedPutKeepsTheSource) {
  std::string source = scratch.File("upload.txt");
  WriteFile(source, "the source");
  // nginx refuses PUT outside the WebDAV folder (405).
  JobOutcome o = Fetch("PUT", nginx.Url("/not-dav.txt"), source);
  EXPECT_EQ(o.state, JOB_FAILED);
  EXPECT_EQ(o.result, WEBDLM_ERROR);
  EXPECT_EQ(ReadFile(source), "the source");
}

TEST_F(NginxTest, PutOfAMissingFileDoesNotStart) {
  // The missing source is noticed at the start: the call returns 0 and there is no job to wait
  // for.
  EXPECT_EQ(nc.webDlm_urlRequestBegin("PUT", nginx.Url("/dav/x").c_str(), scratch.File("absent").c_str(),
                                      nullptr, 0, 0),
            0);
}

TEST_F(NginxTest, DeleteRemovesTheServersFile) {
  WriteFile(nginx.www() + "/dav/gone.txt", "to be deleted");
  std::string local = scratch.File("ignored.txt");
  WriteFile(local, "stays");
  JobOutcome o = Fetch("DELETE", nginx.Url("/dav/gone.txt"), local);
  EXPECT_EQ(o.state, JOB_DONE);
  EXPECT_EQ(o.result, WEBDLM_OK);
  EXPECT_FALSE(FileExists(nginx.www() + "/dav/gone.txt"));
  EXPECT_EQ(ReadFile(local), "stays") << "DELETE ignores the local file";
}

TEST_F(NginxTest, HeadReadsTheHeadersOnly) {
  std::string local = scratch.File("head.txt");
  WriteFile(local, "stays");
  JobOutcome o = Fetch("HEAD", nginx.Url("/doc.txt"), local, nullptr, 0);
  EXPECT_EQ(o.state, JOB_DONE);
  EXPECT_EQ(o.result, WEBDLM_OK);
  EXPECT_EQ(o.lastModified, kDocTime);
  EXPECT_EQ(o.received, 0);
  // Received and total differ here, unlike after a full GET: the size comes from the headers
  // although no body follows.
  EXPECT_EQ(o.total, int32_t(body.size())) << "a HEAD keeps the size its headers gave";
  EXPECT_EQ(ReadFile(local), "stays") << "HEAD ignores the local file";
}

TEST_F(NginxTest, FileUrl) {
  std::string source = scratch.File("source.txt");
  WriteFile(source, "local document\n");
  std::string local = scratch.File("copy.txt");
  JobOutcome o = Fetch("GET", "file://" + source, local);
  EXPECT_EQ(o.state, JOB_DONE);
  EXPECT_EQ(o.result, WEBDLM_OK);
  EXPECT_EQ(ReadFile(local), "local document\n");
}

TEST_F(NginxTest, RequestsThatDoNotStart) {
  std::string ok = nginx.Url("/doc.txt");
  std::string local = scratch.File("never.txt");
  std::string longUrl = ok + "?" + std::string(2048, 'q');
  // Fills the URL up to exactly 2047 characters. If ok had 30, the question mark and 2016 letters
  // would make 30 + 1 + 2016 = 2047. The query doesn't change which file nginx serves.
  std::string justFits = ok + "?" + std::string(2047 - ok.size() - 1, 'q');
  ASSERT_EQ(justFits.size(), 2047u);
  std::string longLocal = scratch.path + "/" + std::string(256, 'n');
  // The table holds bare pointers into the strings above, so those must stay alive and unchanged
  // while the loop runs.
  struct Case {
    const char* what;
    const char* method;
    const char* url;
    const char* localFile;
  } cases[] = {
      {"scheme in capitals", "GET", "HTTP://127.0.0.1/doc.txt", local.c_str()},
      {"mailto has no two slashes", "GET", "mailto:someone@127.0.0.1", local.c_str()},
      {"no scheme", "GET", "127.0.0.1/doc.txt", local.c_str()},
      {"unknown scheme", "GET", "nosuch://127.0.0.1/doc.txt", local.c_str()},
      {"empty url", "GET", "", local.c_str()},
      {"missing url", "GET", nullptr, local.c_str()},
      {"empty method", "", ok.c_str(), local.c_str()},
      {"missing method", nullptr, ok.c_str(), local.c_str()},
      {"url of 2048 characters or more", "GET", longUrl.c_str(), local.c_str()},
      {"local name of 256 characters or more", "GET", ok.c_str(), longLocal.c_str()},
      {"method too long", "GETGETGETGETGETGETGET", ok.c_str(), local.c_str()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nc.webDlm_urlRequestBegin(c.method, c.url, c.localFile, nullptr, 0, 0), 0) << c.what;
  }
  // A refused request must leave no trace, neither a local file nor a job counted as working.
  EXPECT_FALSE(FileExists(local));
  EXPECT_EQ(nc.webDlm_isBrowserWorking(), 0);
  // A URL of 2047 characters still fits.
  JobOutcome o = Fetch("GET", justFits, local);
  EXPECT_EQ(o.state, JOB_DONE);
  EXPECT_EQ(ReadFile(local), body);
}

TEST_F(NginxTest, ManyJobsAtOnce) {
  constexpr int kJobs = 20;
  std::vector<WebDlmJob> jobs;
  // All jobs are started before the first wait, so they can overlap, and each writes to its own
  // file.
  for (int i = 0; i < kJobs; i++) {
    std::string local = scratch.File("many-" + std::to_string(i));
    jobs.push_back(
        nc.webDlm_urlRequestBegin("GET", nginx.Url("/doc.txt").c_str(), local.c_str(), nullptr, 0, 0));
    ASSERT_NE(jobs.back(), 0);
  }
  // Results are collected in starting order, whatever order the transfers end in, so a job that
  // finished early must keep its result until asked.
  for (int i = 0; i < kJobs; i++) {
    JobOutcome o = WaitForJob(nc, jobs[i]);
    EXPECT_EQ(o.state, JOB_DONE) << i;
    EXPECT_EQ(ReadFile(scratch.File("many-" + std::to_string(i))), body) << i;
  }
  EXPECT_EQ(nc.webDlm_isBrowserWorking(), 0);
}

// The road of one download as a macro application walks it: a local name
// from the cache, the transfer, the record in the cache, and the index
// written at unload and read at the next start.
TEST_F(NginxTest, DownloadRecordedInTheCacheSurvivesARestart) {
  std::string url = nginx.Url("/doc.txt");
  char local[256] = "";
  EXPECT_EQ(nc.weblFile_getLocalFileName(local, url.c_str()), 0);
  ASSERT_NE(local[0], '\0');
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  EXPECT_EQ(std::string(local).rfind(scratch.path + "/", 0), 0u)
      << local << " lies in the web files directory";
  JobOutcome o = Fetch("GET", url, local);
  ASSERT_EQ(o.state, JOB_DONE);
  EXPECT_EQ(ReadFile(local), body);
  // The 0 and 1 given here are what the lookup after the restart must return as retention and
  // stamp.
  EXPECT_EQ(nc.weblFile_addEntry(url.c_str(), local, 0, 1, o.received, 0), 0);

  // Unloading comes before the index check because that is when the file is written. Initialising
  // again then has to restore the entry from it.
  ASSERT_EQ(nc.webDlm_unload(), 0);
  EXPECT_TRUE(FileExists(scratch.File("webfiles.idx")));
  ASSERT_EQ(nc.webDlm_initialize(), WEBDLM_OK);
  char again[256] = "";
  // Starting from -1, which is neither expected value, exposes a lookup that leaves these
  // untouched.
  int32_t retention = -1, stamp = -1;
  char label[32];
  nc.weblFile_findLocalInfoForURL(again, &retention, &stamp, label, url.c_str());
  EXPECT_STREQ(again, local);
  EXPECT_EQ(retention, 0);
  EXPECT_EQ(stamp, 1);
  // The cached copy is current: fetched again with its time, nothing moves.
  JobOutcome cached = Fetch("GET", url, again, nullptr, o.lastModified);
  EXPECT_EQ(cached.state, JOB_DONE);
  EXPECT_EQ(cached.received, 0);
  EXPECT_EQ(ReadFile(again), body);
}
