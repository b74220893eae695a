// The stream record shared by the reader and the writer, and the little-endian
// encoding helpers (see docs/vxs-format.md).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/render3d/internal.h"

namespace r3d {

constexpr uint32_t kCameraVersion = 1;
constexpr uint32_t kSceneVersion = 1;
constexpr int kMaxChunkDepth = 32;
constexpr int kMaxClumpDepth = 64;
constexpr int kMaxCameraImageSide = 2048;
constexpr int kMaxBackdropSide = 16384;
constexpr uint32_t kMaxLightName = 255;
constexpr uint32_t kMaxPolygonVertexCount = 65535;

// Bytes a file stream holds for reading, and the bounds a caller may set.
constexpr size_t kDefaultReadWindow = size_t(256) << 10;
constexpr size_t kMinReadWindow = 64;
constexpr size_t kMaxReadWindow = size_t(16) << 20;

struct Stream {
  bool writing = false;
  // Reading: the input's size; the bytes [winStart, winStart + winLen) of
  // the input at win; the position, the ends of the open chunks (offsets in
  // the input). A memory stream holds its whole input in data. A file
  // stream keeps its file open and reads it through a window of winCap
  // bytes in data; large arrays go from the file straight to their place.
  uint64_t size = 0;
  int fd = -1;
  std::vector<uint8_t> data;
  const uint8_t* win = nullptr;
  uint64_t winStart = 0;
  size_t winLen = 0, winCap = 0;
  size_t pos = 0;
  std::vector<size_t> ends;
  bool haveLast = false;
  uint32_t lastType = 0, lastLength = 0;
  size_t lastEnd = 0;
  // Writing: bytes not yet flushed, what went to the file before them, the
  // offsets of the open chunks' headers.
  FILE* file = nullptr;
  std::vector<uint8_t> buffer;
  uint64_t flushed = 0;
  std::vector<uint64_t> openHeaders;
  bool failed = false;
};

inline uint32_t LoadU32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline float LoadF32(const uint8_t* p) {
  uint32_t u = LoadU32(p);
  float f;
  memcpy(&f, &u, 4);
  return f;
}
inline void StoreU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

}  // namespace r3d
