// The filter modules: Basic and Digest authorisation from the host's
// "Authorization: BASIC ..." header, against nginx and lighttpd; the cookie
// engine and its jar file (format, privacy, reload, expiry, long names).
#include "kit_test_host.h"

#include <gtest/gtest.h>

#include <ostream>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Fetches pages through a test host and checks what the filters add to the requests and what they
// leave on disk. The authorisation tests run one table of credentials with and without filters.
// The cookie tests move the jar into a scratch directory through the environment, which has to be
// set before HostStart. They stop the host before they look at the jar, because it is written when
// the filter ends, and start it again to see what was read back.
std::string Http(int port, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

// One fetch and its expected end: code is KIT_OK or the negated HTTP status, so a refusal is -401,
// and body is then empty.
struct AuthCase {
  const char* name;
  int port;
  const char* path;
  const char* credentials;  // none: no Authorization header
  int withFilters;
  int32_t code;
  const char* body;
};

// GoogleTest finds this overload by argument type and prints the row's name in messages instead of
// the raw bytes of the struct.
void PrintTo(const AuthCase& c, std::ostream* os) { *os << c.name; }

class KitAuth : public ::testing::TestWithParam<AuthCase> {
 protected:
  void SetUp() override { ASSERT_EQ(HostStart(&host), 1); }
  void TearDown() override { HostStop(&host); }
  TestHost host;
};

TEST_P(KitAuth, CredentialsOfTheBasicHeader) {
  const AuthCase& c = GetParam();
  REQUIRE_SERVER(c.port);
  TestRequest req;
  req.localFile = "x";
  req.withFilters = c.withFilters;
  RequestSpec spec{"GET", Http(c.port, c.path)};
  // The Digest rows send this same Basic header: with the filters on, its name and password are
  // used to answer the server's Digest challenge.
  if (c.credentials) spec.headers = {{"Authorization", "BASIC " + Base64(c.credentials)}};
  EXPECT_EQ(HostFetch(&host, spec, &req), c.code);
  EXPECT_EQ(req.body, c.body);
}

// Some rows differ in withFilters alone: a Basic folder accepts the header either way, while
// Digest turns from KIT_OK to -401 without the filters. The 24-character credentials encode to 32
// Base64 characters with no padding. Row names become test names, so they must be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Table, KitAuth,
    ::testing::Values(
        AuthCase{"BasicThroughTheFilters", kHttpPort, "/basic/secret.txt", "kit:secret", 1, KIT_OK,
                 "basic secret\n"},
        AuthCase{"BasicHeaderAlone", kHttpPort, "/basic/secret.txt", "kit:secret", 0, KIT_OK,
                 "basic secret\n"},
        AuthCase{"Basic24Characters", kHttpPort, "/basic/secret.txt", "user24:abcdefghijklmnopq", 1, KIT_OK,
                 "basic secret\n"},
        AuthCase{"BasicWrongPassword", kHttpPort, "/basic/secret.txt", "kit:wrong", 1, -401, ""},
        AuthCase{"DigestThroughTheFilters", kLighttpdPort, "/digest/secret.txt", "kit:secret", 1, KIT_OK,
                 "digest secret\n"},
        AuthCase{"DigestWrongPassword", kLighttpdPort, "/digest/secret.txt", "kit:wrong", 1, -401, ""},
        AuthCase{"DigestNeedsTheFilter", kLighttpdPort, "/digest/secret.txt", "kit:secret", 0, -401, ""},
        AuthCase{"NoCredentials", kLighttpdPort, "/digest/secret.txt", nullptr, 1, -401, ""}),
    [](const ::testing::TestParamInfo<AuthCase>& i) { return std::string(i.param.name); });

// Cookie tests run the library with XDG_DATA_HOME pointing at a scratch dir.
class KitCookies : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
    const char* old = getenv("XDG_DATA_HOME");
    // Copied before setenv, which may invalidate the pointer from getenv. hadSaved tells a
    // variable that was set but empty from one that was not set.
    if (old) saved = old, hadSaved = 1;
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    jar = dir + "/netcask/cookie.jar";
  }
  void TearDown() override {
    // Comes before the directory is removed, since stopping writes the jar into it. Several tests
    // have already stopped the host by then, so this is a second call for them.
    HostStop(&host);
    if (hadSaved)
      setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cleanup";
  }
  // Each call uses a new request, so cookies seen across calls were kept by the host and not by
  // the request.
  std::string Fetch(const std::string& path) {
    TestRequest req;
    req.localFile = "x";
    EXPECT_EQ(HostFetch(&host, {"GET", Http(kHttpPort, path)}, &req), KIT_OK);
    return req.body;
  }
  void WriteJar(const std::string& text, mode_t mode) {
    // The result is ignored because the directory may already exist; a real failure shows at the
    // fopen below.
    mkdir((dir + "/netcask").c_str(), 0700);
    FILE* f = fopen(jar.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(text.c_str(), f);
    fclose(f);
    // The mode given to a new file by fopen depends on the umask, so it is set explicitly.
    chmod(jar.c_str(), mode);
  }
  TestHost host;
  std::string dir, jar, saved;
  int hadSaved = 0;
};

TEST_F(KitCookies, JarIsWrittenPrivateInTheGivenFormatAndReadBack) {
  REQUIRE_SERVER(kHttpPort);
  ASSERT_EQ(HostStart(&host), 1);
  Fetch("/cookie");
  // Both cookies must come back while the host is still running, before there is a jar to read.
  std::string echoed = Fetch("/echo-cookie");
  EXPECT_NE(echoed.find("kitpersist=v1"), std::string::npos) << echoed;
  EXPECT_NE(echoed.find("kitsession=s1"), std::string::npos) << echoed;
  HostStop(&host);

  struct stat st {};
  ASSERT_EQ(stat(jar.c_str(), &st), 0) << "the jar is written when the filter ends";
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  struct stat ds {};
  ASSERT_EQ(stat((dir + "/netcask").c_str(), &ds), 0);
  EXPECT_EQ(ds.st_mode & 0777, 0700u);
  // Only the cookie with an expiry; day of month padded with a blank.
  EXPECT_EQ(ReadFileText(jar),
            "kitpersist=v1; expires=Wed,  1-Jan-2031 00:00:00 GMT; path=/; domain=127.0.0.1\n");

  ASSERT_EQ(HostStart(&host), 1);
  // The exact match shows that the restarted host took kitpersist from the jar and that the
  // session cookie ended with the first host.
  EXPECT_EQ(Fetch("/echo-cookie"), "cookie=kitpersist=v1\n");
}

TEST_F(KitCookies, WithoutTheFilterNoCookiesAreKeptOrSent) {
  REQUIRE_SERVER(kHttpPort);
  ASSERT_EQ(HostStart(&host), 1);
  // The order matters: /cookie offers the cookies first, so the empty echo afterwards shows that
  // they were not kept.
  for (const char* path : {"/cookie", "/echo-cookie"}) {
    TestRequest req;
    req.localFile = "x";
    req.withFilters = 0;
    ASSERT_EQ(HostFetch(&host, {"GET", Http(kHttpPort, path)}, &req), KIT_OK);
    if (std::string(path) == "/echo-cookie") {
      EXPECT_EQ(req.body, "cookie=\n");
    }
  }
}

TEST_F(KitCookies, JarLinesAreLoadedExpiredAndMalformedOnesDropped) {
  REQUIRE_SERVER(kHttpPort);
  // The jar mixes two valid lines with a blank, an expired and a malformed one, and starts as 0644
  // so that the mode check at the end has something to change.
  WriteJar(
      "a=1; expires=Fri, 01-Jan-2100 00:00:00 GMT; path=/; domain=127.0.0.1\n"
      "\n"
      "old=2; expires=Thu, 01-Jan-1998 00:00:00 GMT; path=/; domain=127.0.0.1\n"
      "this line is not a cookie\n"
      "s=3; expires=Fri, 01-Jan-2100 00:00:00 GMT; path=/; domain=127.0.0.1; secure\n",
      0644);
  ASSERT_EQ(HostStart(&host), 1);
  // The expired cookie is gone; libcurl counts loopback as a secure origin,
  // so the secure one is sent too.
  std::string sent = Fetch("/echo-cookie");
  EXPECT_NE(sent.find("a=1"), std::string::npos) << sent;
  EXPECT_NE(sent.find("s=3"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("old=2"), std::string::npos) << sent;
  HostStop(&host);
  std::string written = ReadFileText(jar);
  // The day is read as "01" and written back as " 1", so a loaded jar is normalised and not copied
  // through.
  EXPECT_NE(written.find("a=1; expires=Fri,  1-Jan-2100 00:00:00 GMT; path=/; domain=127.0.0.1\n"),
            std::string::npos)
      << written;
  EXPECT_NE(written.find("s=3; expires=Fri,  1-Jan-2100 00:00:00 GMT; path=/; domain=127.0.0.1; secure\n"),
            std::string::npos)
      << written;
  EXPECT_EQ(written.find("old="), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat(jar.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "a jar found readable by others is rewritten private";
}

TEST_F(KitCookies, WithoutXdgDataHomeTheJarGoesUnderHome) {
  REQUIRE_SERVER(kHttpPort);
  unsetenv("XDG_DATA_HOME");
  const char* oldHome = getenv("HOME");
  // Copied for the same reason as in SetUp: the setenv below may invalidate oldHome.
  std::string home = oldHome ? oldHome : "";
  setenv("HOME", dir.c_str(), 1);
  ASSERT_EQ(HostStart(&host), 1);
  Fetch("/cookie");
  // HOME is put back after this stop and not before, as the jar is written during it.
  HostStop(&host);
  if (oldHome)
    setenv("HOME", home.c_str(), 1);
  else
    unsetenv("HOME");
  struct stat st {};
  ASSERT_EQ(stat((dir + "/.local/share/netcask/cookie.jar").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(KitCookies, JoinedNameOf260CharactersIsNotUsed) {
  // Makes longDir 251 characters whatever the length of dir: dir, a slash, and 250 - dir.size()
  // letters. Adding "/netcask/" gives 260, and "cookie.jar" brings the full name to 270. dir must
  // be shorter than 250 characters, or the unsigned subtraction wraps.
  std::string longDir = dir + "/" + std::string(250 - dir.size(), 'd');
  ASSERT_EQ(mkdir(longDir.c_str(), 0700), 0);
  setenv("XDG_DATA_HOME", longDir.c_str(), 1);
  ASSERT_EQ(HostStart(&host), 1);
  const ConfigTable* c = nullptr;
  // The module's place in the table is not assumed: it is found by kind and display name, and c
  // stays null if nothing matches.
  for (int32_t i = 0; i < KIT_MODULE_COUNT; i++)
    if (host.descriptors[i].initKind == MODULE_FILTER &&
        std::string(host.descriptors[i].displayName) == "Cookies")
      c = static_cast<const ConfigTable*>(HostFindInterface(&host.descriptors[i], IF_CONFIG));
  ASSERT_NE(c, nullptr);
  char path[300];
  // The option still reports the 260-character directory, which fits path with its NUL, although
  // no jar may appear there.
  ASSERT_EQ(c->get("cookiejar_path", path, sizeof path), KIT_OK);
  EXPECT_EQ(std::string(path), longDir + "/netcask/");
  HostStop(&host);
  struct stat st {};
  EXPECT_NE(stat((longDir + "/netcask/cookie.jar").c_str(), &st), 0);
}

}  // namespace
