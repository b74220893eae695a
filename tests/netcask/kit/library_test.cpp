// The library "all" as the module host sees it: 13 modules with their kinds,
// selector and display names and tables; descriptor layout; options of the
// reachable modules with their defaults and key rules.
#include "kit_test_host.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstddef>
#include <cstring>

namespace {

// Checks the module list, module lookup and option store of the library. The first tests call the
// table from KitLibraryAll directly and compare it with kModules. The others use a fixture that
// loads the library through HostStart and unloads it through HostStop around each test, so options
// set by one test should not reach the next. The parameterised suite builds on that fixture to
// read one default value per case.
struct ModuleCase {
  int32_t index;
  int32_t kind;
  const char* selector;  // none for filters
  const char* display;
  int hasConfig;
};

// The index is what describeModule is called with, so this table fixes the module order as well as
// the names.
const ModuleCase kModules[] = {
    {0, MODULE_PROTOCOL, "http", "HTTP", 1},        {1, MODULE_PROTOCOL, "https", "HTTPS", 1},
    {2, MODULE_PROTOCOL, "ftp", "FTP", 1},          {3, MODULE_PROTOCOL, "gopher", "Gopher", 1},
    {4, MODULE_PROTOCOL, "finger", "Finger", 0},    {5, MODULE_PROTOCOL, "file", "FILE", 0},
    {6, MODULE_PROTOCOL, "smtp", "SMTP", 0},        {7, MODULE_PROTOCOL, "mailto", "MAILTO", 1},
    {8, MODULE_TRANSPORT, "tcp", "WinSock_TCP", 0}, {9, MODULE_TRANSPORT, "socks", "SOCKS", 1},
    {10, MODULE_FILTER, nullptr, "Cookies", 1},     {11, MODULE_FILTER, nullptr, "Digest", 0},
    {12, MODULE_FILTER, nullptr, "Basic", 0},
};

TEST(KitLibrary, DescriptorLayoutIsFixed) {
  EXPECT_EQ(sizeof(ModuleDescriptor), 1064u);
  EXPECT_EQ(offsetof(ModuleDescriptor, initKind), 0u);
  EXPECT_EQ(offsetof(ModuleDescriptor, lookupKind), 4u);
  EXPECT_EQ(offsetof(ModuleDescriptor, selector), 8u);
  // Compares distances instead of absolute offsets: vendor, displayName and notice each start 256
  // bytes after the one before.
  EXPECT_EQ(offsetof(ModuleDescriptor, vendor) + 256, offsetof(ModuleDescriptor, displayName));
  EXPECT_EQ(offsetof(ModuleDescriptor, displayName) + 256, offsetof(ModuleDescriptor, notice));
}

TEST(KitLibrary, DescribesThirteenModulesWithKindsNamesAndTables) {
  const LibraryEntryTable* lib = KitLibraryAll();
  ASSERT_NE(lib, nullptr);
  char description[KIT_LIBRARY_DESCRIPTION_SIZE] = {};
  EXPECT_EQ(lib->describeLibrary(description, 0), KIT_OK);
  EXPECT_STREQ(description, "all");
  // Fatal on mismatch, because the loop below describes indices up to 12.
  ASSERT_EQ(lib->countModules(), 13);
  for (const ModuleCase& c : kModules) {
    SCOPED_TRACE(c.display);
    ModuleDescriptor d;
    // The fill pattern keeps a field that describeModule forgot to write from passing as a zero or
    // an empty string by luck.
    memset(&d, 0xAB, sizeof d);
    ASSERT_EQ(lib->describeModule(c.index, &d), KIT_OK);
    EXPECT_EQ(d.initKind, c.kind);
    // HostStart initialises by initKind while HostFindModule searches by lookupKind; for these
    // modules both must agree.
    EXPECT_EQ(d.lookupKind, c.kind);
    EXPECT_STREQ(d.displayName, c.display);
    if (c.selector) {
      EXPECT_STREQ(static_cast<const char*>(d.selector), c.selector);
    } else {
      EXPECT_NE(d.selector, nullptr) << "a filter's trigger record";
    }
    int32_t wanted = c.kind == MODULE_PROTOCOL    ? IF_PROTOCOL
                     : c.kind == MODULE_TRANSPORT ? IF_TRANSPORT
                                                  : IF_FILTER;
    EXPECT_NE(HostFindInterface(&d, wanted), nullptr);
    // Comparing two truth values makes an unexpected configuration table fail just as a missing
    // one does.
    EXPECT_EQ(HostFindInterface(&d, IF_CONFIG) != nullptr, c.hasConfig != 0);
    EXPECT_EQ(lib->releaseModuleDescription(c.index, &d), KIT_OK);
    // Releasing clears the interface list, so the descriptor must not be searched afterwards.
    EXPECT_EQ(d.interfaces, nullptr);
  }
  ModuleDescriptor d;
  // One past the last index, 12, and one before the first.
  EXPECT_NE(lib->describeModule(13, &d), KIT_OK);
  EXPECT_NE(lib->describeModule(-1, &d), KIT_OK);
  EXPECT_EQ(lib->describeModule(0, nullptr), KIT_ERR_MISSING);
}

class KitHostLoad : public ::testing::Test {
 protected:
  // If this fails, the test body is skipped but TearDown still runs; HostStop then returns early
  // because started is 0.
  void SetUp() override { ASSERT_EQ(HostStart(&host), 1); }
  void TearDown() override { HostStop(&host); }
  TestHost host;
};

TEST_F(KitHostLoad, FindModuleIsExactAndOnlyForProtocolsAndTransports) {
  EXPECT_NE(HostFindModule(&host, MODULE_PROTOCOL, "http"), nullptr);
  // "HTTP" is the display name; only the lower-case selector matches.
  EXPECT_EQ(HostFindModule(&host, MODULE_PROTOCOL, "HTTP"), nullptr);
  EXPECT_NE(HostFindModule(&host, MODULE_TRANSPORT, "tcp"), nullptr);
  // tcp exists, but the kind has to match as well as the name.
  EXPECT_EQ(HostFindModule(&host, MODULE_PROTOCOL, "tcp"), nullptr);
  // Refused for its kind, before any name is compared.
  EXPECT_EQ(HostFindModule(&host, MODULE_FILTER, "Cookies"), nullptr);
}

struct OptionCase {
  const char* module;
  int32_t kind;
  const char* key;
  // The size passed to get, which can be smaller than the test's real buffer to probe the limit.
  int32_t size;
  const char* expected;
};

// GoogleTest finds this by name and uses it to print the case instead of its raw bytes.
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.module << " " << c.key << " size " << c.size; }

class KitOptionDefaults : public KitHostLoad, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(KitOptionDefaults, GetGivesTheDefault) {
  const OptionCase& c = GetParam();
  const ConfigTable* t = HostConfig(&host, c.kind, c.module);
  ASSERT_NE(t, nullptr);
  char buffer[128];
  // With no zero bytes in the buffer beforehand, an expected "" can only come from a terminator
  // that get wrote.
  memset(buffer, 'z', sizeof buffer);
  EXPECT_EQ(t->get(c.key, buffer, c.size), KIT_OK);
  EXPECT_STREQ(buffer, c.expected);
}

// "Guestid@" has 8 characters and needs 9 bytes with its terminator. Size 9 returns it whole,
// while size 8 returns KIT_OK with an empty string, not a cut-off value. The upper-case key shows
// that option names ignore case, unlike module selectors.
INSTANTIATE_TEST_SUITE_P(
    Table, KitOptionDefaults,
    ::testing::Values(OptionCase{"http", MODULE_PROTOCOL, "http_proxy_host", 16, ""},
                      OptionCase{"http", MODULE_PROTOCOL, "http_proxy_port", 16, "80"},
                      OptionCase{"http", MODULE_PROTOCOL, "http_proxy_overrides", 16, ""},
                      OptionCase{"http", MODULE_PROTOCOL, "http_post2get_redirect", 16, "TRUE"},
                      OptionCase{"ftp", MODULE_PROTOCOL, "ftp_proxy_port", 16, "80"},
                      OptionCase{"ftp", MODULE_PROTOCOL, "email_address", 64, "Guestid@"},
                      OptionCase{"ftp", MODULE_PROTOCOL, "EMAIL_ADDRESS", 64, "Guestid@"},
                      OptionCase{"ftp", MODULE_PROTOCOL, "email_address", 9, "Guestid@"},
                      OptionCase{"ftp", MODULE_PROTOCOL, "email_address", 8, ""},
                      OptionCase{"gopher", MODULE_PROTOCOL, "gopher_proxy_port", 16, "80"},
                      OptionCase{"gopher", MODULE_PROTOCOL, "gopher_proxy_overrides", 16, ""},
                      OptionCase{"socks", MODULE_TRANSPORT, "socks_server", 80, ""},
                      OptionCase{"socks", MODULE_TRANSPORT, "socks_port", 80, ""},
                      OptionCase{"socks", MODULE_TRANSPORT, "socks_app", 80, ""},
                      OptionCase{"socks", MODULE_TRANSPORT, "socks_user", 80, ""}));

TEST_F(KitHostLoad, SetKeepsACopyAndUnknownKeysChangeNothing) {
  const ConfigTable* t = HostConfig(&host, MODULE_PROTOCOL, "ftp");
  ASSERT_NE(t, nullptr);
  char value[32] = "user@example.test";
  EXPECT_EQ(t->set("Email_Address", value), KIT_OK);
  // Changing the caller's array after set would show up in the next get if only the pointer had
  // been kept.
  strcpy(value, "overwritten");
  char buffer[64];
  EXPECT_EQ(t->get("email_address", buffer, sizeof buffer), KIT_OK);
  EXPECT_STREQ(buffer, "user@example.test");

  EXPECT_EQ(t->set("http_proxy_host", "x"), KIT_ERR_MISSING) << "another module's key";
  // The sentinel proves that a failed get leaves the caller's buffer alone.
  strcpy(buffer, "untouched");
  EXPECT_EQ(t->get("no_such_key", buffer, sizeof buffer), KIT_ERR_MISSING);
  EXPECT_STREQ(buffer, "untouched");
  EXPECT_EQ(HostConfig(&host, MODULE_PROTOCOL, "file"), nullptr) << "file offers no configuration";

  int32_t n = t->count();
  EXPECT_EQ(n, 4);
  char key[64];
  // With 4 keys the valid positions are 0 to 3, so 3 is the last key and 4 must be reported as
  // missing.
  EXPECT_EQ(t->keyAt(3, key, sizeof key), KIT_OK);
  EXPECT_STREQ(key, "email_address");
  EXPECT_EQ(t->keyAt(4, key, sizeof key), KIT_ERR_MISSING);
}

TEST_F(KitHostLoad, OptionsReturnToDefaultsWhenTheLibraryIsLoadedAgain) {
  const ConfigTable* t = HostConfig(&host, MODULE_PROTOCOL, "http");
  ASSERT_EQ(t->set("http_proxy_port", "3128"), KIT_OK);
  // Shuts the library down fully, so the value set above must be forgotten. The table is looked up
  // again after the restart because t belongs to the earlier load; TearDown then stops the second
  // load.
  HostStop(&host);
  ASSERT_EQ(HostStart(&host), 1);
  char buffer[16];
  HostConfig(&host, MODULE_PROTOCOL, "http")->get("http_proxy_port", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "80");
}

}  // namespace
