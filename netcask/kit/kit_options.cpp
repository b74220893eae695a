// The modules' options: one store per module that has options, with the
// keys and defaults the modules set when they initialise, and each module's
// configuration table (IF_CONFIG: set, count, key, get) over its store.
#include "kit_internal.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

// Holds the settings of seven modules in static tables and offers them to the kit and the host.
// Each row pairs a key and default with a heap copy that KitOptionSet installs; while that copy is
// null, the default applies. KitModuleOptions picks a module's store, FindOption finds the row,
// and ConfigFor binds both to one module as the host's configuration table. Kit code borrows
// values through KitOptionValue, whereas the host receives copies in its own buffer. The stores
// are shared by the whole process and nothing here locks them. Helpers for copying text and
// decoding Base64 follow at the end.
static KitOption gHttpOptions[] = {
    {"http_proxy_host", "", nullptr},
    {"http_proxy_port", "80", nullptr},
    {"http_proxy_overrides", "", nullptr},
    {"http_post2get_redirect", "TRUE", nullptr},
};
// HTTPS travels through the HTTP module's proxy; its own store holds the CA file.
static KitOption gHttpsOptions[] = {
    {"https_ca_file", "", nullptr},
};
// ApplyProxy builds the proxy keys from a prefix, as in "ftp" + "_proxy_host". A renamed key would
// be read as "" with no error.
static KitOption gFtpOptions[] = {
    {"ftp_proxy_host", "", nullptr},
    {"ftp_proxy_port", "80", nullptr},
    {"ftp_proxy_overrides", "", nullptr},
    {"email_address", "Guestid@", nullptr},
};
static KitOption gGopherOptions[] = {
    {"gopher_proxy_host", "", nullptr},
    {"gopher_proxy_port", "80", nullptr},
    {"gopher_proxy_overrides", "", nullptr},
};
static KitOption gSocksOptions[] = {
    {"socks_server", "", nullptr},
    {"socks_port", "", nullptr},
    {"socks_app", "", nullptr},
    {"socks_user", "", nullptr},
};
// The cookie jar's defaults are filled in at initialisation (the user's data dir).
static KitOption gCookieOptions[] = {
    {"cookiejar_path", nullptr, nullptr},
    {"cookiejar_name", "cookie.jar", nullptr},
};
// The smtp module has no store of its own: its transfers also take mail_from from here.
static KitOption gMailtoOptions[] = {
    {"smtp_server", "localhost", nullptr},
    {"smtp_port", "25", nullptr},
    {"mail_from", "", nullptr},
};

// Works only on a real array; a pointer would give a wrong count.
#define KIT_STORE(arr) \
  { arr, static_cast<int32_t>(sizeof(arr) / sizeof(arr[0])) }
// KitModuleOptions addresses these by fixed position, so a new store belongs at the end.
static KitOptionStore gStores[] = {
    KIT_STORE(gHttpOptions),  KIT_STORE(gHttpsOptions),  KIT_STORE(gFtpOptions),    KIT_STORE(gGopherOptions),
    KIT_STORE(gSocksOptions), KIT_STORE(gCookieOptions), KIT_STORE(gMailtoOptions),
};

KitOptionStore* KitModuleOptions(int32_t module) {
  switch (module) {
    case KIT_MOD_HTTP: return &gStores[0];
    case KIT_MOD_HTTPS: return &gStores[1];
    case KIT_MOD_FTP: return &gStores[2];
    case KIT_MOD_GOPHER: return &gStores[3];
    case KIT_MOD_SOCKS: return &gStores[4];
    case KIT_MOD_COOKIES: return &gStores[5];
    case KIT_MOD_MAILTO: return &gStores[6];
    default: return nullptr;
  }
}

static KitOption* FindOption(const KitOptionStore* store, const char* key) {
  if (!store || !key) return nullptr;
  for (int32_t i = 0; i < store->count; i++)
    if (strcasecmp(store->options[i].key, key) == 0) return &store->options[i];
  return nullptr;
}

int32_t KitOptionSet(KitOptionStore* store, const char* key, const char* value) {
  KitOption* o = FindOption(store, key);
  if (!o || !value) return KIT_ERR_MISSING;
  // Copying before the free keeps the old value when memory runs out, and lets a caller pass the
  // option's own current text. An empty string is stored as a value and hides the default.
  char* copy = KitCopyText(value);
  if (!copy) return KIT_ERR_MEMORY;
  free(o->value);
  o->value = copy;
  return KIT_OK;
}

// The pointer is borrowed: setting or resetting the option frees a set value, so don't keep it
// across either. An unknown key reads as "", just like an empty option.
const char* KitOptionValue(const KitOptionStore* store, const char* key) {
  const KitOption* o = FindOption(store, key);
  if (!o) return "";
  if (o->value) return o->value;
  return o->defaultValue ? o->defaultValue : "";
}

int32_t KitOptionGet(const KitOptionStore* store, const char* key, char* buffer, int32_t size) {
  const KitOption* o = FindOption(store, key);
  if (!o || !buffer) return KIT_ERR_MISSING;
  if (size <= 0) return KIT_ERR_MISSING;
  const char* v = o->value ? o->value : o->defaultValue;
  // A value that does not fit is not cut short: "80" needs 3 bytes, and a size of 2 yields "" with
  // KIT_OK, the same answer as for an option with no value.
  if (!v || strlen(v) + 1 > static_cast<size_t>(size)) {
    buffer[0] = '\0';
    return KIT_OK;
  }
  memcpy(buffer, v, strlen(v) + 1);
  return KIT_OK;
}

void KitOptionsReset(KitOptionStore* store) {
  if (!store) return;
  for (int32_t i = 0; i < store->count; i++) {
    free(store->options[i].value);
    store->options[i].value = nullptr;
  }
}

// One configuration table per module, generated over its store.
template <int32_t M>
struct ConfigFor {
  static int32_t Set(const char* key, const char* value) {
    return KitOptionSet(KitModuleOptions(M), key, value);
  }
  // Uses the store unchecked, so ConfigFor may only be instantiated for modules that
  // KitModuleOptions knows.
  static int32_t Count() { return KitModuleOptions(M)->count; }
  static int32_t KeyAt(int32_t n, char* buffer, int32_t size) {
    const KitOptionStore* s = KitModuleOptions(M);
    if (n < 0 || n >= s->count || !buffer || size <= 0) return KIT_ERR_MISSING;
    const char* k = s->options[n].key;
    // Unlike Get, a short buffer is an error here: "http_proxy_host" needs 16 bytes.
    if (strlen(k) + 1 > static_cast<size_t>(size)) return KIT_ERR_MISSING;
    memcpy(buffer, k, strlen(k) + 1);
    return KIT_OK;
  }
  static int32_t Get(const char* key, char* buffer, int32_t size) {
    // The protocol modules also read out why the latest failed transfer
    // failed, with its URL ("404 Not Found<TAB>http://..."); it cannot be set.
    if (key && buffer && size > 0 && strcasecmp(key, "last_failure") == 0 &&
        (M == KIT_MOD_HTTP || M == KIT_MOD_HTTPS || M == KIT_MOD_FTP || M == KIT_MOD_GOPHER)) {
      // One text serves all four modules, so HTTP's table may report an FTP failure. Count and
      // KeyAt do not list this key.
      const char* v = KitLastFailure();
      if (strlen(v) + 1 > static_cast<size_t>(size))
        buffer[0] = '\0';
      else
        memcpy(buffer, v, strlen(v) + 1);
      return KIT_OK;
    }
    return KitOptionGet(KitModuleOptions(M), key, buffer, size);
  }
  static constexpr ConfigTable table = {Set, Count, KeyAt, Get};
};

const ConfigTable* KitModuleConfigTable(int32_t module) {
  switch (module) {
    case KIT_MOD_HTTP: return &ConfigFor<KIT_MOD_HTTP>::table;
    case KIT_MOD_HTTPS: return &ConfigFor<KIT_MOD_HTTPS>::table;
    case KIT_MOD_FTP: return &ConfigFor<KIT_MOD_FTP>::table;
    case KIT_MOD_GOPHER: return &ConfigFor<KIT_MOD_GOPHER>::table;
    case KIT_MOD_SOCKS: return &ConfigFor<KIT_MOD_SOCKS>::table;
    case KIT_MOD_COOKIES: return &ConfigFor<KIT_MOD_COOKIES>::table;
    case KIT_MOD_MAILTO: return &ConfigFor<KIT_MOD_MAILTO>::table;
    default: return nullptr;
  }
}

// The caller frees the copy. Null means either null input or no memory.
char* KitCopyText(const char* text) {
  if (!text) return nullptr;
  size_t n = strlen(text);
  char* copy = static_cast<char*>(malloc(n + 1));
  if (copy) memcpy(copy, text, n + 1);
  return copy;
}

static int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decodes to bytes plus a closing NUL and returns the byte count, which callers need because the
// data may contain zeros. "TWE=" gives 19, 22 and 4: after 12 bits 'M' comes out, after the next 6
// 'a', and the 2 bits left are dropped, so the result is 2. Decoding ends at the first '=', and
// missing padding is accepted.
int32_t KitBase64Decode(const char* text, char* out, size_t outSize) {
  if (!text || !out || outSize == 0) return KIT_ERR_MISSING;
  size_t n = 0;
  uint32_t acc = 0;
  int bits = 0;
  for (const char* p = text; *p && *p != '='; p++) {
    int v = Base64Value(*p);
    if (v < 0) return KIT_ERR_MISSING;
    // Bits already written are never masked off; they shift out of the unsigned top, and the 0xFF
    // below hides the rest.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // Keeps one byte for the NUL: an outSize of 3 holds two decoded bytes. An error return
      // leaves out partly written and unterminated.
      if (n + 1 >= outSize) return KIT_ERR_MISSING;
      out[n++] = static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  out[n] = '\0';
  return static_cast<int32_t>(n);
}
