// The .vxa animation script reader: the ".vxa" name rule, the magic first
// line, tokenizing at " (),:\t\r\n", keyword values, "Clump" matrix lines,
// and freeing a script. Builds the doubly linked list of ScriptFrame records
// that playback (playback.cpp) steps through.
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "vxview/navigation/navigation.h"

namespace {

constexpr size_t kPathLimit = 260;      // including the terminator
constexpr int kLineBuffer = 1024;       // keyword lines: pieces of 1023
constexpr int kMatrixLineBuffer = 512;  // matrix lines: 511 characters
constexpr const char* kMagic = "VX-ANI-V0";
constexpr const char* kSeparators = " (),:\t\r\n";

bool EqualNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
      return false;
  return *a == *b;
}

// Length of the leading decimal real of s (sign, digits with an optional
// point, optional exponent), 0 when s does not start with one.
size_t RealPrefix(const char* s) {
  size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  size_t digits = 0;
  while (std::isdigit(static_cast<unsigned char>(s[i]))) {
    ++i;
    ++digits;
  }
  if (s[i] == '.') {
    ++i;
    while (std::isdigit(static_cast<unsigned char>(s[i]))) {
      ++i;
      ++digits;
    }
  }
  if (digits == 0) return 0;
  if (s[i] == 'e' || s[i] == 'E') {
    size_t j = i + 1;
    if (s[j] == '+' || s[j] == '-') ++j;
    if (std::isdigit(static_cast<unsigned char>(s[j]))) {
      while (std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      i = j;
    }
  }
  return i;
}

// The leading real of s, 0 when there is none. Independent of the locale.
double ToReal(const char* s, size_t* used = nullptr) {
  size_t n = RealPrefix(s);
  if (used) *used = n;
  if (n == 0) return 0.0;
  const char* begin = s;
  bool negative = false;
  if (*begin == '+' || *begin == '-') {
    negative = *begin == '-';
    ++begin;
  }
  double value = 0.0;
  auto r = std::from_chars(begin, s + n, value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: infinity or zero, as a C
    // conversion gives.
    const char* e = begin;
    while (e < s + n && *e != 'e' && *e != 'E') ++e;
    bool big = e == s + n || e[1] != '-';
    value = big ? HUGE_VAL : 0.0;
  }
  return negative ? -value : value;
}

// The leading integer of s (optional sign, digits), 0 when there is none;
// values beyond 32 bits saturate.
int32_t ToInteger(const char* s) {
  int i = 0;
  bool negative = false;
  if (s[i] == '+' || s[i] == '-') {
    negative = s[i] == '-';
    ++i;
  }
  long long value = 0;
  while (std::isdigit(static_cast<unsigned char>(s[i]))) {
    if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (s[i] - '0');
    ++i;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int32_t>(value);
}

// Up to count reals from the tokens after the keyword into out; missing
// values leave their fields as they were.
void ReadReals(char** save, float* out, int count) {
  for (int i = 0; i < count; ++i) {
    char* token = strtok_r(nullptr, kSeparators, save);
    if (!token) return;
    out[i] = static_cast<float>(ToReal(token));
  }
}

// One matrix row: up to four white-space separated decimal reals; reading
// stops at the first text that is not one.
void ReadMatrixRow(const char* line, double row[4]) {
  const char* p = line;
  for (int j = 0; j < 4; ++j) {
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    size_t used = 0;
    double v = ToReal(p, &used);
    if (used == 0) return;
    row[j] = v;
    p += used;
  }
}

bool IsMagicLine(const char* line) {
  size_t n = std::strlen(kMagic);
  if (std::strncmp(line, kMagic, n) != 0) return false;
  return std::strcmp(line + n, "\n") == 0 || std::strcmp(line + n, "\r\n") == 0;
}

}  // namespace

ScriptFrame* ParseAnimationScript(const char* path) {
  if (!path) return nullptr;
  const char* dot = std::strrchr(path, '.');
  if (!dot) return nullptr;
  size_t stem = static_cast<size_t>(dot - path) + 1;  // up to and with the dot
  if (stem + 3 + 1 > kPathLimit) return nullptr;
  char name[kPathLimit];
  std::memcpy(name, path, stem);
  std::memcpy(name + stem, "vxa", 4);

  FILE* file = std::fopen(name, "r");
  if (!file) return nullptr;
  char line[kLineBuffer];
  if (!std::fgets(line, sizeof line, file) || !IsMagicLine(line)) {
    std::fclose(file);
    return nullptr;
  }

  ScriptFrame* head = nullptr;
  ScriptFrame* frame = nullptr;
  ClumpPose* lastPose = nullptr;
  while (std::fgets(line, sizeof line, file)) {
    char* save = nullptr;
    char* keyword = strtok_r(line, kSeparators, &save);
    if (!keyword) continue;
    if (EqualNoCase(keyword, "Frame")) {
      ScriptFrame* f = new (std::nothrow) ScriptFrame{};
      if (!f) break;  // out of memory: the frames so far are the script
      char* value = strtok_r(nullptr, kSeparators, &save);
      f->number = value ? ToInteger(value) : 0;
      if (!head) {
        head = f;
      } else {
        frame->next = f;
        f->prev = frame;
      }
      frame = f;
      lastPose = nullptr;
    } else if (EqualNoCase(keyword, "Clump")) {
      ClumpPose pose{};
      char* a = strtok_r(nullptr, kSeparators, &save);
      char* b = a ? strtok_r(nullptr, kSeparators, &save) : nullptr;
      if (a) pose.sceneTag = ToInteger(a);
      if (b) pose.partTag = ToInteger(b);
      char row[kMatrixLineBuffer];
      for (int i = 0; i < 3; ++i) {
        if (!std::fgets(row, sizeof row, file)) break;
        ReadMatrixRow(row, pose.matrix[i]);
      }
      if (frame) {
        ClumpPose* p = new (std::nothrow) ClumpPose(pose);
        if (!p) break;
        p->next = nullptr;
        if (lastPose)
          lastPose->next = p;
        else
          frame->poses = p;
        lastPose = p;
      }
    } else if (!frame) {
      continue;  // other keywords before the first frame
    } else if (EqualNoCase(keyword, "Camera")) {
      ReadReals(&save, frame->position, 3);
    } else if (EqualNoCase(keyword, "LookAt")) {
      ReadReals(&save, frame->lookAt, 3);
    } else if (EqualNoCase(keyword, "LookUp")) {
      ReadReals(&save, frame->lookUp, 3);
    } else if (EqualNoCase(keyword, "ViewPort")) {
      ReadReals(&save, frame->viewWindow, 2);
    } else if (EqualNoCase(keyword, "Offset")) {
      ReadReals(&save, frame->viewOffset, 2);
    } else if (EqualNoCase(keyword, "Clip")) {
      float clip[2] = {frame->nearClip, frame->farClip};
      ReadReals(&save, clip, 2);
      frame->nearClip = clip[0];
      frame->farClip = clip[1];
    } else if (EqualNoCase(keyword, "Perspective")) {
      char* word = strtok_r(nullptr, kSeparators, &save);
      frame->perspective = word && EqualNoCase(word, "On") ? 1 : 0;
    }
  }
  std::fclose(file);
  return head;
}

void FreeAnimationScript(ScriptFrame* first) {
  while (first) {
    ScriptFrame* next = first->next;
    for (ClumpPose* p = first->poses; p;) {
      ClumpPose* n = p->next;
      delete p;
      p = n;
    }
    delete first;
    first = next;
  }
}
