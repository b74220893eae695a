// Internal: the reader of the index file's lines, shared by the load and by
// the save's merge with what other runs wrote. Fields are runs of non-blank
// characters (a fixed set of blanks, not the locale's, so the writer's
// CacheFieldIsClean and the reader always agree); numbers take what digits
// there are and leave the rest for the next field, as scanf would.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <string>

struct IndexLine {
  std::string url, path;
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
  bool Text(std::string* out) {
    if (AtEnd()) return false;
    size_t start = pos;
    while (pos < data.size() && !IsBlank(data[pos])) pos++;
    out->assign(data, start, pos - start);
    return true;
  }
  bool Number(int base, uint32_t* out) {
    if (AtEnd()) return false;
    const char* begin = data.c_str() + pos;
    char* end = nullptr;
    unsigned long long v = base == 10 ? (unsigned long long)std::strtoll(begin, &end, 10)
                                      : std::strtoull(begin, &end, 16);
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
