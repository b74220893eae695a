// The file list of a drop (see drop_list.h).
#include "platform/desktop/drop_list.h"

#include <cctype>
#include <cstdlib>

namespace desk {
namespace {

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// False when the entry cannot be a path (it decodes to a NUL byte).
bool Decode(const std::string& line, std::string* out) {
  std::string s = line;
  bool uri = s.rfind("file://", 0) == 0;
  if (uri) {
    s = s.substr(7);
    size_t slash = s.find('/');  // "file://host/path": the host goes
    if (slash == std::string::npos) return false;
    s = s.substr(slash);
  }
  out->clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (uri && s[i] == '%' && i + 2 < s.size() && Hex(s[i + 1]) >= 0 && Hex(s[i + 2]) >= 0) {
      char c = static_cast<char>(Hex(s[i + 1]) * 16 + Hex(s[i + 2]));
      if (c == 0) return false;
      *out += c;
      i += 2;
    } else {
      *out += s[i];
    }
  }
  return !out->empty() && (*out)[0] == '/';
}

}  // namespace

std::vector<std::string> DropListFromText(const std::string& text) {
  std::vector<std::string> paths;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    std::string path;
    if (!line.empty() && Decode(line, &path)) paths.push_back(path);
    start = end + 1;
  }
  return paths;
}

}  // namespace desk
