// FTP (passive, anonymous) against pyftpdlib, file URLs, Gopher against
// gophernicus, Finger against efingerd and over the SOCKS proxy (dante).
#include "kit_test_host.h"

#include <gtest/gtest.h>

#include <chrono>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace {

// Runs whole requests through the kit and compares what the callbacks recorded in a TestRequest
// with what the server or the disk is known to hold. The fixture starts a host before each test
// and stops it afterwards. Most tests hand HostFetch a method and URL and check its result. Those
// that need the moment of opening or several requests at once call HostOpen and then drive the
// scheduler themselves. Setting localFile gives the body somewhere to go, so tests that expect no
// stream can leave it empty.
class KitProtocols : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(HostStart(&host), 1); }
  void TearDown() override { HostStop(&host); }
  TestHost host;
};

// The path is appended straight after the port, so it must begin with a slash.
std::string FtpUrl(const std::string& path) { return "ftp://127.0.0.1:" + std::to_string(kFtpPort) + path; }

TEST_F(KitProtocols, FtpAnonymousGetWithSizeAndTime) {
  REQUIRE_SERVER(kFtpPort);
  TestRequest req;
  req.localFile = "x";
  ASSERT_EQ(HostFetch(&host, {"GET", FtpUrl("/pub/hello.txt")}, &req), KIT_OK);
  EXPECT_EQ(req.body, "ftp file contents\n");
  // The length counts the newline: 17 characters of text plus one.
  EXPECT_EQ(req.contentLength, "18");
  EXPECT_EQ(KitParseHttpDate(req.lastModified.c_str()), 1614834367);  // 2021-03-04 05:06:07 UTC
  std::vector<std::string> prefixes;
  // Four characters are enough to tell the phases apart, and the rest of each text may vary.
  // Comparing whole vectors also catches a phase that is missing, repeated or out of order.
  for (const auto& s : req.statuses) prefixes.push_back(s.substr(0, 4));
  std::vector<std::string> expected = {"Reso", "Open", "Send", "Rece", "Fini"};
  EXPECT_EQ(prefixes, expected);
}

TEST_F(KitProtocols, FtpSendsTheEmailAddressAsAnonymousPassword) {
  REQUIRE_SERVER(kFtpPort);
  const ConfigTable* t = HostConfig(&host, MODULE_PROTOCOL, "ftp");
  ASSERT_NE(t, nullptr);
  // The test FTP server logs the password of every anonymous login.
  std::string log = Servers().dir + "/log/ftp-passwords.log";
  // Matches the password as a complete line, so a longer one that merely contains it does not
  // count. The find needs a newline in front, which the first line of the log lacks. The rfind
  // from position 0 covers that line, as it can match only at the very start. The log is read
  // again on each call, so later logins are seen.
  auto sent = [&log](const std::string& password) {
    std::string text = ReadFileText(log);
    return text.find("\n" + password + "\n") != std::string::npos || text.rfind(password + "\n", 0) == 0;
  };
  TestRequest plain;
  plain.localFile = "x";
  EXPECT_EQ(HostFetch(&host, {"GET", FtpUrl("/pub/hello.txt")}, &plain), KIT_OK);
  EXPECT_TRUE(sent("Guestid@")) << "the default address";
  // The process ID makes the address particular to this run, so that a line logged by another run
  // does not normally satisfy the check.
  std::string address = "kit-" + std::to_string(getpid()) + "@example.test";
  ASSERT_EQ(t->set("email_address", address.c_str()), KIT_OK);
  TestRequest req;
  req.localFile = "x";
  EXPECT_EQ(HostFetch(&host, {"GET", FtpUrl("/pub/hello.txt")}, &req), KIT_OK);
  EXPECT_TRUE(sent(address));
}

// Both schemes go through the same checks. The local file is written without a newline, so its
// expected length is exactly 12.
TEST_F(KitProtocols, HeadOverFtpAndFileGivesSizeAndTimeWithoutABody) {
  REQUIRE_SERVER(kFtpPort);
  std::string dir = MakeTempDir();
  std::string path = dir + "/head.txt";
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("twelve bytes", f);
  fclose(f);
  struct {
    std::string url;
    const char* length;
  } cases[] = {{FtpUrl("/pub/hello.txt"), "18"}, {"file://" + path, "12"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    TestRequest req;  // no local file
    EXPECT_EQ(HostFetch(&host, {"HEAD", c.url}, &req), KIT_OK);
    EXPECT_EQ(req.contentLength, c.length);
    // The two files have different times, so only a readable date is asked for: the parser gives 0
    // for text it can't read.
    EXPECT_GT(KitParseHttpDate(req.lastModified.c_str()), 0);
    // With no local file a stream would be refused, so success here also shows that HEAD never
    // needed one.
    EXPECT_EQ(req.streamOpened, 0);
    EXPECT_EQ(req.body, "");
  }
  unlink(path.c_str());
  rmdir(dir.c_str());
}

TEST_F(KitProtocols, FtpMissingFileIsAnUnexpectedReply) {
  REQUIRE_SERVER(kFtpPort);
  TestRequest req;
  req.localFile = "x";
  // The server's refusal comes back as the FTP reply error, and no stream may be opened for a file
  // that does not exist.
  EXPECT_EQ(HostFetch(&host, {"GET", FtpUrl("/pub/missing.txt")}, &req), KIT_ERR_FTP_REPLY);
  EXPECT_EQ(req.streamOpened, 0);
}

TEST_F(KitProtocols, FtpPutStoresTheFile) {
  REQUIRE_SERVER(kFtpPort);
  std::string dir = MakeTempDir();
  std::string src = dir + "/up.txt";
  FILE* f = fopen(src.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("stored over ftp\n", f);
  fclose(f);
  // The process ID keeps runs that share the server from writing to the same name.
  std::string name = "/pub/kit-up-" + std::to_string(getpid()) + ".txt";
  TestRequest req;
  req.localFile = src;
  RequestSpec spec{"PUT", FtpUrl(name)};
  spec.uploadFile = src;
  EXPECT_EQ(HostFetch(&host, spec, &req), KIT_OK);
  // The uploaded file is read from the server's own directory, so the test checks the stored bytes
  // and not just the reported success. For process 42 the path ends in /ftp/pub/kit-up-42.txt.
  std::string stored = Servers().dir + "/ftp" + name;
  EXPECT_EQ(ReadFileText(stored), "stored over ftp\n");
  unlink(stored.c_str());
  unlink(src.c_str());
  // The directory must be empty before rmdir can remove it, hence the unlink first.
  rmdir(dir.c_str());
}

TEST_F(KitProtocols, FileUrlsReadLocalFilesWithSizeAndTime) {
  std::string dir = MakeTempDir();
  std::string path = dir + "/local.txt";
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("local file\n", f);
  fclose(f);
  struct stat st {};
  // The time is taken after fclose has flushed the text, so it is the final one that the request
  // should report.
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  TestRequest req;
  req.localFile = "x";
  ASSERT_EQ(HostFetch(&host, {"GET", "file://" + path}, &req), KIT_OK);
  EXPECT_EQ(req.body, "local file\n");
  EXPECT_EQ(req.contentLength, "11");
  EXPECT_EQ(KitParseHttpDate(req.lastModified.c_str()), static_cast<int64_t>(st.st_mtime));
  TestRequest missing;
  missing.localFile = "x";
  // A missing local file gives the general error, unlike the FTP case, which has a reply code of
  // its own.
  EXPECT_EQ(HostFetch(&host, {"GET", "file://" + dir + "/none.txt"}, &missing), KIT_ERR_GENERAL);
  EXPECT_EQ(missing.streamOpened, 0);
  unlink(path.c_str());
  rmdir(dir.c_str());
}

TEST_F(KitProtocols, SchemeOfAnotherModuleIsRefusedAtOpen) {
  // The ftp module does not fetch http URLs, even when asked directly.
  const ProtocolTable* ftp = static_cast<const ProtocolTable*>(
      HostFindInterface(HostFindModule(&host, MODULE_PROTOCOL, "ftp"), IF_PROTOCOL));
  ASSERT_NE(ftp, nullptr);
  TestRequest req;
  RequestParameter params[1] = {};
  // No callbacks at all: refused as a missing argument before anything starts.
  RequestDescriptor d = {strdup("http://127.0.0.1/"), strdup("GET"), nullptr, nullptr, params, 0, 0, 0};
  // Starts as null so that the check after the refused open can show that no handle was given out.
  ProtocolHandle* h = nullptr;
  EXPECT_EQ(ftp->open(&d, 3, &h), KIT_ERR_MISSING);
  EXPECT_EQ(h, nullptr);
  // The texts are heap copies because open takes them over even when it refuses the request. The
  // cleared pointer tells the caller not to free the URL again.
  EXPECT_EQ(d.url, nullptr) << "the open call took over the texts";
  EXPECT_EQ(ftp->open(nullptr, 3, &h), KIT_ERR_MISSING);
}

TEST_F(KitProtocols, GopherDocumentAndMenu) {
  REQUIRE_SERVER(kGopherPort);
  TestRequest req;
  req.localFile = "x";
  std::string base = "gopher://127.0.0.1:" + std::to_string(kGopherPort);
  // The 0 in the path is the Gopher item type for a text file; the bare slash used further down
  // asks for the root menu instead.
  ASSERT_EQ(HostFetch(&host, {"GET", base + "/0/hello.txt"}, &req), KIT_OK);
  // Gophernicus ends text lines with CR LF.
  EXPECT_EQ(req.body, "gopher text\r\n");
  TestRequest menu;
  menu.localFile = "x";
  ASSERT_EQ(HostFetch(&host, {"GET", base + "/"}, &menu), KIT_OK);
  // A menu line carries a selector, host and port beside its display text, so only the text is
  // searched for.
  EXPECT_NE(menu.body.find("Hello from gopher"), std::string::npos);
}

TEST_F(KitProtocols, FingerQueryReadsUntilTheServerCloses) {
  REQUIRE_SERVER(kFingerPort);
  TestRequest req;
  req.localFile = "x";
  ASSERT_EQ(HostFetch(&host, {"GET", "finger://127.0.0.1:" + std::to_string(kFingerPort) + "/root"}, &req),
            KIT_OK);
  // A Finger answer has no length header, and its text depends on the machine's root account, so
  // only its presence is checked.
  EXPECT_FALSE(req.body.empty());
  std::vector<std::string> prefixes;
  for (const auto& s : req.statuses) prefixes.push_back(s.substr(0, 4));
  std::vector<std::string> expected = {"Reso", "Open", "Send", "Rece", "Fini"};
  EXPECT_EQ(prefixes, expected);
}

// More finger connections in flight than a wait once watched (64): every
// one is waited on and completes with the server's whole answer.
TEST_F(KitProtocols, SeventyFingerQueriesAtOnceAllComplete) {
  REQUIRE_SERVER(kFingerPort);
  constexpr int kQueries = 70;
  // Sized once and never grown: HostOpen receives the address of each element, and a reallocation
  // would move them during the transfers.
  std::vector<TestRequest> reqs(kQueries);
  std::string url = "finger://127.0.0.1:" + std::to_string(kFingerPort) + "/root";
  for (TestRequest& r : reqs) {
    r.localFile = "x";
    ASSERT_EQ(HostOpen(&host, {"GET", url}, &r), KIT_OK);
  }
  auto done = [&] {
    int n = 0;
    for (const TestRequest& r : reqs) n += r.completed;
    return n;
  };
  // The deadline turns a stuck query into a failed count below instead of an endless loop. The
  // steady clock is not affected by changes to the system time.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (done() < kQueries && std::chrono::steady_clock::now() < deadline) {
    KitSchedulerStep();
    EXPECT_EQ(KitSchedulerCheck(), 1);
    // Counting again after the step avoids a wait of up to 50 ms when that step finished the last
    // query.
    if (done() < kQueries) KitSchedulerWait(50);
  }
  ASSERT_EQ(done(), kQueries);
  for (const TestRequest& r : reqs) {
    EXPECT_EQ(r.completeStatus, KIT_OK);
    // All queries ask the same thing, so an answer cut short would differ from the first. The
    // check after the loop rules out that they agree only by being empty.
    EXPECT_EQ(r.body, reqs[0].body);
  }
  EXPECT_FALSE(reqs[0].body.empty());
}

TEST_F(KitProtocols, FingerFailures) {
  TestRequest refused;
  refused.localFile = "x";
  // Nothing listens on port 1: refused at open or on the first step.
  int32_t open = HostOpen(&host, {"GET", "finger://127.0.0.1:1/root"}, &refused);
  if (open == KIT_OK) {
    ASSERT_EQ(HostRunUntilComplete(&host, &refused), 1);
    EXPECT_EQ(refused.completeStatus, KIT_ERR_CONNECT);
  } else {
    EXPECT_EQ(open, KIT_ERR_CONNECT);
  }
  TestRequest bad;
  // 99999 is above 65535, the highest TCP port, so the URL is refused before any connection is
  // tried.
  EXPECT_EQ(HostOpen(&host, {"GET", "finger://127.0.0.1:99999/root"}, &bad), KIT_ERR_SETUP);
  TestRequest ctl;
  // The \n is a real newline inside the user name. Finger ends its query with a line break, so
  // such a name can't be sent as one query.
  EXPECT_EQ(HostOpen(&host, {"GET", "finger://127.0.0.1/ro\not"}, &ctl), KIT_ERR_SETUP);
}

TEST_F(KitProtocols, SocksServerOptionRoutesThroughTheProxy) {
  REQUIRE_SERVER(kSocksPort);
  REQUIRE_SERVER(kHttpPort);
  const ConfigTable* socks = HostConfig(&host, MODULE_TRANSPORT, "socks");
  ASSERT_NE(socks, nullptr);
  ASSERT_EQ(socks->set("socks_server", "127.0.0.1"), KIT_OK);
  ASSERT_EQ(socks->set("socks_port", std::to_string(kSocksPort).c_str()), KIT_OK);
  // The chain is built after the options are set: with a SOCKS server named it is two deep,
  // without one it is one deep.
  ASSERT_EQ(HostBuildChain(&host), 1);
  EXPECT_EQ(KitChainDepth(host.chain), 2);
  std::string log = Servers().dir + "/log/sockd.log";
  // Counts the "pass(" entries, moving one character past each hit to find the next.
  auto passes = [&log] {
    std::string text = ReadFileText(log);
    size_t n = 0;
    for (size_t at = text.find("pass("); at != std::string::npos; at = text.find("pass(", at + 1)) n++;
    return n;
  };
  // The log may already hold entries, so only the growth matters: from 7, two requests must bring
  // it to at least 9.
  size_t before = passes();
  TestRequest req;
  req.localFile = "x";
  EXPECT_EQ(
      HostFetch(&host, {"GET", "http://127.0.0.1:" + std::to_string(kHttpPort) + "/files/hello.txt"}, &req),
      KIT_OK);
  EXPECT_EQ(req.body, "hello from nginx\n");
  // Finger speaks SOCKS5 itself.
  TestRequest finger;
  finger.localFile = "x";
  if (PortAnswers(kFingerPort)) {
    EXPECT_EQ(
        HostFetch(&host, {"GET", "finger://127.0.0.1:" + std::to_string(kFingerPort) + "/root"}, &finger),
        KIT_OK);
    EXPECT_FALSE(finger.body.empty());
  }
  // The proxy logged a connection for each request (its log may lag a little).
  size_t expected = before + (PortAnswers(kFingerPort) ? 2 : 1);
  // Polls for at most about a second, 50 times 20 ms.
  for (int i = 0; i < 50 && passes() < expected; i++) usleep(20000);
  EXPECT_GE(passes(), expected);
  // A SOCKS port where nothing listens makes the same request fail.
  ASSERT_EQ(socks->set("socks_port", "1"), KIT_OK);
  TestRequest down;
  down.localFile = "x";
  EXPECT_EQ(
      HostFetch(&host, {"GET", "http://127.0.0.1:" + std::to_string(kHttpPort) + "/files/hello.txt"}, &down),
      KIT_ERR_CONNECT);
  TestRequest fingerDown;
  fingerDown.localFile = "x";
  // As with a direct refusal, the failure may show at open or only once the scheduler runs, and
  // both must give the same code.
  int32_t open =
      HostOpen(&host, {"GET", "finger://127.0.0.1:" + std::to_string(kFingerPort) + "/root"}, &fingerDown);
  if (open == KIT_OK) {
    ASSERT_EQ(HostRunUntilComplete(&host, &fingerDown), 1);
    EXPECT_EQ(fingerDown.completeStatus, KIT_ERR_CONNECT);
  } else {
    EXPECT_EQ(open, KIT_ERR_CONNECT);
  }
}

TEST_F(KitProtocols, ChainWithoutSocksServerIsTcpOnly) {
  ASSERT_EQ(HostBuildChain(&host), 1);
  EXPECT_EQ(KitChainDepth(host.chain), 1);
}

}  // namespace
