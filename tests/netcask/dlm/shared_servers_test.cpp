// Transfers against the shared loopback servers of scripts/servers.sh (nginx
// with TLS from a test CA, lighttpd with Digest authorisation, an FTP server
// with anonymous login). Without those servers the tests say so and skip.
#include <cstdlib>
#include <fstream>
#include <map>
#include <unistd.h>

#include "tests/netcask/dlm/netcask_fixture.h"

namespace {

// Downloads from shared servers whose ports and paths come from a file of KEY=value lines, and
// compares state, result, content and date with what those servers are known to hold. The fixture
// reads that file before it loads the library, so that it can skip early and set the CA variable
// in time. The tests then build addresses with Url and run each job to its end with Fetch. Two of
// them also read the servers' own logs to see what really went over the wire.
std::map<std::string, std::string> ServersEnv() {
  std::map<std::string, std::string> env;
  const char* dir = std::getenv("VX_SERVERS_DIR");
  std::string path = std::string(dir ? dir : VX_SOURCE_DIR "/build/servers") + "/servers.env";
  std::ifstream in(path);
  std::string line;
  // A file that cannot be opened ends the loop at once and leaves the map empty, which SetUp takes
  // as "not started".
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    // Splits at the first '=', so "A=b=c" stores "b=c" under A. Lines without '=' are dropped, and
    // a repeated key keeps its last value.
    if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return env;
}

class SharedServersTest : public NetcaskTest {
 protected:
  std::map<std::string, std::string> env;
  std::string Url(const char* scheme, const char* portKey, const std::string& path) {
    return std::string(scheme) + "://127.0.0.1:" + env[portKey] + path;
  }
  void SetUp() override {
    env = ServersEnv();
    // The skip returns before the base SetUp, so initialised stays false and TearDown does not
    // call the unload pointer, which was never bound.
    if (env.empty()) GTEST_SKIP() << "scripts/servers.sh has not been started (no servers.env)";
    // The HTTPS module trusts the test CA through the standard variable.
    setenv("SSL_CERT_FILE", env["VX_CA_FILE"].c_str(), 1);
    // Runs last, so the CA variable is already in the environment when the library is loaded and
    // initialised.
    NetcaskTest::SetUp();
  }
};

}  // namespace

TEST_F(SharedServersTest, Transfers) {
  struct Case {
    const char* what;
    std::string url;
    const char* credentials;
    int32_t state, result;
    const char* content;   // nullptr: not checked
    int32_t lastModified;  // -1: not checked
  } cases[] = {
      {"https, trusted CA", Url("https", "VX_HTTPS_PORT", "/files/hello.txt"), nullptr, JOB_DONE, WEBDLM_OK,
       "hello from nginx\n", 1577934245},
      {"https, untrusted certificate", Url("https", "VX_HTTPS_BAD_PORT", "/files/hello.txt"), nullptr,
       JOB_FAILED, WEBDLM_CONNECT_FAILED, nullptr, 0},
      {"basic, 24-character credentials", Url("http", "VX_HTTP_PORT", "/basic/secret.txt"),
       "user24:abcdefghijklmnopq", JOB_DONE, WEBDLM_OK, "basic secret\n", -1},
      {"basic, none", Url("http", "VX_HTTP_PORT", "/basic/secret.txt"), nullptr, JOB_FAILED,
       WEBDLM_AUTH_REQUIRED, nullptr, -1},
      {"digest", Url("http", "VX_LIGHTTPD_PORT", "/digest/secret.txt"), "kit:secret", JOB_DONE, WEBDLM_OK,
       "digest secret\n", -1},
      {"digest, wrong password", Url("http", "VX_LIGHTTPD_PORT", "/digest/secret.txt"), "kit:wrong",
       JOB_FAILED, WEBDLM_AUTH_REQUIRED, nullptr, -1},
      {"lighttpd file", Url("http", "VX_LIGHTTPD_PORT", "/files/hello.txt"), nullptr, JOB_DONE, WEBDLM_OK,
       "hello from nginx\n", 1577934245},
      {"empty document", Url("http", "VX_HTTP_PORT", "/files/empty.txt"), nullptr, JOB_DONE, WEBDLM_OK, "",
       -1},
      {"ftp, anonymous", Url("ftp", "VX_FTP_PORT", "/pub/hello.txt"), nullptr, JOB_DONE, WEBDLM_OK,
       "ftp file contents\n", -1},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each row gets its own file name, so a file left by an earlier row cannot satisfy the checks
    // of a later one.
    std::string local = scratch.File("shared-" + std::to_string(n++));
    JobOutcome o = Fetch("GET", c.url, local, c.credentials);
    EXPECT_EQ(o.state, c.state) << c.what;
    EXPECT_EQ(o.result, c.result) << c.what;
    if (c.content) {
      // Checked apart from the content because the empty document must still create its file.
      EXPECT_TRUE(FileExists(local)) << c.what;
      EXPECT_EQ(ReadFile(local), c.content) << c.what;
      // Counts body bytes: "hello from nginx\n" gives 17 for both received and total, the empty
      // document 0 for both.
      EXPECT_EQ(o.received, int32_t(std::string(c.content).size())) << c.what;
      EXPECT_EQ(o.total, o.received) << c.what;
    }
    // The untrusted certificate row expects exactly 0, since no reply was read that could carry a
    // date; -1 skips the check.
    if (c.lastModified >= 0) {
      EXPECT_EQ(o.lastModified, c.lastModified) << c.what;
    }
  }
}

TEST_F(SharedServersTest, NotAfterOverTls) {
  std::string local = scratch.File("tls.txt");
  // Differs from the server's text, so the content read later tells whether the file was replaced.
  WriteFile(local, "cached");
  JobOutcome same =
      Fetch("GET", Url("https", "VX_HTTPS_PORT", "/files/hello.txt"), local, nullptr, 1577934245);
  // The limit equals the file's Last-Modified, so the document is not newer: the job still
  // succeeds and reports the date, but the local file stays.
  EXPECT_EQ(same.state, JOB_DONE);
  EXPECT_EQ(same.lastModified, 1577934245);
  EXPECT_EQ(ReadFile(local), "cached");
  // One second less makes the server's copy newer than the limit, and the same request now
  // overwrites the file.
  JobOutcome older =
      Fetch("GET", Url("https", "VX_HTTPS_PORT", "/files/hello.txt"), local, nullptr, 1577934244);
  EXPECT_EQ(older.state, JOB_DONE);
  EXPECT_EQ(ReadFile(local), "hello from nginx\n");
}

TEST_F(SharedServersTest, FtpFailures) {
  std::string local = scratch.File("ftp.txt");
  JobOutcome o = Fetch("GET", Url("ftp", "VX_FTP_PORT", "/pub/no-such-file.txt"), local);
  EXPECT_EQ(o.state, JOB_FAILED);
  // Any error code will do here; what matters is that the job fails and leaves no local file.
  EXPECT_NE(o.result, WEBDLM_OK);
  EXPECT_FALSE(FileExists(local));
}

// Anonymous FTP sends the "email_address" option as its password (the test
// FTP server writes the passwords it receives to a log).
TEST_F(SharedServersTest, FtpSendsTheEmailAddressAsPassword) {
  // The process id marks this run's password, as the log may also hold lines from other runs.
  std::string address = "dlm-" + std::to_string(getpid()) + "@127.0.0.1";
  ASSERT_EQ(nc.webDlm_setOption(1, "email_address", address.c_str()), 0);
  std::string local = scratch.File("ftp.txt");
  JobOutcome o = Fetch("GET", Url("ftp", "VX_FTP_PORT", "/pub/hello.txt"), local);
  EXPECT_EQ(o.state, JOB_DONE);
  EXPECT_EQ(ReadFile(local), "ftp file contents\n");
  std::string log = ReadFile(env["VX_SERVERS_DIR"] + "/log/ftp-passwords.log");
  // The newline in the search requires the password to end there, so a longer one that merely
  // starts with the address does not match. A failure shows at most the last 200 characters of the
  // log.
  EXPECT_NE(log.find(address + "\n"), std::string::npos)
      << "passwords seen: " << log.substr(log.size() > 200 ? log.size() - 200 : 0);
}

// A SOCKS server set before the first request carries every request.
TEST_F(SharedServersTest, SocksServerSetBeforeTheFirstRequest) {
  // Looking up an absent key yields an empty string, so a missing entry and a blank one both skip.
  if (env["VX_SOCKS_PORT"].empty()) GTEST_SKIP() << "no SOCKS server among the shared servers";
  std::string logPath = env["VX_SERVERS_DIR"] + "/log/sockd.log";
  // The log is shared, so the search below starts at this offset and ignores connections made
  // before this test.
  size_t before = ReadFile(logPath).size();
  ASSERT_EQ(nc.webDlm_setOption(12, "socks_server", "127.0.0.1"), 0);
  ASSERT_EQ(nc.webDlm_setOption(12, "socks_port", env["VX_SOCKS_PORT"].c_str()), 0);
  std::string local = scratch.File("socks.txt");
  JobOutcome o = Fetch("GET", Url("http", "VX_HTTP_PORT", "/files/hello.txt"), local);
  EXPECT_EQ(o.state, JOB_DONE);
  EXPECT_EQ(ReadFile(local), "hello from nginx\n");
  // The SOCKS server logs each connection it passed on, naming the target.
  std::string target = "127.0.0.1." + env["VX_HTTP_PORT"];
  bool seen = false;
  // The log line may appear after the transfer has ended, so the log is read up to 200 times with
  // 10 ms pauses, about 2 seconds in total.
  for (int i = 0; i < 200 && !seen; i++) {
    std::string log = ReadFile(logPath);
    seen = log.size() > before && log.find(target, before) != std::string::npos;
    if (!seen) usleep(10 * 1000);
  }
  EXPECT_TRUE(seen) << "no SOCKS connection to " << target << " in " << logPath;
}
