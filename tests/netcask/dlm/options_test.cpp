// Protocol options through the browser thread: defaults, key rules, the
// buffer size, and indexes that name no configurable module.
#include <cstring>

#include "tests/netcask/dlm/netcask_fixture.h"

// Sets and reads protocol options and judges the outcome by the text left in the caller's buffer.
// The return value cannot serve for that, because the calls return 0 even when they refuse an
// index or a key. Buffers are therefore filled with a marker first, and a marker that survives
// means nothing was written.
TEST_F(NetcaskTest, OptionDefaults) {
  struct Case {
    int32_t index;
    const char* key;
    int32_t size;
    const char* value;
  } cases[] = {
      {0, "http_proxy_port", 16, "80"},
      {0, "http_proxy_host", 16, ""},
      {0, "http_post2get_redirect", 16, "TRUE"},
      {1, "EMAIL_ADDRESS", 64, "Guestid@"},
      {1, "email_address", 9, "Guestid@"},
      {1, "email_address", 8, ""},  // the value and its NUL need 9 bytes
      {1, "ftp_proxy_port", 16, "80"},
      {2, "gopher_proxy_port", 16, "80"},
      {12, "socks_server", 16, ""},
  };
  for (const Case& c : cases) {
    // Larger than the biggest size in the table (64), so buffer[c.size] is still inside the array.
    char buffer[80];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(nc.webDlm_getOption(c.index, c.key, buffer, c.size), 0) << c.key;
    EXPECT_STREQ(buffer, c.value) << c.index << " " << c.key << " size " << c.size;
    // With size 9, "Guestid@" and its NUL fill buffer[0] to buffer[8], and buffer[9] must still be
    // 'x'. With size 8 the value does not fit, an empty string is stored, and buffer[8] must be
    // intact.
    EXPECT_EQ(buffer[c.size], 'x') << "nothing written past the buffer size";
  }
}

TEST_F(NetcaskTest, OptionSetAndGet) {
  // Set in mixed case and read back in lower case: both spellings must reach the same entry.
  EXPECT_EQ(nc.webDlm_setOption(0, "HTTP_Proxy_Host", "127.0.0.1"), 0);
  char buffer[64] = "";
  EXPECT_EQ(nc.webDlm_getOption(0, "http_proxy_host", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "127.0.0.1");
  EXPECT_EQ(nc.webDlm_setOption(1, "email_address", "someone@127.0.0.1"), 0);
  EXPECT_EQ(nc.webDlm_getOption(1, "email_address", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "someone@127.0.0.1");
  // An empty value is a real value that replaces the address, unlike an unknown key, which is
  // ignored.
  EXPECT_EQ(nc.webDlm_setOption(0, "http_proxy_host", ""), 0);
  EXPECT_EQ(nc.webDlm_getOption(0, "http_proxy_host", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
}

TEST_F(NetcaskTest, OptionCallsThatChangeNothing) {
  // Index 3 (file) has no configuration table; 7 names no module; an
  // unknown key is refused. Each call still returns 0.
  EXPECT_EQ(nc.webDlm_setOption(3, "http_proxy_host", "127.0.0.9"), 0);
  EXPECT_EQ(nc.webDlm_setOption(7, "http_proxy_host", "127.0.0.9"), 0);
  EXPECT_EQ(nc.webDlm_setOption(-1, "http_proxy_host", "127.0.0.9"), 0);
  EXPECT_EQ(nc.webDlm_setOption(0, "no_such_key", "value"), 0);
  EXPECT_EQ(nc.webDlm_setOption(0, nullptr, "value"), 0);
  char buffer[32] = "untouched";
  // Here the marker must be overwritten by "", which shows that the sets for indexes 3, 7 and -1
  // did not land in module 0.
  EXPECT_EQ(nc.webDlm_getOption(0, "http_proxy_host", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  // Index 12 does have options (socks_server), but not this key, so it must leave the buffer alone
  // just as 3 and 7 do.
  for (int32_t index : {3, 7, 12}) {
    std::strcpy(buffer, "untouched");
    EXPECT_EQ(nc.webDlm_getOption(index, "http_proxy_host", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "untouched") << index;
  }
  std::strcpy(buffer, "untouched");
  EXPECT_EQ(nc.webDlm_getOption(0, "no_such_key", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "untouched");
}
