// libFuzzer target: any bytes as a private-profile file. The viewer's keys
// and keys named by the file itself are read into small and large buffers
// (the length returned is the text's, cut and terminated), read as numbers,
// and a write of one key must leave every other key's value as it was and
// read back as written.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/system/profile.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct Key {
  std::string section, key;
};

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n\v\f"), e = s.find_last_not_of(" \t\r\n\v\f");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The viewer's own keys, then up to 16 keys as the file names them (a
// "[section]" line, then "key=" lines), so mutated names are read too.
std::vector<Key> KeysToRead(const std::string& text) {
  std::vector<Key> keys = {
      {"Options", "BackgroundColor"}, {"Options", "ObjectMomentum"}, {"Options", "WalkThruMap"}};
  for (int i = 0; i < 10; ++i) keys.push_back({"Files", "File" + std::to_string(i)});
  std::string section;
  size_t at = 0;
  while (at < text.size() && keys.size() < 13 + 16) {
    size_t nl = text.find('\n', at);
    std::string line = Trim(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
    at = nl == std::string::npos ? text.size() : nl + 1;
    if (!line.empty() && line[0] == '[' && line.find(']') != std::string::npos) {
      section = Trim(line.substr(1, line.find(']') - 1));
    } else if (line.find('=') != std::string::npos && line[0] != ';' && line[0] != '[') {
      // (a line starting with ';' is a comment, one starting with '[' never a key)
      std::string key = Trim(line.substr(0, line.find('=')));
      if (!key.empty() && key.find('\0') == std::string::npos && section.find('\0') == std::string::npos)
        keys.push_back({section, key});
    }
  }
  return keys;
}

std::string Read(const Key& k, const char* file, uint32_t size = 1024) {
  std::vector<char> buf(size + 1, '\x7f');
  uint32_t n = sys::ProfileReadString(k.section.c_str(), k.key.c_str(), "\x01", buf.data(), size, file);
  FUZZ_CHECK(n < size);
  FUZZ_CHECK(buf[n] == '\0');
  FUZZ_CHECK(std::strlen(buf.data()) == n);
  FUZZ_CHECK(buf[size] == '\x7f');  // nothing past the buffer
  return std::string(buf.data(), n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::ScratchDir() + "/fuzz.ini";
  fuzz::WriteBytes(path, data, size);
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<Key> keys = KeysToRead(text);

  std::vector<std::string> before;
  for (const Key& k : keys) {
    std::string full = Read(k, path.c_str());
    before.push_back(full);
    // A small buffer holds the start of the same value.
    std::string cut = Read(k, path.c_str(), 5);
    FUZZ_CHECK(full.compare(0, cut.size(), cut) == 0);
    FUZZ_CHECK(cut.size() == std::min<size_t>(full.size(), 4));
    sys::ProfileReadInt(k.section.c_str(), k.key.c_str(), 7, path.c_str());
  }

  // Writing one key keeps every other value; the key reads back as written.
  const Key& target = keys[(size * 7) % keys.size()];
  const char* value = "written value";
  if (!sys::ProfileWriteString(target.section.c_str(), target.key.c_str(), value, path.c_str())) return 0;
  FUZZ_CHECK(Read(target, path.c_str()) == value);
  for (size_t i = 0; i < keys.size(); ++i) {
    const Key& k = keys[i];
    if (strcasecmp(k.section.c_str(), target.section.c_str()) == 0 &&
        strcasecmp(k.key.c_str(), target.key.c_str()) == 0)
      continue;
    if (Read(k, path.c_str()) != before[i]) {
      std::fprintf(stderr, "[%s] %s was \"%s\", after writing [%s] %s it is \"%s\"\n", k.section.c_str(),
                   k.key.c_str(), before[i].c_str(), target.section.c_str(), target.key.c_str(),
                   Read(k, path.c_str()).c_str());
      FUZZ_CHECK(false);
    }
  }
  return 0;
}
