// Internal: the reader of the index file's lines, shared by the load and by
// the save's merge with what other runs wrote. Fields are runs of non-blank
// characters (a fixed set of blanks, not the locale's, so the writer's
// CacheFieldIsClean and the reader always agree); numbers take what digits
// there are and leave the rest for the next field, as scanf would. The
// fields are views into the index's bytes: nothing is copied per line.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

struct IndexLine {
  std::string_view url, path;
  uint32_t retention = 0, stamp = 0, size = 0, touched = 0;
};

struct IndexScanner {
  const std::string& data;
  size_t pos = 0;
  static bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  }
  void SkipBlanks() {
    while (pos < data.size() && IsBlank(data[pos])) pos++;
  }
  bool AtEnd() {
    SkipBlanks();
    return pos >= data.size();
  }
  bool Text(std::string_view* out) {
    if (AtEnd()) return false;
    size_t start = pos;
    while (pos < data.size() && !IsBlank(data[pos])) pos++;
    *out = std::string_view(data).substr(start, pos - start);
    return true;
  }
  static int Digit(char c, int base) {
    if (c >= '0' && c <= '9') return c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  // The plain case (digits alone, few enough not to overflow) is read here;
  // signs, "0x" prefixes and overlong numbers go to the C library, whose
  // reading is the rule.
  bool Number(int base, uint32_t* out) {
    if (AtEnd()) return false;
    const char* begin = data.c_str() + pos;
    const size_t most = base == 10 ? 18 : 15;
    bool prefix = base == 16 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X');
    if (!prefix && Digit(begin[0], base) >= 0) {
      uint64_t v = 0;
      size_t n = 0;
      for (int d; n <= most && (d = Digit(begin[n], base)) >= 0; n++) v = v * (uint64_t)base + (uint64_t)d;
      if (n <= most) {
        pos += n;
        *out = (uint32_t)v;
        return true;
      }
    }
    char* end = nullptr;
    unsigned long long v =
        base == 10 ? (unsigned long long)std::strtoll(begin, &end, 10) : std::strtoull(begin, &end, 16);
    if (end == begin) return false;
    pos += (size_t)(end - begin);
    *out = (uint32_t)v;
    return true;
  }
};

// Calls each(line) for every line with all six fields, in file order. A
// line with fewer adds nothing and reading goes on where the fields stopped
// matching.
template <typename Each>
void ForEachIndexLine(const std::string& data, Each&& each) {
  IndexScanner s{data};
  IndexLine l;
  while (!s.AtEnd()) {
    if (!s.Text(&l.url)) break;
    if (!s.Text(&l.path) || !s.Number(10, &l.retention) || !s.Number(16, &l.stamp) ||
        !s.Number(16, &l.size) || !s.Number(16, &l.touched))
      continue;
    each(l);
  }
}
