// Private-profile files: parsing and rewriting of "[section]" / "key=value"
// text files. Reads scan the file each time (the files are tiny and read a
// handful of times per run); writes rewrite the whole file through a
// temporary file and a rename, so a failed write never leaves half a file.
#include "platform/system/profile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sys {

namespace {

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace((unsigned char)s[b])) b++;
  while (e > b && std::isspace((unsigned char)s[e - 1])) e--;
  return s.substr(b, e - b);
}

bool SameNoCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; i++)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  return true;
}

std::vector<std::string> ReadLines(const std::string& path, bool* exists) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  *exists = bool(in);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// "[name]" on a line gives name (trimmed); anything else gives false.
bool SectionName(const std::string& line, std::string* name) {
  std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return false;
  size_t close = t.find(']');
  if (close == std::string::npos) return false;
  *name = Trim(t.substr(1, close - 1));
  return true;
}

// "key=value" gives key and value (both trimmed); comments and other lines false.
bool KeyValue(const std::string& line, std::string* key, std::string* value) {
  std::string t = Trim(line);
  if (t.empty() || t[0] == ';' || t[0] == '[') return false;
  size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  *key = Trim(t.substr(0, eq));
  *value = Trim(t.substr(eq + 1));
  return true;
}

// Index of the line holding key in section, or -1. *sectionLine gets the
// section header's line (-1 when absent), *lastLine the last key line of it.
int FindKey(const std::vector<std::string>& lines, const char* section, const char* key, int* sectionLine,
            int* lastLine) {
  *sectionLine = -1;
  *lastLine = -1;
  bool inSection = false;
  for (size_t i = 0; i < lines.size(); i++) {
    std::string name, k, v;
    if (SectionName(lines[i], &name)) {
      if (inSection) break;  // the first matching section is the one used
      inSection = SameNoCase(name, section);
      if (inSection) *sectionLine = *lastLine = (int)i;
      continue;
    }
    if (!inSection) continue;
    if (KeyValue(lines[i], &k, &v)) {
      *lastLine = (int)i;
      if (SameNoCase(k, key)) return (int)i;
    }
  }
  return -1;
}

// A value written as "text" or 'text' is read as text: one pair of the same
// quote character around the whole (trimmed) value is dropped, as the
// platform's private-profile reading does. A lone quote character, quotes
// that do not match and quotes inside the value are kept.
std::string Unquoted(const std::string& value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

bool MakeDirs(const std::string& dir) {
  if (dir.empty()) return true;
  std::string partial;
  std::stringstream ss(dir);
  std::string part;
  if (dir[0] == '/') partial = "/";
  while (std::getline(ss, part, '/')) {
    if (part.empty()) continue;
    partial += part;
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    partial += "/";
  }
  return true;
}

}  // namespace

std::string ProfilePath(const char* file) {
  if (file == nullptr) return std::string();
  if (std::strchr(file, '/') != nullptr) return file;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/" + file;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : ".") + "/.config/" + file;
}

uint32_t ProfileReadString(const char* section, const char* key, const char* def, char* out, uint32_t size,
                           const char* file) {
  if (out == nullptr || size == 0) return 0;
  std::string value = def ? def : "";
  if (section != nullptr && key != nullptr) {
    bool exists = false;
    std::vector<std::string> lines = ReadLines(ProfilePath(file), &exists);
    int sectionLine, lastLine;
    int at = FindKey(lines, section, key, &sectionLine, &lastLine);
    std::string k;
    // A NUL byte in the file ends the value: callers get text, and the
    // length returned is that text's.
    if (at >= 0 && KeyValue(lines[at], &k, &value)) value = Unquoted(Trim(value.c_str()));
  }
  size_t n = value.size() < size - 1 ? value.size() : size - 1;
  std::memcpy(out, value.data(), n);
  out[n] = '\0';
  return (uint32_t)n;
}

int32_t ProfileReadInt(const char* section, const char* key, int32_t def, const char* file) {
  char buf[128];
  char marker[] = "\x01";
  ProfileReadString(section, key, marker, buf, sizeof buf, file);
  if (std::strcmp(buf, marker) == 0) return def;
  return (int32_t)std::strtol(buf, nullptr, 10);
}

bool ProfileWriteString(const char* section, const char* key, const char* value, const char* file) {
  if (section == nullptr || key == nullptr) return false;
  std::string path = ProfilePath(file);
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && !MakeDirs(path.substr(0, slash))) return false;

  bool exists = false;
  std::vector<std::string> lines = ReadLines(path, &exists);
  std::string entry = std::string(key) + "=" + (value ? value : "");
  int sectionLine, lastLine;
  int at = FindKey(lines, section, key, &sectionLine, &lastLine);
  if (at >= 0) {
    lines[at] = entry;
  } else if (sectionLine >= 0) {
    lines.insert(lines.begin() + lastLine + 1, entry);
  } else {
    if (!lines.empty() && !Trim(lines.back()).empty()) lines.push_back("");
    lines.push_back(std::string("[") + section + "]");
    lines.push_back(entry);
  }

  std::string tmp = path + ".tmp" + std::to_string(getpid());
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = true;
  for (const std::string& l : lines) {
    if (std::fwrite(l.data(), 1, l.size(), f) != l.size() || std::fputc('\n', f) == EOF) ok = false;
  }
  if (std::fclose(f) != 0) ok = false;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace sys
