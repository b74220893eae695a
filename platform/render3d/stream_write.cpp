// Writing the chunked stream in the encoding the reader accepts: chunk
// headers (lengths filled in when a chunk ends), bytes, reals, integers,
// texts and the camera, palette and scene bodies, to a file or to memory.
#include <unistd.h>

#include <bit>
#include <cmath>
#include <memory>
#include <new>

#include "platform/render3d/stream_internal.h"

namespace r3d {

namespace {

// A threshold, not a cap: a single large array goes into the buffer whole, and only then is the
// buffer flushed.
constexpr size_t kFlushBytes = size_t(4) << 20;

// Gate for the public write calls. Failure is sticky: once failed is set, even by running out of
// memory, later calls report ERROR_WRITE and add nothing.
bool Writing(Stream* s) {
  if (!s || !s->writing) {
    SetError(ERROR_BAD_ARGUMENT);
    return false;
  }
  if (s->failed) {
    SetError(ERROR_WRITE);
    return false;
  }
  return true;
}

// Empties the buffer into the file. A memory stream has no file, so its buffer keeps the whole
// output. flushed grows by exactly what leaves the buffer, which keeps Offset unchanged across a
// flush.
bool Flush(Stream* s) {
  if (!s->file || s->buffer.empty()) return true;
  if (fwrite(s->buffer.data(), 1, s->buffer.size(), s->file) != s->buffer.size()) {
    s->failed = true;
    SetError(ERROR_WRITE);
    return false;
  }
  s->flushed += s->buffer.size();
  s->buffer.clear();
  return true;
}

// Appends to the buffer, which is where the other writers end up. The flush test comes after the
// whole item is in, so no item is split between file and buffer. n may be 0, as for a clump with
// no vertices.
bool Put(Stream* s, const void* data, size_t n) {
  try {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    s->buffer.insert(s->buffer.end(), p, p + n);
  } catch (const std::bad_alloc&) {
    s->failed = true;
    SetError(ERROR_OUT_OF_MEMORY);
    return false;
  }
  if (s->file && s->buffer.size() >= kFlushBytes) return Flush(s);
  return true;
}

bool PutU32(Stream* s, uint32_t v) {
  uint8_t b[4];
  StoreU32(b, v);
  return Put(s, b, 4);
}

bool PutF32(Stream* s, float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  return PutU32(s, u);
}

// Twelve floats, 48 bytes: the fourth column is not stored, and ReadMatrix12 takes it from the
// identity matrix.
bool PutMatrix12(Stream* s, const Matrix& m) {
  bool ok = true;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) ok = ok && PutF32(s, m.m[i][j]);
  return ok;
}

// Position in the whole output. With 1000 bytes flushed and 24 buffered it is 1024.
uint64_t Offset(const Stream* s) { return s->flushed + s->buffer.size(); }

// Fills in a length at an absolute offset, in the buffer or in the file.
bool Patch(Stream* s, uint64_t at, uint32_t value) {
  // Still in the buffer, as it is throughout for a memory stream, whose flushed stays 0. The four
  // bytes cannot straddle the boundary, because a header is put as one item.
  if (at >= s->flushed) {
    StoreU32(s->buffer.data() + (at - s->flushed), value);
    return true;
  }
  uint8_t b[4];
  StoreU32(b, value);
  // The buffer must go out first, while the file position is still at the end. The last seek
  // returns there so that the next flush appends. flushed does not grow for these four bytes,
  // since they replace existing ones.
  if (!Flush(s) || fseek(s->file, long(at), SEEK_SET) != 0 || fwrite(b, 1, 4, s->file) != 4 ||
      fseek(s->file, 0, SEEK_END) != 0) {
    s->failed = true;
    SetError(ERROR_WRITE);
    return false;
  }
  return true;
}

// Writes a clump and then its children, depth first, in the field order ReadClump expects.
// Triangles and each polygon's first index are not stored: the reader triangulates again and takes
// first as the running sum of the counts, so indices must lie in polygon order.
bool WriteClump(Stream* s, const Clump* c) {
  bool ok =
      PutU32(s, uint32_t(c->tag)) && PutMatrix12(s, c->transform) && PutU32(s, uint32_t(c->vertices.size()));
  if constexpr (std::endian::native == std::endian::little) {
    // The in-memory layout is the file's: write the arrays whole.
    static_assert(sizeof(Vec3) == 12);
    ok = ok && Put(s, c->vertices.data(), c->vertices.size() * sizeof(Vec3));
  } else {
    for (const Vec3& v : c->vertices) ok = ok && PutF32(s, v.x) && PutF32(s, v.y) && PutF32(s, v.z);
  }
  ok = ok && PutU32(s, uint32_t(c->polygons.size())) && PutU32(s, uint32_t(c->indices.size()));
  for (const Polygon& p : c->polygons) {
    uint8_t rec[12];
    StoreU32(rec, p.count);
    // Colour 0x112233 is stored as the bytes 11 22 33.
    rec[4] = uint8_t(p.colour >> 16);
    rec[5] = uint8_t(p.colour >> 8);
    rec[6] = uint8_t(p.colour);
    // Opacity in 0..1 becomes a byte: 0.5 gives 127.5, rounded to 128, and reads back as about
    // 0.502.
    rec[7] = uint8_t(std::lround(p.opacity * 255.0f));
    StoreU32(rec + 8, uint32_t(p.tag));
    ok = ok && Put(s, rec, 12);
  }
  if constexpr (std::endian::native == std::endian::little) {
    ok = ok && Put(s, c->indices.data(), c->indices.size() * 4);
  } else {
    for (uint32_t i : c->indices) ok = ok && PutU32(s, i);
  }
  ok = ok && PutU32(s, uint32_t(c->children.size()));
  for (const Clump* child : c->children) ok = ok && WriteClump(s, child);
  return ok;
}

}  // namespace

Stream* StreamOpenWrite(const char* path) {
  if (!path) {
    SetError(ERROR_BAD_ARGUMENT);
    return nullptr;
  }
  std::unique_ptr<Stream> s(new (std::nothrow) Stream);
  if (!s) {
    SetError(ERROR_OUT_OF_MEMORY);
    return nullptr;
  }
  s->writing = true;
  s->file = fopen(path, "wb");
  if (!s->file) {
    SetError(ERROR_FILE_OPEN);
    return nullptr;
  }
  return s.release();
}

Stream* StreamOpenMemoryWrite() {
  Stream* s = new (std::nothrow) Stream;
  if (!s) {
    SetError(ERROR_OUT_OF_MEMORY);
    return nullptr;
  }
  s->writing = true;
  return s;
}

// Only for memory streams. The address holds until the next write or the close, since the buffer
// may move as it grows. A chunk still open shows length 0 here.
const uint8_t* StreamWrittenBytes(const Stream* s, size_t* size) {
  if (!s || !s->writing || s->file) return nullptr;
  if (size) *size = s->buffer.size();
  return s->buffer.data();
}

// Closes readers and writers alike. The stream is freed even when the result is false, so it must
// not be used again.
bool StreamClose(Stream* s) {
  if (!s) return false;
  bool ok = true;
  if (s->writing) {
    if (!s->openHeaders.empty()) ok = false;  // a chunk left open
    if (s->file) {
      // The call stands before ok so that it runs even when a chunk was left open. fclose is
      // checked too, because stdio may report a write error only then.
      ok = Flush(s) && ok;
      ok = fclose(s->file) == 0 && ok;
    }
    ok = ok && !s->failed;
    if (!ok) SetError(ERROR_WRITE);
  } else if (s->fd >= 0) {
    close(s->fd);
  }
  delete s;
  return ok;
}

// The type goes out high byte first, the length low byte first. Nothing is added to openHeaders,
// so the caller must follow with exactly length bytes and no StreamEndChunk.
bool StreamWriteChunkHeader(Stream* s, uint32_t type, uint32_t length) {
  if (!Writing(s)) return false;
  uint8_t b[8] = {uint8_t(type >> 24), uint8_t(type >> 16), uint8_t(type >> 8), uint8_t(type)};
  StoreU32(b + 4, length);
  return Put(s, b, 8);
}

// Writes a header with length 0 and remembers its offset for StreamEndChunk. The nesting limit is
// the reader's own.
bool StreamBeginChunk(Stream* s, uint32_t type) {
  if (!Writing(s)) return false;
  if (s->openHeaders.size() >= size_t(kMaxChunkDepth)) {
    SetError(ERROR_TOO_DEEP);
    return false;
  }
  uint64_t at = Offset(s);
  if (!StreamWriteChunkHeader(s, type, 0)) return false;
  try {
    s->openHeaders.push_back(at);
  } catch (const std::bad_alloc&) {
    s->failed = true;
    SetError(ERROR_OUT_OF_MEMORY);
    return false;
  }
  return true;
}

// Closes the innermost open chunk. With its header at 100 and the output now at 148, the length is
// 148 - 100 - 8 = 40, stored at 104. Nested chunks count with their headers.
bool StreamEndChunk(Stream* s) {
  if (!Writing(s)) return false;
  if (s->openHeaders.empty()) {
    SetError(ERROR_BAD_ARGUMENT);
    return false;
  }
  uint64_t at = s->openHeaders.back();
  s->openHeaders.pop_back();
  uint64_t length = Offset(s) - at - 8;
  // The length field has 32 bits. The header is already off the stack and keeps length 0, so the
  // stream is marked failed.
  if (length > UINT32_MAX) {
    s->failed = true;
    SetError(ERROR_WRITE);
    return false;
  }
  return Patch(s, at + 4, uint32_t(length));
}

bool StreamWriteBytes(Stream* s, const void* data, size_t count) {
  if (!Writing(s)) return false;
  if (count == 0) return true;
  if (!data) {
    SetError(ERROR_BAD_ARGUMENT);
    return false;
  }
  return Put(s, data, count);
}

bool StreamWriteReals(Stream* s, const float* values, size_t count) {
  if (!Writing(s)) return false;
  bool ok = true;
  for (size_t i = 0; i < count && ok; ++i) ok = PutF32(s, values[i]);
  return ok;
}

bool StreamWriteInts(Stream* s, const int32_t* values, size_t count) {
  if (!Writing(s)) return false;
  bool ok = true;
  for (size_t i = 0; i < count && ok; ++i) ok = PutU32(s, uint32_t(values[i]));
  return ok;
}

bool StreamWriteString(Stream* s, const char* text) {
  if (!Writing(s) || !text) return false;
  // The terminating zero is counted and written, so an empty text has length 1.
  size_t n = strlen(text) + 1;
  if (n > UINT32_MAX) return false;
  return StreamWriteChunkHeader(s, CHUNK_STNG, uint32_t(n)) && Put(s, text, n);
}

bool StreamWriteCamera(Stream* s, const Camera* c) {
  if (!Writing(s)) return false;
  if (!c) {
    SetError(ERROR_BAD_ARGUMENT);
    return false;
  }
  // The order is fixed by StreamReadCamera, which picks these out by index, for example the clip
  // distances at 13 and 14.
  const float f[18] = {c->pos.x,         c->pos.y,         c->pos.z,        c->at.x,     c->at.y,
                       c->at.z,          c->up.x,          c->up.y,         c->up.z,     c->windowW,
                       c->windowH,       c->offsetX,       c->offsetY,      c->nearClip, c->farClip,
                       c->background[0], c->background[1], c->background[2]};
  const Image* bd = c->backdrop;
  int32_t ints[5] = {c->projection, c->vpW, c->vpH, bd ? bd->width : 0, bd ? bd->height : 0};
  // The reader rejects larger sides, so a viewport 4000 wide is stored as 2048.
  if (ints[1] > kMaxCameraImageSide) ints[1] = kMaxCameraImageSide;
  if (ints[2] > kMaxCameraImageSide) ints[2] = kMaxCameraImageSide;
  bool ok = StreamBeginChunk(s, CHUNK_CAME) && PutU32(s, kCameraVersion) && StreamWriteReals(s, f, 18) &&
            StreamWriteInts(s, ints, 5);
  // Without a backdrop both sizes were written as 0, and the reader then expects neither these six
  // integers nor pixels.
  if (ok && bd) {
    const int32_t b[6] = {c->backdropSrcX, c->backdropSrcY, c->backdropX,
                          c->backdropY,    c->backdropW,    c->backdropH};
    ok = StreamWriteInts(s, b, 6);
    for (size_t i = 0; i < bd->pixels.size() && ok; ++i) {
      uint32_t p = bd->pixels[i];
      const uint8_t rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
      ok = Put(s, rgb, 3);
    }
  }
  return ok && StreamEndChunk(s);
}

bool StreamWritePalette(Stream* s, const uint8_t entries[1024]) {
  if (!Writing(s) || !entries) return false;
  return StreamWriteChunkHeader(s, CHUNK_PALL, 1024) && Put(s, entries, 1024);
}

bool StreamWriteScene(Stream* s, const Scene* scene) {
  if (!Writing(s)) return false;
  if (!scene) {
    SetError(ERROR_BAD_ARGUMENT);
    return false;
  }
  bool ok = StreamBeginChunk(s, CHUNK_SCEN) && PutU32(s, kSceneVersion) &&
            PutU32(s, uint32_t(scene->lights.size()));
  for (const Light* l : scene->lights) {
    // The name is cut to the 255 bytes the reader accepts and stored without its terminator, which
    // ReadLight puts back. No name is stored as length 0.
    uint32_t n = l->name ? uint32_t(strnlen(l->name, kMaxLightName)) : 0;
    ok = ok && PutU32(s, uint32_t(l->type)) && PutU32(s, uint32_t(l->state)) && PutF32(s, l->colour[0]) &&
         PutF32(s, l->colour[1]) && PutF32(s, l->colour[2]) && PutMatrix12(s, l->transform) && PutU32(s, n) &&
         (n == 0 || Put(s, l->name, n));
  }
  ok = ok && PutU32(s, uint32_t(scene->clumps.size()));
  for (const Clump* c : scene->clumps) ok = ok && WriteClump(s, c);
  // After a failure the chunk stays open, so StreamClose also returns false.
  return ok && StreamEndChunk(s);
}

}  // namespace r3d
