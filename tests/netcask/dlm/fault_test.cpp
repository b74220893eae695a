// Transfers against a misbehaving server of our own on loopback: the request
// headers the library sends, impossible statuses, unreadable dates, lost
// connections, stalled transfers and stopping them, and a full disk.
#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/netcask/dlm/netcask_fixture.h"

namespace {

std::string Reply(const std::string& status, const std::string& headers, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

class FaultTest : public NetcaskTest {
 protected:
  FaultServer server;
  std::string big;
  std::string expectedCredentials;  // base64 the /auth path accepts
  std::string redirectTarget;       // where /to-other sends the client

  void SetUp() override {
    NetcaskTest::SetUp();
    big.assign(300 * 1024, 'z');
    server.script = [this](const std::string& path, const std::string& head) -> std::vector<ReplyStep> {
      if (path == "/auth") {
        if (HeaderValue(head, "Authorization") == "Basic " + expectedCredentials)
          return {{Reply("200 OK", "", "welcome"), 0}};
        return {{Reply("401 Unauthorized", "WWW-Authenticate: Basic realm=\"netcask\"\r\n", "no"), 0}};
      }
      if (path == "/plain") return {{Reply("200 OK", "", "plain body"), 0}};
      if (path == "/to-other")
        return {{Reply("302 Found", "Location: " + redirectTarget + "\r\n", "moved"), 0}};
      if (path == "/unavailable") return {{Reply("503 Service Unavailable", "", "error page"), 0}};
      if (path == "/loop") return {{Reply("302 Found", "Location: /loop\r\n", "again"), 0}};
      if (path == "/silent") return {{"", 8000}};
      if (path == "/dated")
        return {{Reply("200 OK", "Last-Modified: Tue, 14 Nov 2023 22:13:20 GMT\r\n", "new body"), 0}};
      if (path == "/status999") return {{Reply("999 Whatever", "", "odd"), 0}};
      if (path == "/badlm") return {{Reply("200 OK", "Last-Modified: not a date at all\r\n", "body"), 0}};
      if (path == "/lm1960")
        return {{Reply("200 OK", "Last-Modified: Fri, 01 Jan 1960 00:00:00 GMT\r\n", "body"), 0}};
      if (path == "/lm1970")
        return {{Reply("200 OK", "Last-Modified: Thu, 01 Jan 1970 00:00:00 GMT\r\n", "body"), 0}};
      if (path == "/lm2040")
        return {{Reply("200 OK", "Last-Modified: Sun, 01 Jan 2040 00:00:00 GMT\r\n", "body"), 0}};
      if (path == "/slow-headers")  // the size comes in a later header line than the first one
        return {{"HTTP/1.1 200 OK\r\nX-First: 1\r\n", 0},
                {"", 600},
                {"Content-Length: 100000\r\n\r\n" + std::string(500, 's'), 0},
                {"", 8000}};
      if (path == "/big") return {{Reply("200 OK", "", big), 0}};
      if (path == "/medium") return {{Reply("200 OK", "", big.substr(0, 100 * 1024)), 0}};
      if (path == "/cut")
        return {{"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'c'), 0}};
      if (path == "/stall")  // headers and a first part, then nothing for a long time
        return {{"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(500, 's'), 0}, {"", 8000}};
      if (path == "/long-error-page")  // a refusal whose page is long and then stalls
        return {
            {"HTTP/1.1 404 Not Found\r\nContent-Length: 10000000\r\n\r\n" + std::string(200 * 1024, 'e'), 0},
            {"", 15000}};
      if (path == "/slow")  // the whole reply after a pause
        return {{"", 1500}, {Reply("200 OK", "", "slow but complete"), 0}};
      return {{Reply("404 Not Found", "", "none"), 0}};
    };
    ASSERT_TRUE(server.Start());
  }
};

bool Receiving(int32_t s) { return s == JOB_RECEIVING; }

}  // namespace

TEST_F(FaultTest, DefaultHeaders) {
  JobOutcome o = Fetch("GET", server.Url("/plain"), scratch.File("plain.txt"));
  EXPECT_EQ(o.state, JOB_DONE);
  std::vector<std::string> heads = server.Requests();
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(HeaderValue(heads[0], "User-Agent"), "KorvexLink");
  EXPECT_EQ(HeaderValue(heads[0], "Accept"), "*/*");
  EXPECT_EQ(HeaderValue(heads[0], "Authorization"), "");
  EXPECT_EQ(ReadFile(scratch.File("plain.txt")), "plain body");
}

// Credentials of at most 24 characters go out as Basic authorisation with
// the first request; longer ones are not sent at all.
TEST_F(FaultTest, Credentials) {
  struct Case {
    const char* credentials;
    const char* base64;
    int32_t result;
  } cases[] = {
      {"user:secret", "dXNlcjpzZWNyZXQ=", WEBDLM_OK},
      {"abcdefghijk:mnopqrstuvwx", "YWJjZGVmZ2hpams6bW5vcHFyc3R1dnd4", WEBDLM_OK},  // 24 characters
      {"abcdefghijk:mnopqrstuvwxy", "YWJjZGVmZ2hpams6bW5vcHFyc3R1dnd4eQ==", WEBDLM_AUTH_REQUIRED},  // 25
      {nullptr, "dXNlcjpzZWNyZXQ=", WEBDLM_AUTH_REQUIRED},
  };
  for (const Case& c : cases) {
    const char* what = c.credentials ? c.credentials : "none";
    expectedCredentials = c.base64;
    size_t before = server.Requests().size();
    JobOutcome o = Fetch("GET", server.Url("/auth"), scratch.File("auth.txt"), c.credentials);
    EXPECT_EQ(o.result, c.result) << what;
    std::vector<std::string> heads = server.Requests();
    ASSERT_GT(heads.size(), before) << what;
    EXPECT_EQ(HeaderValue(heads[before], "Authorization"),
              c.result == WEBDLM_OK ? "Basic " + std::string(c.base64) : "")
        << what << ": the first request carries the credentials";
    bool sent = false;
    for (size_t i = before; i < heads.size(); i++) sent |= !HeaderValue(heads[i], "Authorization").empty();
    EXPECT_EQ(sent, c.result == WEBDLM_OK) << what;
    if (c.result == WEBDLM_OK) {
      EXPECT_EQ(ReadFile(scratch.File("auth.txt")), "welcome");
    }
  }
}

// A server that answers without a challenge (a public page, a 404) still
// sees the credentials; after a redirect to another host they stay behind.
TEST_F(FaultTest, CredentialsGoWithTheFirstRequestButNotToAnotherHost) {
  FaultServer other;
  other.address = "127.0.0.2";
  other.script = [](const std::string&, const std::string&) -> std::vector<ReplyStep> {
    return {{Reply("200 OK", "", "elsewhere"), 0}};
  };
  ASSERT_TRUE(other.Start());
  redirectTarget = other.Url("/landing");
  const std::string basic = "Basic dXNlcjpzZWNyZXQ=";
  struct Case {
    const char* path;
    int32_t state;
    const char* content;
  } cases[] = {{"/plain", JOB_DONE, "plain body"},
               {"/missing", JOB_FAILED, nullptr},
               {"/to-other", JOB_DONE, "elsewhere"}};
  for (const Case& c : cases) {
    size_t before = server.Requests().size();
    std::string local = scratch.File("creds.txt");
    JobOutcome o = Fetch("GET", server.Url(c.path), local, "user:secret");
    EXPECT_EQ(o.state, c.state) << c.path;
    std::vector<std::string> heads = server.Requests();
    ASSERT_EQ(heads.size(), before + 1) << c.path;
    EXPECT_EQ(HeaderValue(heads[before], "Authorization"), basic) << c.path;
    if (c.content) {
      EXPECT_EQ(ReadFile(local), c.content) << c.path;
    }
  }
  std::vector<std::string> elsewhere = other.Requests();
  ASSERT_EQ(elsewhere.size(), 1u);
  EXPECT_EQ(HeaderValue(elsewhere[0], "Authorization"), "") << "credentials went to another host";
}

// Each failure maps to its result, and the HTTP module reads out why the
// latest transfer failed, with its URL.
TEST_F(FaultTest, FailuresMapToTheirResults) {
  int deadPort = FreeLoopbackPort();
  struct Case {
    const char* what;
    std::string url;
    int32_t result;
    const char* failure;
  } cases[] = {
      {"nothing listening", "http://127.0.0.1:" + std::to_string(deadPort) + "/x", WEBDLM_CONNECT_FAILED,
       "connection refused"},
      {"status outside 1xx..5xx", server.Url("/status999"), WEBDLM_SERVER_REFUSED, "999 Whatever"},
      {"connection lost in the body", server.Url("/cut"), WEBDLM_CONNECT_FAILED, nullptr},
      {"not found", server.Url("/missing"), WEBDLM_ERROR, "404 Not Found"},
      // A refusal's page is read only while it is short, never waited for to its end.
      {"not found, long page", server.Url("/long-error-page"), WEBDLM_ERROR, "404 Not Found"},
      {"service unavailable", server.Url("/unavailable"), WEBDLM_ERROR, "503 Service Unavailable"},
      {"redirect loop", server.Url("/loop"), WEBDLM_ERROR, "too many redirects"},
  };
  for (const Case& c : cases) {
    JobOutcome o = Fetch("GET", c.url, scratch.File("target.txt"));
    EXPECT_EQ(o.state, JOB_FAILED) << c.what;
    EXPECT_EQ(o.result, c.result) << c.what;
    char why[4096] = "";
    EXPECT_EQ(nc.webDlm_getOption(0, "last_failure", why, sizeof why), 0);
    std::string text = why;
    size_t tab = text.find('\t');
    ASSERT_NE(tab, std::string::npos) << c.what << ": " << text;
    EXPECT_EQ(text.substr(tab + 1), c.url) << c.what;
    if (c.failure) {
      EXPECT_EQ(text.substr(0, tab), c.failure) << c.what;
    } else {
      EXPECT_GT(tab, 0u) << c.what;
    }
  }
  // It is read-only, and a success does not replace it.
  EXPECT_EQ(nc.webDlm_setOption(0, "last_failure", "forged\thttp://x/"), 0);
  EXPECT_EQ(Fetch("GET", server.Url("/plain"), scratch.File("ok.txt")).state, JOB_DONE);
  char why[4096] = "";
  nc.webDlm_getOption(0, "last_failure", why, sizeof why);
  EXPECT_EQ(std::string(why), "too many redirects\t" + server.Url("/loop"));
}

// Once the server has answered, a failed GET leaves no local file: neither
// the old content under the name nor the error page. A transfer that never
// got an answer leaves an existing file as it was, and a notAfter refusal
// leaves it untouched.
TEST_F(FaultTest, FailedGetLeavesNoFileOnceTheServerAnswered) {
  int deadPort = FreeLoopbackPort();
  struct Case {
    const char* what;
    std::string url;
    bool stopBeforeReply;
    int32_t notAfter;
    int32_t state;
    bool kept;
  } cases[] = {
      {"404", server.Url("/missing"), false, 0, JOB_FAILED, false},
      {"404 with a long page", server.Url("/long-error-page"), false, 0, JOB_FAILED, false},
      {"401", server.Url("/auth"), false, 0, JOB_FAILED, false},
      {"503", server.Url("/unavailable"), false, 0, JOB_FAILED, false},
      {"redirect loop", server.Url("/loop"), false, 0, JOB_FAILED, false},
      {"status 999", server.Url("/status999"), false, 0, JOB_FAILED, false},
      {"body cut short", server.Url("/cut"), false, 0, JOB_FAILED, false},
      {"nothing listening", "http://127.0.0.1:" + std::to_string(deadPort) + "/x", false, 0, JOB_FAILED,
       true},
      {"stopped before a reply", server.Url("/silent"), true, 0, JOB_FAILED, true},
      {"not modified since notAfter", server.Url("/dated"), false, 0x7fffffff, JOB_DONE, true},
  };
  for (const Case& c : cases) {
    std::string local = scratch.File("target.txt");
    WriteFile(local, "previous content");
    WebDlmJob job = nc.webDlm_urlRequestBegin("GET", c.url.c_str(), local.c_str(), nullptr, 0, c.notAfter);
    ASSERT_NE(job, 0) << c.what;
    if (c.stopBeforeReply) {
      ASSERT_EQ(WaitForState(nc, job, [](int32_t s) { return s >= JOB_SENDING; }), JOB_SENDING) << c.what;
      usleep(100 * 1000);  // the request has reached the silent server
      EXPECT_NE(nc.webDlm_stopBrowser(job), 0);
    }
    JobOutcome o = WaitForJob(nc, job);
    EXPECT_EQ(o.state, c.state) << c.what;
    if (c.kept) {
      EXPECT_EQ(ReadFile(local), "previous content") << c.what;
    } else {
      EXPECT_FALSE(FileExists(local)) << c.what;
    }
  }
}

// A download whose local file is a symlink is refused with the store error
// and never follows it: neither a link to a file elsewhere (a cached file
// replaced by a link) nor a dangling one (which would create its target).
TEST_F(FaultTest, DownloadIntoASymlinkIsRefused) {
  ScratchDir elsewhere;
  std::string precious = elsewhere.File("precious.txt");
  WriteFile(precious, "keep me");
  ASSERT_EQ(chmod(precious.c_str(), 0444), 0);
  struct Case {
    const char* what;
    std::string target;
  } cases[] = {{"link to a read-only file", precious}, {"dangling link", elsewhere.File("created.txt")}};
  for (const Case& c : cases) {
    std::string link = scratch.File("cached.txt");
    unlink(link.c_str());
    ASSERT_EQ(symlink(c.target.c_str(), link.c_str()), 0);
    JobOutcome o = Fetch("GET", server.Url("/plain"), link);
    EXPECT_EQ(o.state, JOB_FAILED) << c.what;
    EXPECT_EQ(o.result, WEBDLM_STORE_FAILED) << c.what;
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0) << c.what;
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.what << ": the link itself stays";
  }
  EXPECT_EQ(ReadFile(precious), "keep me");
  struct stat st;
  ASSERT_EQ(stat(precious.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u) << "the target's mode is not touched";
  EXPECT_FALSE(FileExists(elsewhere.File("created.txt")));
}

// A dangling symlink under the name a new URL would get: the download makes
// no file outside the web files directory, whichever name the cache gives.
TEST_F(FaultTest, DanglingSymlinkInTheWebFilesDirectoryMakesNothingOutside) {
  ScratchDir elsewhere;
  std::string outside = elsewhere.File("planted.txt");
  ASSERT_EQ(symlink(outside.c_str(), scratch.File("plain.txt").c_str()), 0);
  std::string url = server.Url("/plain.txt");
  char local[256] = "";
  nc.weblFile_getLocalFileName(local, url.c_str());
  ASSERT_NE(local[0], '\0');
  JobOutcome o = Fetch("GET", server.Url("/plain"), local);
  EXPECT_FALSE(FileExists(outside)) << "the download followed the link out of the directory";
  if (std::string(local) == scratch.File("plain.txt")) {
    EXPECT_EQ(o.result, WEBDLM_STORE_FAILED);
  } else {
    EXPECT_EQ(o.state, JOB_DONE);
    EXPECT_EQ(std::string(local).rfind(scratch.path + "/", 0), 0u) << local;
    EXPECT_EQ(ReadFile(local), "plain body");
  }
}

// A Last-Modified that cannot be read, or one at or before 1970, counts as
// none: the document is fetched whatever notAfter says. One past 2038
// saturates at the largest 32-bit time.
TEST_F(FaultTest, UnrepresentableLastModifiedIsFetched) {
  constexpr int32_t kMax = 0x7fffffff;
  struct Case {
    const char* path;
    int32_t notAfter;
    bool fetched;
    int32_t lastModified;
  } cases[] = {
      {"/badlm", 0, true, 0},
      {"/badlm", kMax, true, 0},
      {"/lm1960", 0, true, 0},
      {"/lm1960", kMax, true, 0},
      {"/lm1970", 0, true, 0},
      {"/lm2040", 0, true, kMax},
      {"/lm2040", kMax - 1, true, kMax},
      {"/lm2040", kMax, false, kMax},
  };
  for (const Case& c : cases) {
    std::string what = std::string(c.path) + " notAfter " + std::to_string(c.notAfter);
    std::string local = scratch.File("dated.txt");
    WriteFile(local, "old copy");
    JobOutcome o = Fetch("GET", server.Url(c.path), local, nullptr, c.notAfter);
    EXPECT_EQ(o.state, JOB_DONE) << what;
    EXPECT_EQ(o.result, WEBDLM_OK) << what;
    EXPECT_EQ(o.lastModified, c.lastModified) << what;
    EXPECT_EQ(ReadFile(local), c.fetched ? "body" : "old copy") << what;
  }
}

// The receiving phase shows only once the headers are in, so a caller that
// sees it also sees the size the headers announced.
TEST_F(FaultTest, ReceivingIsReportedWithTheSizeKnown) {
  std::string local = scratch.File("slow-headers.txt");
  WebDlmJob job =
      nc.webDlm_urlRequestBegin("GET", server.Url("/slow-headers").c_str(), local.c_str(), nullptr, 0, 0);
  ASSERT_NE(job, 0);
  ASSERT_EQ(WaitForState(nc, job, Receiving), JOB_RECEIVING);
  int32_t received = 0, total = 0, state = 0;
  ASSERT_EQ(nc.webDlm_getUrlProgress(job, &received, &total, &state), WEBDLM_OK);
  EXPECT_EQ(total, 100000);
  EXPECT_NE(nc.webDlm_stopBrowser(job), 0);
  EXPECT_EQ(WaitForJob(nc, job, 5000).state, JOB_FAILED);
}

TEST_F(FaultTest, RunningJobReportsNotFinishedAndCanBeStopped) {
  std::string local = scratch.File("stall.txt");
  WebDlmJob job =
      nc.webDlm_urlRequestBegin("GET", server.Url("/stall").c_str(), local.c_str(), nullptr, 0, 0);
  ASSERT_NE(job, 0);
  ASSERT_EQ(WaitForState(nc, job, Receiving), JOB_RECEIVING);
  EXPECT_EQ(nc.webDlm_getUrlFinish(job), WEBDLM_NOT_FINISHED);
  EXPECT_EQ(nc.webDlm_getUrlFinish(job), WEBDLM_NOT_FINISHED) << "the handle stays valid";
  EXPECT_EQ(nc.webDlm_isBrowserWorking(), 1);
  int32_t received = 0, total = 0, state = 0;
  ASSERT_EQ(nc.webDlm_getUrlProgress(job, &received, &total, &state), WEBDLM_OK);
  EXPECT_EQ(total, 100000);
  EXPECT_GE(received, 0);

  EXPECT_NE(nc.webDlm_stopBrowser(job), 0);
  JobOutcome o = WaitForJob(nc, job, 5000);
  EXPECT_EQ(o.state, JOB_FAILED);
  EXPECT_EQ(o.result, WEBDLM_ERROR) << "an aborted transfer has no code of its own";
  EXPECT_FALSE(FileExists(local));
  EXPECT_EQ(nc.webDlm_isBrowserWorking(), 0);
}

TEST_F(FaultTest, SecondStopOfAnEndedJobAbortsNothing) {
  WebDlmJob first = nc.webDlm_urlRequestBegin("GET", server.Url("/stall").c_str(), scratch.File("a").c_str(),
                                              nullptr, 0, 0);
  WebDlmJob second = nc.webDlm_urlRequestBegin("GET", server.Url("/stall").c_str(), scratch.File("b").c_str(),
                                               nullptr, 0, 0);
  ASSERT_NE(first, 0);
  ASSERT_NE(second, 0);
  ASSERT_EQ(WaitForState(nc, first, Receiving), JOB_RECEIVING);
  ASSERT_EQ(WaitForState(nc, second, Receiving), JOB_RECEIVING);
  EXPECT_NE(nc.webDlm_stopBrowser(first), 0);
  JobOutcome o = WaitForJob(nc, first, 5000);
  EXPECT_EQ(o.state, JOB_FAILED);
  EXPECT_NE(nc.webDlm_stopBrowser(first), 0);
  usleep(200 * 1000);
  int32_t r, t, s = 0;
  ASSERT_EQ(nc.webDlm_getUrlProgress(second, &r, &t, &s), WEBDLM_OK);
  EXPECT_EQ(s, JOB_RECEIVING) << "the other transfer runs on";
  EXPECT_EQ(nc.webDlm_isBrowserWorking(), 1);
  nc.webDlm_stopBrowser(second);
  EXPECT_EQ(WaitForJob(nc, second, 5000).state, JOB_FAILED);
}

TEST_F(FaultTest, StopWithZeroAbortsOnlyTheNewestTransfer) {
  WebDlmJob older = nc.webDlm_urlRequestBegin("GET", server.Url("/slow").c_str(), scratch.File("old").c_str(),
                                              nullptr, 0, 0);
  ASSERT_NE(older, 0);
  WebDlmJob newer = nc.webDlm_urlRequestBegin("GET", server.Url("/stall").c_str(),
                                              scratch.File("new").c_str(), nullptr, 0, 0);
  ASSERT_NE(newer, 0);
  ASSERT_EQ(WaitForState(nc, newer, Receiving), JOB_RECEIVING);
  EXPECT_NE(nc.webDlm_stopBrowser(0), 0);
  JobOutcome n = WaitForJob(nc, newer, 5000);
  JobOutcome o = WaitForJob(nc, older, 5000);
  EXPECT_EQ(n.state, JOB_FAILED);
  EXPECT_EQ(o.state, JOB_DONE);
  EXPECT_EQ(ReadFile(scratch.File("old")), "slow but complete");
}

// Stopping the newest transfer does not hold the browser thread up until the
// older ones have ended: an option call is answered while the older stalled
// transfer still runs.
TEST_F(FaultTest, StopWithZeroLeavesTheBrowserAnswering) {
  WebDlmJob older = nc.webDlm_urlRequestBegin("GET", server.Url("/stall").c_str(),
                                              scratch.File("old").c_str(), nullptr, 0, 0);
  ASSERT_NE(older, 0);
  ASSERT_EQ(WaitForState(nc, older, Receiving), JOB_RECEIVING);
  WebDlmJob newer = nc.webDlm_urlRequestBegin("GET", server.Url("/stall").c_str(),
                                              scratch.File("new").c_str(), nullptr, 0, 0);
  ASSERT_NE(newer, 0);
  ASSERT_EQ(WaitForState(nc, newer, Receiving), JOB_RECEIVING);
  EXPECT_NE(nc.webDlm_stopBrowser(0), 0);
  char buffer[16] = "";
  EXPECT_EQ(nc.webDlm_getOption(0, "http_proxy_port", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "80");
  int32_t r, t, s = 0;
  ASSERT_EQ(nc.webDlm_getUrlProgress(older, &r, &t, &s), WEBDLM_OK);
  EXPECT_EQ(s, JOB_RECEIVING) << "the option call was answered only after the older transfer had ended";
  EXPECT_EQ(WaitForJob(nc, newer, 5000).state, JOB_FAILED);
  nc.webDlm_stopBrowser(older);
  EXPECT_EQ(WaitForJob(nc, older, 5000).state, JOB_FAILED);
}

TEST_F(FaultTest, UnloadWithARunningTransfer) {
  std::string local = scratch.File("stall.txt");
  WebDlmJob job =
      nc.webDlm_urlRequestBegin("GET", server.Url("/stall").c_str(), local.c_str(), nullptr, 0, 0);
  ASSERT_NE(job, 0);
  ASSERT_EQ(WaitForState(nc, job, Receiving), JOB_RECEIVING);
  EXPECT_EQ(nc.webDlm_unload(), 0);
  initialised = false;
  int32_t r, t, s;
  EXPECT_EQ(nc.webDlm_getUrlProgress(job, &r, &t, &s), WEBDLM_ERROR) << "unload releases every job";
  EXPECT_FALSE(FileExists(local));
}

// A full disk: the write falls short, the transfer fails with -51 and the
// partial file is removed.
TEST_F(FaultTest, ShortWriteFailsTheDownload) {
  std::string local = scratch.File("full.bin");
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // Bodies larger and smaller than the stream's write buffer: the failure
  // shows in a write or in the final flush.
  for (const char* path : {"/big", "/medium"}) {
    WriteFile(local, "an older download");
    JobOutcome o = Fetch("GET", server.Url(path), local);
    EXPECT_EQ(o.state, JOB_FAILED) << path;
    EXPECT_EQ(o.result, WEBDLM_STORE_FAILED) << path;
    EXPECT_FALSE(FileExists(local)) << path;
  }
  setrlimit(RLIMIT_FSIZE, &old);
}

TEST_F(FaultTest, FullFileSystemFailsTheDownload) {
  std::string mountPoint = scratch.File("small-fs");
  ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
  if (geteuid() != 0 || mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP()
        << "mounting a small tmpfs needs root and mount rights; the RLIMIT_FSIZE test covers short writes";
  std::string local = mountPoint + "/full.bin";
  for (const char* path : {"/big", "/medium"}) {
    JobOutcome o = Fetch("GET", server.Url(path), local);
    EXPECT_EQ(o.state, JOB_FAILED) << path;
    EXPECT_EQ(o.result, WEBDLM_STORE_FAILED) << path;
    EXPECT_FALSE(FileExists(local)) << path;
  }
  // What fits is stored in full.
  JobOutcome small = Fetch("GET", server.Url("/plain"), local);
  EXPECT_EQ(small.state, JOB_DONE);
  EXPECT_EQ(ReadFile(local), "plain body");
  umount(mountPoint.c_str());
}

TEST_F(FaultTest, LocalFileThatCannotBeCreated) {
  JobOutcome o = Fetch("GET", server.Url("/plain"), scratch.File("no/such/dir/file.txt"));
  EXPECT_EQ(o.state, JOB_FAILED);
  EXPECT_EQ(o.result, WEBDLM_STORE_FAILED);
}

// DELETE and OPTIONS carry what HEAD carries: the default headers, and no
// local file.
TEST_F(FaultTest, DeleteAndOptionsArePreparedLikeHead) {
  int n = 0;
  for (const char* method : {"DELETE", "OPTIONS", "HEAD"}) {
    std::string local = scratch.File(std::string("kept-") + method);
    WriteFile(local, "stays");
    JobOutcome o = Fetch(method, server.Url("/plain"), local);
    EXPECT_EQ(o.state, JOB_DONE) << method;
    EXPECT_EQ(o.result, WEBDLM_OK) << method;
    EXPECT_EQ(ReadFile(local), "stays") << method;
    std::vector<std::string> heads = server.Requests();
    ASSERT_EQ(heads.size(), size_t(++n));
    EXPECT_EQ(heads.back().rfind(std::string(method) + " /plain ", 0), 0u) << heads.back();
    EXPECT_EQ(HeaderValue(heads.back(), "User-Agent"), "KorvexLink") << method;
    EXPECT_EQ(HeaderValue(heads.back(), "Accept"), "*/*") << method;
  }
}

// An HTTP proxy set through the options carries the request (both the proxy
// and the target are loopback addresses).
TEST_F(FaultTest, HttpProxyOptionRoutesTheRequest) {
  ASSERT_EQ(nc.webDlm_setOption(0, "http_proxy_host", "127.0.0.1"), 0);
  ASSERT_EQ(nc.webDlm_setOption(0, "http_proxy_port", std::to_string(server.port).c_str()), 0);
  int deadPort = FreeLoopbackPort();
  std::string target = "http://127.0.0.2:" + std::to_string(deadPort) + "/plain";
  JobOutcome o = Fetch("GET", target, scratch.File("proxied.txt"));
  std::vector<std::string> heads = server.Requests();
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(heads[0].rfind("GET " + target + " ", 0), 0u) << heads[0];
  // The proxy answers 404 for the absolute path it does not know.
  EXPECT_EQ(o.state, JOB_FAILED);
}
