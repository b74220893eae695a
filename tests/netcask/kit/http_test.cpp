// HTTP and HTTPS through the kit against nginx, lighttpd and the fault
// server: phases, headers, body bytes, the order of callbacks, the mapping
// of failures to protocol codes, methods, and the stream's failures.
#include "kit_test_host.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdlib>

namespace {

// Fetches from test servers over HTTP and HTTPS and checks both the returned code and the trail
// that the callbacks left in a TestRequest. The fixture starts a host for each test, and Url
// builds the loopback addresses. HostFetch takes a request from open to its end, while tests about
// aborting, releasing or concurrency call HostOpen and step the shared scheduler themselves. An
// HTTP status that counts as a failure comes back negated, such as -404, beside the kit's own
// KIT_ERR codes. A refused open is reported by its return value alone, without a completion
// callback.
class KitHttp : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(HostStart(&host), 1); }
  void TearDown() override { HostStop(&host); }
  std::string Url(int port, const std::string& path, const char* scheme = "http") {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + path;
  }
  TestHost host;
};

TEST_F(KitHttp, GetDeliversPhasesHeadersAndBodyInOrder) {
  REQUIRE_SERVER(kHttpPort);
  TestRequest req;
  req.localFile = "x";
  ASSERT_EQ(HostFetch(&host, {"GET", Url(kHttpPort, "/files/hello.txt")}, &req), KIT_OK);
  EXPECT_EQ(req.body, "hello from nginx\n");
  // 16 characters of text plus the newline; the progress counts below must reach the same number.
  EXPECT_EQ(req.contentLength, "17");
  EXPECT_EQ(KitParseHttpDate(req.lastModified.c_str()), 1577934245);  // 2020-01-02 03:04:05 UTC
  // Phases by their four-character prefixes, in order.
  std::vector<std::string> prefixes;
  for (const auto& s : req.statuses) prefixes.push_back(s.substr(0, 4));
  std::vector<std::string> expected = {"Reso", "Open", "Send", "Rece", "Fini"};
  EXPECT_EQ(prefixes, expected);
  // The headers arrive before the stream is opened, and the stream is closed before completion is
  // reported, so a host may use the finished file as soon as it hears of completion. The short
  // body fits in one write.
  std::vector<std::string> events = {"headers", "open", "start", "write", "close", "complete"};
  EXPECT_EQ(req.events, events);
  EXPECT_EQ(req.closeStatus, KIT_OK);
  EXPECT_EQ(req.lastCounts.received, 17);
  EXPECT_EQ(req.lastCounts.total, 17);
  EXPECT_EQ(KitSchedulerStep(), 0) << "the kit is idle after the transfer";
}

// A kept connection needs no new lookup or connect, yet the host must still be shown the same five
// phases. The request record is new in each round, so the statuses of one fetch don't add to those
// of the next.
TEST_F(KitHttp, ReusedConnectionStillReportsEveryPhase) {
  REQUIRE_SERVER(kHttpPort);
  std::vector<std::string> expected = {"Reso", "Open", "Send", "Rece", "Fini"};
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    TestRequest req;
    req.localFile = "x";
    ASSERT_EQ(HostFetch(&host, {"GET", Url(kHttpPort, "/files/hello.txt")}, &req), KIT_OK);
    std::vector<std::string> prefixes;
    for (const auto& st : req.statuses) prefixes.push_back(st.substr(0, 4));
    EXPECT_EQ(prefixes, expected);
  }
}

TEST_F(KitHttp, LargeBodyArrivesIntactThroughPoolBuffers) {
  REQUIRE_SERVER(kHttpPort);
  TestRequest req;
  req.localFile = "x";
  ASSERT_EQ(HostFetch(&host, {"GET", Url(kHttpPort, "/files/1m.bin")}, &req), KIT_OK);
  std::string expected = ReadFileText(Servers().dir + "/www/files/1m.bin");
  // The reference file's size is asserted first, so that a missing or empty file can't be taken
  // for a match.
  ASSERT_EQ(expected.size(), 1048576u);
  // Compared inside EXPECT_TRUE so that a mismatch does not print both megabyte strings.
  EXPECT_TRUE(req.body == expected);
  EXPECT_EQ(req.lastCounts.received, 1048576);
}

// A length of 0 must still give one open and one close, so that the host ends up with an empty
// file instead of none.
TEST_F(KitHttp, EmptyBodyStillOpensAndClosesTheStream) {
  REQUIRE_SERVER(kHttpPort);
  TestRequest req;
  req.localFile = "x";
  ASSERT_EQ(HostFetch(&host, {"GET", Url(kHttpPort, "/files/empty.txt")}, &req), KIT_OK);
  EXPECT_EQ(req.contentLength, "0");
  EXPECT_EQ(req.streamOpened, 1);
  EXPECT_EQ(req.streamClosed, 1);
  EXPECT_EQ(req.body, "");
}

// One row of the failure table: where to send a GET and the code it must end with. The code is
// either a KIT_ERR value or a negated HTTP status. The name becomes part of the test's name, so it
// must be unique and made of letters, digits and underscores.
struct FailureCase {
  const char* name;
  int port;
  const char* scheme;
  const char* path;
  int32_t code;
};

// GoogleTest finds this by argument type when it prints a parameter, so it must stay in the
// namespace of FailureCase. Without it the struct would be shown as raw bytes. The first row
// prints as "http 1/".
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.scheme << " " << c.port << c.path; }

// KitHttp already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class KitHttpFailures : public KitHttp, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(KitHttpFailures, EndWithTheProtocolCode) {
  const FailureCase& c = GetParam();
  // Port 1 stands for a place where nothing listens, so no server can be required there.
  if (c.port != 1) {
    REQUIRE_SERVER(c.port);
  }
  TestRequest req;
  req.localFile = "x";
  EXPECT_EQ(HostFetch(&host, {"GET", Url(c.port, c.path, c.scheme)}, &req), c.code);
  EXPECT_EQ(req.completed, 1);
  EXPECT_EQ(req.streamOpened, req.streamClosed) << "an opened stream is always closed";
  // Some failures come before a stream exists and others in the middle of the body. When one was
  // opened, its close must carry the same code as the request.
  if (req.streamClosed) {
    EXPECT_EQ(req.closeStatus, c.code);
  }
  // Failures never reach the host's headers callback with an error page.
  if (c.code <= -300) {
    EXPECT_EQ(req.headersCalls, 0);
  }
}

// The lambda turns each row's name into the test's suffix, as in
// Table/KitHttpFailures.EndWithTheProtocolCode/MissingFile, so a single row can be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P(
    Table, KitHttpFailures,
    ::testing::Values(
        FailureCase{"NothingListening", 1, "http", "/", KIT_ERR_CONNECT},
        FailureCase{"MissingFile", kHttpPort, "http", "/files/missing.txt", -404},
        FailureCase{"BasicWithoutCredentials", kHttpPort, "http", "/basic/secret.txt", -401},
        FailureCase{"DigestWithoutCredentials", kLighttpdPort, "http", "/digest/secret.txt", -401},
        FailureCase{"UntrustedCertificate", kHttpsBadPort, "https", "/files/hello.txt", KIT_ERR_CONNECT},
        FailureCase{"CutMidBody", kFaultPort, "http", "/cut", KIT_ERR_LOST},
        FailureCase{"NotHttp", kFaultPort, "http", "/bad-status", KIT_ERR_BAD_STATUS},
        FailureCase{"StatusOutOfRange", kFaultPort, "http", "/status/999", KIT_ERR_BAD_STATUS},
        FailureCase{"HeaderLineWithoutColon", kFaultPort, "http", "/bad-header-line", KIT_ERR_BAD_STATUS},
        FailureCase{"LengthNotANumber", kFaultPort, "http", "/bad-length", KIT_ERR_BAD_STATUS},
        FailureCase{"NegativeLength", kFaultPort, "http", "/negative-length", KIT_ERR_BAD_STATUS},
        FailureCase{"HeaderTooLarge", kFaultPort, "http", "/huge-header", KIT_ERR_BAD_STATUS},
        FailureCase{"ServerError", kFaultPort, "http", "/status/503", -503},
        FailureCase{"ProxyAuthorisation", kFaultPort, "http", "/status/407", -407}),
    [](const ::testing::TestParamInfo<FailureCase>& i) { return std::string(i.param.name); });

// Goes through the sources of trust one after another: the option, then the environment, then
// neither. The order matters, as each step first clears the source used before it.
TEST_F(KitHttp, HttpsWithTheTrustedTestCa) {
  REQUIRE_SERVER(kHttpsPort);
  const ConfigTable* c = HostConfig(&host, MODULE_PROTOCOL, "https");
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->set("https_ca_file", Servers().caFile.c_str()), KIT_OK);
  TestRequest req;
  req.localFile = "x";
  EXPECT_EQ(HostFetch(&host, {"GET", Url(kHttpsPort, "/files/hello.txt", "https")}, &req), KIT_OK);
  EXPECT_EQ(req.body, "hello from nginx\n");
  // The CA file may also come from SSL_CERT_FILE, as for OpenSSL programs.
  ASSERT_EQ(c->set("https_ca_file", ""), KIT_OK);
  // The environment belongs to the whole process, so the variable is removed right after the
  // fetch. Otherwise the next request, which must be refused, would still find the CA.
  setenv("SSL_CERT_FILE", Servers().caFile.c_str(), 1);
  TestRequest viaEnv;
  viaEnv.localFile = "x";
  EXPECT_EQ(HostFetch(&host, {"GET", Url(kHttpsPort, "/files/hello.txt", "https")}, &viaEnv), KIT_OK);
  unsetenv("SSL_CERT_FILE");
  TestRequest untrusted;
  untrusted.localFile = "x";
  EXPECT_EQ(HostFetch(&host, {"GET", Url(kHttpsPort, "/files/hello.txt", "https")}, &untrusted),
            KIT_ERR_CONNECT)
      << "without the test CA the system store does not trust the server";
  ASSERT_EQ(c->set("https_ca_file", Servers().caFile.c_str()), KIT_OK);
  // Trusting the test CA does not make the self-signed server acceptable.
  TestRequest bad;
  bad.localFile = "x";
  EXPECT_EQ(HostFetch(&host, {"GET", Url(kHttpsBadPort, "/files/hello.txt", "https")}, &bad),
            KIT_ERR_CONNECT);
}

TEST_F(KitHttp, DefaultHeadersReachTheServerAndBrokenHeadersAreDropped) {
  REQUIRE_SERVER(kHttpPort);
  TestRequest req;
  req.localFile = "x";
  RequestSpec spec{"GET", Url(kHttpPort, "/echo-headers")};
  // The value has a line break inside, which would start a second header on the wire. The header
  // is dropped whole, not shortened to "Bearer a", so the server echoes an empty auth. The agent
  // and accept values are there although the request named neither.
  spec.headers = {{"Authorization", "Bearer a\r\nX-Injected: 1"}};
  EXPECT_EQ(HostFetch(&host, spec, &req), KIT_OK);
  EXPECT_EQ(req.body, "ua=KorvexLink accept=*/* auth=\n");
}

TEST_F(KitHttp, EnvironmentProxyIsNeverUsed) {
  REQUIRE_SERVER(kHttpPort);
  // Nothing listens on port 1, so a request that obeyed either variable would fail to connect.
  setenv("http_proxy", "http://127.0.0.1:1", 1);
  setenv("HTTP_PROXY", "http://127.0.0.1:1", 1);
  TestRequest req;
  req.localFile = "x";
  // The result is kept so that the variables are gone again before anything is checked.
  int32_t r = HostFetch(&host, {"GET", Url(kHttpPort, "/files/hello.txt")}, &req);
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  EXPECT_EQ(r, KIT_OK);
}

// Pairs a protocol module with a URL it fetches. The prefix starts the option names, so "ftp"
// gives ftp_proxy_host and ftp_proxy_port.
struct ProxyCase {
  const char* module;
  const char* prefix;
  std::string url;
};

TEST_F(KitHttp, ProxyOptionsRouteRequestsOfTheirModule) {
  // A proxy that is not there makes the request fail: the option is used.
  const ProxyCase cases[] = {
      {"http", "http", Url(kHttpPort, "/files/hello.txt")},
      {"ftp", "ftp", "ftp://127.0.0.1:" + std::to_string(kFtpPort) + "/pub/hello.txt"},
      {"gopher", "gopher", "gopher://127.0.0.1:" + std::to_string(kGopherPort) + "/0/hello.txt"},
  };
  for (const ProxyCase& c : cases) {
    SCOPED_TRACE(c.module);
    const ConfigTable* t = HostConfig(&host, MODULE_PROTOCOL, c.module);
    ASSERT_NE(t, nullptr);
    std::string prefix = c.prefix;
    ASSERT_EQ(t->set((prefix + "_proxy_host").c_str(), "127.0.0.1"), KIT_OK);
    ASSERT_EQ(t->set((prefix + "_proxy_port").c_str(), "1"), KIT_OK);
    TestRequest req;
    req.localFile = "x";
    EXPECT_EQ(HostFetch(&host, {"GET", c.url}, &req), KIT_ERR_CONNECT);
  }
  // Hosts in the overrides are reached directly.
  REQUIRE_SERVER(kHttpPort);
  // The dead proxy from the loop is still set for http, so this fetch can succeed only by going
  // around it.
  HostConfig(&host, MODULE_PROTOCOL, "http")->set("http_proxy_overrides", "127.0.0.1");
  TestRequest direct;
  direct.localFile = "x";
  EXPECT_EQ(HostFetch(&host, {"GET", Url(kHttpPort, "/files/hello.txt")}, &direct), KIT_OK);
}

TEST_F(KitHttp, HeadFetchesHeadersOnlyAndNeedsNoStream) {
  REQUIRE_SERVER(kHttpPort);
  TestRequest req;  // no local file: the sink refuses a stream
  EXPECT_EQ(HostFetch(&host, {"HEAD", Url(kHttpPort, "/files/hello.txt")}, &req), KIT_OK);
  EXPECT_EQ(req.contentLength, "17");
  EXPECT_EQ(KitParseHttpDate(req.lastModified.c_str()), 1577934245);
  EXPECT_EQ(req.streamOpened, 0);
  EXPECT_EQ(req.body, "");
}

TEST_F(KitHttp, GetWithoutALocalStreamFails) {
  REQUIRE_SERVER(kHttpPort);
  TestRequest req;  // the sink refuses: the body has nowhere to go
  // The same request without a local file as the HEAD above, but a GET has a body to store, so the
  // refused stream fails the whole transfer.
  EXPECT_EQ(HostFetch(&host, {"GET", Url(kHttpPort, "/files/hello.txt")}, &req), KIT_ERR_STREAM);
}

// Each step relies on what the one before left on the server: the file is stored, read back,
// deleted and then found missing. The DELETE also removes the uploaded copy, so only the local
// source is left to clean up.
TEST_F(KitHttp, PutThenGetThenDeleteOnTheDavServer) {
  REQUIRE_SERVER(kHttpPort);
  std::string dir = MakeTempDir();
  std::string src = dir + "/up.txt";
  FILE* f = fopen(src.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("uploaded through the kit\n", f);
  fclose(f);
  // The process ID keeps runs that share the server apart.
  std::string path = "/dav/kit-" + std::to_string(getpid()) + ".txt";
  TestRequest put;
  put.localFile = src;
  RequestSpec spec{"PUT", Url(kHttpPort, path)};
  spec.uploadFile = src;
  EXPECT_EQ(HostFetch(&host, spec, &put), KIT_OK);
  // Read from the server's directory, so the upload is proved without relying on the kit's own
  // GET.
  EXPECT_EQ(ReadFileText(Servers().dir + "/www" + path), "uploaded through the kit\n");

  TestRequest get;
  get.localFile = "x";
  EXPECT_EQ(HostFetch(&host, {"GET", Url(kHttpPort, path)}, &get), KIT_OK);
  EXPECT_EQ(get.body, "uploaded through the kit\n");

  TestRequest del;
  // This request has no local file, and its success shows that a DELETE needs no stream.
  EXPECT_EQ(HostFetch(&host, {"DELETE", Url(kHttpPort, path)}, &del), KIT_OK);
  TestRequest gone;
  gone.localFile = "x";
  EXPECT_EQ(HostFetch(&host, {"GET", Url(kHttpPort, path)}, &gone), -404);
  unlink(src.c_str());
  rmdir(dir.c_str());
}

TEST_F(KitHttp, PutWithoutABodyIsRefusedAtOpen) {
  TestRequest req;
  // No server is required, as the missing upload file is noticed before anything is sent. The
  // caller learns of it from the return value, and completion must not be reported as well.
  EXPECT_EQ(HostOpen(&host, {"PUT", Url(kHttpPort, "/dav/none.txt")}, &req), KIT_ERR_MISSING);
  EXPECT_EQ(req.completed, 0);
}

TEST_F(KitHttp, UnknownMethodIsRefusedAtOpen) {
  TestRequest req;
  EXPECT_EQ(HostOpen(&host, {"POST", Url(kHttpPort, "/files/hello.txt")}, &req), KIT_ERR_GENERAL);
  TestRequest injected;
  // A method with line breaks would write request lines of its own, so it must not be accepted.
  // Which error it gives is left open.
  EXPECT_NE(HostOpen(&host, {"GET / HTTP/1.0\r\nX:", Url(kHttpPort, "/")}, &injected), KIT_OK);
}

TEST_F(KitHttp, RefusedHeadersStopTheTransferBeforeTheBody) {
  REQUIRE_SERVER(kHttpPort);
  TestRequest req;
  req.localFile = "x";
  // Makes the headers callback turn the response down. The file is a megabyte, so a transfer that
  // went on regardless would show up as an opened stream or a body.
  req.refuseHeaders = 1;
  EXPECT_EQ(HostFetch(&host, {"GET", Url(kHttpPort, "/files/1m.bin")}, &req), KIT_ERR_HEADERS);
  EXPECT_EQ(req.headersCalls, 1);
  EXPECT_EQ(req.streamOpened, 0);
  EXPECT_EQ(req.body, "");
}

TEST_F(KitHttp, FailingWriteEndsTheTransferAsAStreamFailure) {
  REQUIRE_SERVER(kHttpPort);
  TestRequest req;
  req.localFile = "x";
  // The sink accepts at most 10000 bytes and then fails, well inside the megabyte. The transfer
  // must stop there, and the stream must still be closed exactly once, with the stream error as
  // its status.
  req.failWriteAfter = 10000;
  EXPECT_EQ(HostFetch(&host, {"GET", Url(kHttpPort, "/files/1m.bin")}, &req), KIT_ERR_STREAM);
  EXPECT_EQ(req.streamClosed, 1);
  EXPECT_EQ(req.closeStatus, KIT_ERR_STREAM);
  EXPECT_LE(req.body.size(), 10000u);
}

// With no pool buffers to spare, every buffer is made for the write and freed
// when the sink gives it back; a failing write must not give it back twice.
TEST_F(KitHttp, FailingWriteOfAnOnDemandBufferReleasesItOnce) {
  REQUIRE_SERVER(kHttpPort);
  // The fixture has already started the host, so it is stopped and started again with the new pool
  // size in place. TearDown then stops this second start.
  HostStop(&host);
  host.poolBuffers = 0;
  ASSERT_EQ(HostStart(&host), 1);
  TestRequest req;
  req.localFile = "x";
  req.failWriteAfter = 10000;
  EXPECT_EQ(HostFetch(&host, {"GET", Url(kHttpPort, "/files/1m.bin")}, &req), KIT_ERR_STREAM);
  EXPECT_EQ(req.closeStatus, KIT_ERR_STREAM);
  EXPECT_LE(req.body.size(), 10000u);
}

TEST_F(KitHttp, RangeAndConditionalHeadersPassThrough) {
  REQUIRE_SERVER(kLighttpdPort);
  TestRequest range;
  range.localFile = "x";
  RequestSpec spec{"GET", Url(kLighttpdPort, "/files/range.txt")};
  // Byte ranges include both ends, so 0-9 asks for ten bytes. The partial answer counts as
  // success.
  spec.headers = {{"Range", "bytes=0-9"}};
  EXPECT_EQ(HostFetch(&host, spec, &range), KIT_OK);
  EXPECT_EQ(range.body, "0123456789");

  TestRequest cond;
  cond.localFile = "x";
  RequestSpec c{"GET", Url(kLighttpdPort, "/files/range.txt")};
  // A date far ahead makes the file count as unchanged, so the server answers 304. That reaches
  // the host as the failure -304, and no stream is opened that could replace the host's copy.
  c.headers = {{"If-Modified-Since", "Fri, 01 Jan 2100 00:00:00 GMT"}};
  EXPECT_EQ(HostFetch(&host, c, &cond), -304);
  EXPECT_EQ(cond.streamOpened, 0);
}

TEST_F(KitHttp, AbortEndsTheTransferOnTheNextStepNotInsideTheCall) {
  REQUIRE_SERVER(kFaultPort);
  TestRequest req;
  req.localFile = "x";
  ASSERT_EQ(HostOpen(&host, {"GET", Url(kFaultPort, "/stall")}, &req), KIT_OK);
  // Run until the first bytes of the stalled body have been written.
  for (int i = 0; i < 400 && req.body.empty(); i++) {
    KitSchedulerStep();
    KitSchedulerWait(10);
  }
  ASSERT_EQ(req.body, "0123456789");
  EXPECT_EQ(req.table->bytesReceived(req.handle), 10);
  EXPECT_EQ(req.table->responseCode(req.handle), 200);
  EXPECT_EQ(req.table->isRunning(req.handle), 1);
  // Starts at a value other than 0, so that the check at the end shows it was really written.
  int32_t scratch = 7;
  EXPECT_EQ(req.table->abort(req.handle, &scratch), KIT_OK);
  // A host may call abort from its own code without being called back in the middle of it. The
  // next step closes the stream and reports completion, and the step after that finds nothing left
  // to do.
  EXPECT_EQ(req.completed, 0) << "abort reports nothing by itself";
  EXPECT_EQ(KitSchedulerStep(), 1);
  EXPECT_EQ(req.completed, 1);
  EXPECT_EQ(req.completeStatus, KIT_ERR_ABORTED);
  EXPECT_EQ(req.closeStatus, KIT_ERR_ABORTED);
  EXPECT_EQ(scratch, 0);
  EXPECT_EQ(KitSchedulerStep(), 0);
}

TEST_F(KitHttp, ReleaseOfARunningTransferClosesItsStreamWithoutCompletion) {
  REQUIRE_SERVER(kFaultPort);
  TestRequest req;
  req.localFile = "x";
  ASSERT_EQ(HostOpen(&host, {"GET", Url(kFaultPort, "/stall")}, &req), KIT_OK);
  for (int i = 0; i < 400 && req.body.empty(); i++) {
    KitSchedulerStep();
    KitSchedulerWait(10);
  }
  ASSERT_EQ(req.streamOpened, 1);
  // Unlike abort, release acts at once: the stream is closed inside the call, and completion is
  // never reported, neither then nor by a later step.
  EXPECT_EQ(req.table->release(req.handle), KIT_OK);
  // Records that the handle has been given back, since the release was made directly on the table.
  req.released = 1;
  EXPECT_EQ(req.streamClosed, 1);
  EXPECT_EQ(req.completed, 0);
  EXPECT_EQ(KitSchedulerStep(), 0);
  // A released handle is not ours any more.
  int32_t scratch = 0;
  // The table can still be called, but it no longer knows the handle and refuses it.
  EXPECT_EQ(req.table->abort(req.handle, &scratch), KIT_ERR_MISSING);
}

TEST_F(KitHttp, AbortWhileWaitingForHeadersOpensNoStream) {
  REQUIRE_SERVER(kFaultPort);
  TestRequest req;
  req.localFile = "x";
  ASSERT_EQ(HostOpen(&host, {"GET", Url(kFaultPort, "/stall-headers")}, &req), KIT_OK);
  // Run until the request has gone out; the server then says nothing.
  for (int i = 0; i < 400 && req.statuses.size() < 3; i++) {
    KitSchedulerStep();
    KitSchedulerWait(10);
  }
  ASSERT_GE(req.statuses.size(), 3u);
  EXPECT_EQ(req.statuses[2], "Sending request");
  EXPECT_EQ(req.table->isRunning(req.handle), 1);
  int32_t scratch = 0;
  EXPECT_EQ(req.table->abort(req.handle, &scratch), KIT_OK);
  // Nothing more comes from the server, so the completion must be brought about by the abort
  // itself, within the time given.
  ASSERT_EQ(HostRunUntilComplete(&host, &req, 2000), 1);
  EXPECT_EQ(req.completeStatus, KIT_ERR_ABORTED);
  EXPECT_EQ(req.headersCalls, 0);
  EXPECT_EQ(req.streamOpened, 0);
}

// The extra bytes are no error: the stated length of 10 ends the body, and whatever the server
// sends after it is not stored.
TEST_F(KitHttp, BodyLongerThanContentLengthIsCutAtTheLength) {
  REQUIRE_SERVER(kFaultPort);
  TestRequest req;
  req.localFile = "x";
  EXPECT_EQ(HostFetch(&host, {"GET", Url(kFaultPort, "/long-length")}, &req), KIT_OK);
  EXPECT_EQ(req.body, std::string(10, 'x'));
}

TEST_F(KitHttp, RedirectsAreFollowedOverHttpOnly) {
  REQUIRE_SERVER(kFaultPort);
  TestRequest req;
  req.localFile = "x";
  EXPECT_EQ(HostFetch(&host, {"GET", Url(kFaultPort, "/redirect-local")}, &req), KIT_OK);
  EXPECT_EQ(req.body, "hello") << "the redirect's own body is not stored";
  // Two responses came in, but the host hears only of the last one, so it never sees the
  // redirect's length or type.
  EXPECT_EQ(req.headersCalls, 1);
  EXPECT_EQ(req.contentLength, "5") << "the headers are the final response's";
  // A redirect to a local file is not followed.
  TestRequest file;
  file.localFile = "x";
  // The redirect is reported as a bad status, and nothing of the local file may reach the body.
  EXPECT_EQ(HostFetch(&host, {"GET", Url(kFaultPort, "/redirect-file")}, &file), KIT_ERR_BAD_STATUS);
  EXPECT_EQ(file.body, "");
}

TEST_F(KitHttp, TwoTransfersAtOnceBothComplete) {
  REQUIRE_SERVER(kHttpPort);
  TestRequest a, b;
  a.localFile = b.localFile = "x";
  ASSERT_EQ(HostOpen(&host, {"GET", Url(kHttpPort, "/files/1m.bin")}, &a), KIT_OK);
  ASSERT_EQ(HostOpen(&host, {"GET", Url(kHttpPort, "/files/hello.txt")}, &b), KIT_OK);
  // Both transfers count as active from open on, before the scheduler has run.
  EXPECT_EQ(KitSchedulerActiveCount(), 2);
  ASSERT_EQ(HostRunUntilComplete(&host, &a), 1);
  // The short transfer may well finish while the long one is still being waited for, so this call
  // must also work for a request that is already complete.
  ASSERT_EQ(HostRunUntilComplete(&host, &b), 1);
  EXPECT_EQ(a.completeStatus, KIT_OK);
  EXPECT_EQ(b.completeStatus, KIT_OK);
  EXPECT_EQ(a.body.size(), 1048576u);
  EXPECT_EQ(b.body, "hello from nginx\n");
}

TEST_F(KitHttp, FiftyTransfersAtOnceAllComplete) {
  REQUIRE_SERVER(kHttpPort);
  // Sized before the first open, because the host is given the addresses of the elements and they
  // must not move.
  std::vector<TestRequest> reqs(50);
  for (size_t i = 0; i < reqs.size(); i++) {
    reqs[i].localFile = "x";
    // Even entries fetch the megabyte and odd ones the 17 bytes, 25 of each, so short and long
    // transfers overlap. The size check below uses the same rule, which reveals bodies delivered
    // to the wrong request.
    const char* path = i % 2 ? "/files/hello.txt" : "/files/1m.bin";
    ASSERT_EQ(HostOpen(&host, {"GET", Url(kHttpPort, path)}, &reqs[i]), KIT_OK);
  }
  EXPECT_EQ(KitSchedulerActiveCount(), 50);
  for (auto& r : reqs) ASSERT_EQ(HostRunUntilComplete(&host, &r, 20000), 1);
  for (size_t i = 0; i < reqs.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reqs[i].completeStatus, KIT_OK);
    EXPECT_EQ(reqs[i].body.size(), i % 2 ? 17u : 1048576u);
  }
  // A finished transfer must leave the scheduler, or the count would grow with each request.
  EXPECT_EQ(KitSchedulerActiveCount(), 0);
}

TEST_F(KitHttp, LastModifiedFromTheFaultServerAndNoLengthBodies) {
  REQUIRE_SERVER(kFaultPort);
  TestRequest req;
  req.localFile = "x";
  // The number in the path is the modification time in seconds since 1970, which the header must
  // turn back into after parsing.
  EXPECT_EQ(HostFetch(&host, {"GET", Url(kFaultPort, "/lastmod/1600000000")}, &req), KIT_OK);
  EXPECT_EQ(KitParseHttpDate(req.lastModified.c_str()), 1600000000);
  EXPECT_EQ(req.body, "hello");
  TestRequest nolen;
  nolen.localFile = "x";
  EXPECT_EQ(HostFetch(&host, {"GET", Url(kFaultPort, "/no-length")}, &nolen), KIT_OK);
  // Without a Content-Length header the recorded text stays empty instead of "0", so an unknown
  // length can be told from an empty body. All 5000 bytes must still arrive.
  EXPECT_EQ(nolen.contentLength, "");
  EXPECT_EQ(nolen.body.size(), 5000u);
}

}  // namespace
