// The filter modules: "Cookies" (libcurl's cookie engine shared by every
// transfer, loaded from and written back to the cookie jar file), and the
// "Basic" and "Digest" authorisation filters, which take the credentials of
// the host's "Authorization: BASIC ..." header and hand them to libcurl:
// Basic goes with the first request, Digest answers the server's challenge.
#include "kit_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>

// Keeps one libcurl cookie share for the whole process and prepares HTTP transfers with cookies
// and login data. KitCookiesInit creates the share in gCookies and fills it from the jar file;
// CookiePrepare then attaches it to transfers, so they read and extend the same set of cookies.
// KitCookiesTerminate writes the lasting ones back and needs the share, so it has to run before
// KitCookiesShutdown drops it. The two authorisation hooks go through AuthPrepare, which moves
// user and password from the header list into the transfer's ProtocolHandle and adds a scheme bit
// to authMask.
constexpr size_t kJarNameLimit = 260;  // a joined jar name this long or longer is not used

// loaded is 1 between KitCookiesInit and KitCookiesTerminate; it gates both CookiePrepare and the
// write-back, while share may live on after it is cleared.
struct CookieState {
  CURLSH* share;
  int32_t loaded;
};
static CookieState gCookies;

CURLSH* KitCookieShare() { return gCookies.share; }

// The user's data directory for the jar: $XDG_DATA_HOME/netcask/, else ~/.local/share/netcask/.
static void DefaultJarPath(char* buffer, size_t size) {
  buffer[0] = '\0';
  const char* xdg = getenv("XDG_DATA_HOME");
  // Only an absolute path counts: a relative value is passed over and HOME is tried, and with
  // neither the result stays empty.
  if (xdg && xdg[0] == '/') {
    snprintf(buffer, size, "%s/netcask/", xdg);
    return;
  }
  const char* home = getenv("HOME");
  if (home && home[0] == '/') snprintf(buffer, size, "%s/.local/share/netcask/", home);
}

void KitCookieJarName(char* buffer, size_t size) {
  buffer[0] = '\0';
  const KitOptionStore* s = KitModuleOptions(KIT_MOD_COOKIES);
  const char* path = KitOptionValue(s, "cookiejar_path");
  const char* name = KitOptionValue(s, "cookiejar_name");
  if (!*path || !*name) return;
  // The two parts are joined without a separator, so the path must end in a slash, as the default
  // one does. A path of 200 characters and a name of 60 make 260, which already gives an empty
  // result.
  if (strlen(path) + strlen(name) >= kJarNameLimit || strlen(path) + strlen(name) >= size) return;
  snprintf(buffer, size, "%s%s", path, name);
}

// Makes a handle that performs no transfer: libcurl reads and sets cookies through an easy handle,
// so this one is just the way into the share. The caller cleans it up, or the share stays in use.
static CURL* ShareHandle() {
  CURL* e = curl_easy_init();
  if (!e) return nullptr;
  curl_easy_setopt(e, CURLOPT_SHARE, gCookies.share);
  curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
  return e;
}

static void LoadJar() {
  char jar[kJarNameLimit + 16];
  KitCookieJarName(jar, sizeof jar);
  if (!jar[0]) return;
  FILE* f = fopen(jar, "r");
  if (!f) return;
  CURL* e = ShareHandle();
  char line[8192];
  while (e && fgets(line, sizeof line, f)) {
    size_t n = strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
    if (n == 0) continue;
    char text[8300];
    // libcurl takes a cookie in header form when the text starts with this prefix, and JarLine
    // writes the rest in that form. The longest line, 8191 characters, plus the 12 of the prefix
    // fits in 8300.
    snprintf(text, sizeof text, "Set-Cookie: %s", line);
    curl_easy_setopt(e, CURLOPT_COOKIELIST, text);
  }
  if (e) curl_easy_cleanup(e);
  fclose(f);
}

int32_t KitCookiesInit() {
  KitOptionStore* s = KitModuleOptions(KIT_MOD_COOKIES);
  char path[kJarNameLimit + 16];
  DefaultJarPath(path, sizeof path);
  // Must come before LoadJar, which builds the file name from this option.
  KitOptionSet(s, "cookiejar_path", path);
  // A share left from an earlier run is kept, because handles may still be attached to it.
  if (!gCookies.share) {
    gCookies.share = curl_share_init();
    if (!gCookies.share) return KIT_ERR_MEMORY;
    curl_share_setopt(gCookies.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  }
  LoadJar();
  gCookies.loaded = 1;
  return KIT_OK;
}

static const char* const kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "Wdy, DD-Mon-YYYY HH:MM:SS GMT" with a blank before a single-digit day.
static void FormatExpiry(time_t t, char* buffer, size_t size) {
  struct tm tm {};
  gmtime_r(&t, &tm);
  snprintf(buffer, size, "%s, %2d-%s-%04d %02d:%02d:%02d GMT", kWeekdays[tm.tm_wday], tm.tm_mday,
           kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Makes the jar's directory (private to the user) when it is missing.
static void MakeDirectories(const char* file) {
  char dir[kJarNameLimit + 16];
  snprintf(dir, sizeof dir, "%s", file);
  char* slash = strrchr(dir, '/');
  if (!slash || slash == dir) return;
  *slash = '\0';
  for (char* p = dir + 1; *p; p++) {
    if (*p != '/') continue;
    *p = '\0';
    // Parents that already exist make mkdir fail, which is ignored. For /a/b/jar the loop makes
    // /a, and the call after it makes /a/b.
    mkdir(dir, 0700);
    *p = '/';
  }
  mkdir(dir, 0700);
}

// One jar line from a cookie in curl's Netscape form; 0 when it is not kept.
static int32_t JarLine(const char* netscape, time_t now, char* out, size_t size) {
  char copy[8192];
  snprintf(copy, sizeof copy, "%s", netscape);
  char* p = copy;
  // libcurl puts this mark in front of the domain of HttpOnly cookies; without the skip it would
  // become part of the domain.
  if (strncmp(p, "#HttpOnly_", 10) == 0) p += 10;
  char* fields[7];
  for (int i = 0; i < 7; i++) {
    fields[i] = p;
    // Six tabs separate seven fields, so the last one, the value, runs to the end of the line. A
    // line with fewer tabs is dropped.
    if (i < 6) {
      char* tab = strchr(p, '\t');
      if (!tab) return 0;
      *tab = '\0';
      p = tab + 1;
    }
  }
  const char* domain = fields[0];
  const char* path = fields[2];
  int secure = strcmp(fields[3], "TRUE") == 0;
  long long expires = strtoll(fields[4], nullptr, 10);
  if (expires <= 0 || expires <= now) return 0;  // session or expired cookie
  char when[40];
  FormatExpiry(static_cast<time_t>(expires), when, sizeof when);
  // Expiry 2000000000 for sid with value abc, path / and domain .example.org gives "sid=abc;
  // expires=Wed, 18-May-2033 03:33:20 GMT; path=/; domain=.example.org".
  snprintf(out, size, "%s=%s; expires=%s; path=%s; domain=%s%s", fields[5], fields[6], when, path, domain,
           secure ? "; secure" : "");
  return 1;
}

int32_t KitCookiesTerminate() {
  if (!gCookies.share || !gCookies.loaded) return KIT_OK;
  // Cleared before the work, so a second call returns KIT_OK without writing and new transfers no
  // longer get the share.
  gCookies.loaded = 0;
  char jar[kJarNameLimit + 16];
  KitCookieJarName(jar, sizeof jar);
  if (!jar[0]) return KIT_ERR_MISSING;
  CURL* e = ShareHandle();
  if (!e) return KIT_ERR_MEMORY;
  curl_slist* cookies = nullptr;
  curl_easy_getinfo(e, CURLINFO_COOKIELIST, &cookies);
  MakeDirectories(jar);
  char temp[kJarNameLimit + 32];
  // The jar is written under a temporary name in the same directory, because rename replaces a
  // file in one step only within a file system. Until then the old jar stays whole.
  snprintf(temp, sizeof temp, "%s.%d.tmp", jar, static_cast<int>(getpid()));
  // A leftover with the same process number would make the O_EXCL open below fail.
  unlink(temp);
  int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  int32_t result = KIT_ERR_GENERAL;
  if (fd >= 0) {
    fchmod(fd, 0600);
    FILE* f = fdopen(fd, "w");
    if (f) {
      time_t now = time(nullptr);
      char line[9000];
      int ok = 1;
      for (curl_slist* c = cookies; c; c = c->next)
        if (JarLine(c->data, now, line, sizeof line) && fprintf(f, "%s\n", line) < 0) ok = 0;
      // The data must be on disk before the rename, or a crash could leave an incomplete jar under
      // the final name.
      if (fflush(f) != 0 || fsync(fileno(f)) != 0) ok = 0;
      if (fclose(f) != 0) ok = 0;
      if (ok && rename(temp, jar) == 0)
        result = KIT_OK;
      else
        unlink(temp);
    } else {
      // Without a FILE nothing else owns the descriptor; in the other branch fclose closes it.
      close(fd);
      unlink(temp);
    }
  }
  curl_slist_free_all(cookies);
  curl_easy_cleanup(e);
  return result;
}

void KitCookiesShutdown() {
  // libcurl refuses the cleanup while a handle still uses the share. The pointer is then kept, so
  // a later call can try again.
  if (gCookies.share && curl_share_cleanup(gCookies.share) == CURLSHE_OK) gCookies.share = nullptr;
  gCookies.loaded = 0;
}

static ProtocolHandle* HandleOf(void* easy) {
  ProtocolHandle* h = nullptr;
  if (easy) curl_easy_getinfo(static_cast<CURL*>(easy), CURLINFO_PRIVATE, reinterpret_cast<char**>(&h));
  return h;
}

static int32_t CookiePrepare(void*, HeaderList*, void* easy) {
  ProtocolHandle* h = HandleOf(easy);
  if (!h || !h->isHttp || !gCookies.share || !gCookies.loaded) return KIT_OK;
  curl_easy_setopt(static_cast<CURL*>(easy), CURLOPT_SHARE, gCookies.share);
  curl_easy_setopt(static_cast<CURL*>(easy), CURLOPT_COOKIEFILE, "");
  return KIT_OK;
}

// Takes the credentials out of "Authorization: BASIC <base64 of user:password>".
static void TakeCredentials(ProtocolHandle* h, HeaderList* headers) {
  // With both authorisation filters in use, the first one takes the header away; the second finds
  // the user here and only adds its bit.
  if (h->authUser) return;
  const char* value = KitHeaderListFind(headers, "Authorization");
  if (!value || strncasecmp(value, "basic ", 6) != 0) return;
  char decoded[256];
  if (KitBase64Decode(value + 6, decoded, sizeof decoded) < 0) return;
  // The first colon ends the user, so the password may hold more: "ann:a:b" gives user ann and
  // password a:b.
  char* colon = strchr(decoded, ':');
  if (!colon) return;
  *colon = '\0';
  h->authUser = KitCopyText(decoded);
  h->authPassword = KitCopyText(colon + 1);
  if (!h->authUser || !h->authPassword) {
    free(h->authUser);
    free(h->authPassword);
    h->authUser = h->authPassword = nullptr;
    return;
  }
  // Removed only once both copies exist; on an earlier return the header stays in the list as the
  // host wrote it.
  KitHeaderListRemove(headers, "Authorization");
}

static int32_t AuthPrepare(HeaderList* headers, void* easy, int32_t scheme) {
  ProtocolHandle* h = HandleOf(easy);
  if (!h || !h->isHttp || !headers) return KIT_OK;
  TakeCredentials(h, headers);
  // The bits add up: CURLAUTH_BASIC (1) and CURLAUTH_DIGEST (2) together give 3, which offers both
  // schemes.
  if (h->authUser) h->authMask |= scheme;
  return KIT_OK;
}

static int32_t BasicPrepare(void*, HeaderList* headers, void* easy) {
  return AuthPrepare(headers, easy, static_cast<int32_t>(CURLAUTH_BASIC));
}
static int32_t DigestPrepare(void*, HeaderList* headers, void* easy) {
  return AuthPrepare(headers, easy, static_cast<int32_t>(CURLAUTH_DIGEST));
}

static const FilterTable kCookieFilter = {CookiePrepare};
static const FilterTable kDigestFilter = {DigestPrepare};
static const FilterTable kBasicFilter = {BasicPrepare};
const FilterTable* KitCookieFilterTable() { return &kCookieFilter; }
const FilterTable* KitDigestFilterTable() { return &kDigestFilter; }
const FilterTable* KitBasicFilterTable() { return &kBasicFilter; }
