// Local file names for URLs in the web files directory: the URL's last path
// segment, percent-decoded, cut at the first of "#?@!$^", made unique by
// replacing its last character with '0'...'y'. A name is only ever a plain
// file name inside the directory: separators, blanks and control characters
// that an escaped URL could smuggle in become '_' (a blank in a path would
// also keep the entry out of the index), and a name of nothing but dots
// becomes "web", so no URL can place a file outside the directory. Names
// beginning "webfiles." are the library's own and never given to a download
// (a document saved as the index would be read as the index).
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "netcask/cache/cache.h"
#include "netcask/cache/cache_store.h"
#include "platform/kvhost/kvhost.h"
#include "platform/system/files.h"

namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return (unsigned char)c - 87;
}

void MakePlainName(std::string& s) {
  for (char& c : s) {
    unsigned char u = (unsigned char)c;
    if (c == '/' || c == '\\' || u <= 0x20 || u == 0x7F) c = '_';
  }
}

bool OnlyDots(const std::string& s) { return s.find_first_not_of('.') == std::string::npos; }

// Taken beyond what the host's probe sees: a name the library keeps for
// itself (the index, its temporaries, its lock), and any directory entry at
// all, a dangling symlink included (a download there would land outside the
// directory).
bool NameTaken(const char* dir, const std::string& name, const std::string* ext) {
  std::string leaf = ext ? name + "." + *ext : name;
  if (IsReservedName(leaf)) return true;
  struct stat st;
  return lstat((dir + leaf).c_str(), &st) == 0;
}

}  // namespace

void PercentDecode(char* text) {
  if (text == nullptr) return;
  char* out = text;
  for (const char* p = text; *p;) {
    if (*p == '%' && p[1] != '\0' && p[2] != '\0') {
      *out++ = (char)((DigitValue(p[1]) * 16 + DigitValue(p[2])) & 0xFF);
      p += 3;
    } else if (*p == '%' && p[1] != '\0') {
      *out++ = (char)((DigitValue(p[1]) * 16) & 0xFF);
      p += 2;
    } else {
      *out++ = *p++;
    }
  }
  *out = '\0';
}

bool WebFilesDirectory(char* out, size_t size) {
  char dir[256];
  if (kdlSystem_getenv(dir, "KX_WEBFILES_DIR", sizeof dir) != 0 || dir[0] == '\0') {
    if (size) out[0] = '\0';
    return false;
  }
  size_t len = std::strlen(dir);
  const char* sep = dir[len - 1] == '/' ? "" : "/";
  int n = std::snprintf(out, size, "%s%s", dir, sep);
  if (n < 0 || (size_t)n >= size) {
    if (size) out[0] = '\0';
    return false;
  }
  return true;
}

void MakeLocalFileName(char* out, const char* url) {
  if (out == nullptr || url == nullptr) return;
  out[0] = '\0';
  if (std::strlen(url) > CACHE_MAX_URL) return;  // refused: would not fit the working copy
  char decoded[CACHE_MAX_URL + 1];
  std::memcpy(decoded, url, std::strlen(url) + 1);
  PercentDecode(decoded);

  char dir[256];
  if (!WebFilesDirectory(dir, sizeof dir)) return;
  kdlFile_mkdir(dir);
  LiveLockJoin(dir);  // a first run, which found no directory at its start, uses it from now on

  const char* sep = std::strrchr(decoded, '/');
  if (sep == nullptr || sep[1] == '\0') sep = std::strrchr(decoded, '\\');
  if (sep == nullptr || sep[1] == '\0') {
    if (!sys::TempFileCreate(dir, "web", out, CACHE_MAX_PATH + 1)) out[0] = '\0';
    return;
  }

  char segment[CACHE_MAX_URL + 1];
  std::snprintf(segment, sizeof segment, "%s", sep + 1);
  PercentDecode(segment);
  segment[std::strcspn(segment, "#?@!$^")] = '\0';
  std::string name = segment, ext;
  bool hasExt = false;
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) {
    hasExt = true;
    ext = name.substr(dot + 1);
    name.erase(dot);
  }
  // The result is decoded once more as a whole; doing it here, per part,
  // keeps the directory untouched and lets the checks below see the final name.
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back('\0');
  PercentDecode(buf.data());
  name = buf.data();
  buf.assign(ext.begin(), ext.end());
  buf.push_back('\0');
  PercentDecode(buf.data());
  ext = buf.data();
  MakePlainName(name);
  MakePlainName(ext);
  if (OnlyDots(name)) name = "web";

  if (std::strlen(dir) + name.size() + (hasExt ? 1 + ext.size() : 0) > CACHE_MAX_PATH) return;

  char found[256];
  const char* probeExt = hasExt ? ext.c_str() : nullptr;
  char next = '0';
  while (kdlFile_find(found, name.c_str(), "KX_WEBFILES_DIR", probeExt) == 1 ||
         NameTaken(dir, name, hasExt ? &ext : nullptr)) {
    if (next > 'y') return;  // every variant is taken: no name
    name.back() = next++;
  }
  // The length was checked above, so the name always fits.
  int n = hasExt ? std::snprintf(out, CACHE_MAX_PATH + 1, "%s%s.%s", dir, name.c_str(), ext.c_str())
                 : std::snprintf(out, CACHE_MAX_PATH + 1, "%s%s", dir, name.c_str());
  if (n < 0 || size_t(n) > CACHE_MAX_PATH) out[0] = '\0';
}
