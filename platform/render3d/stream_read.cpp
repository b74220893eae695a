// Reading the chunked stream: open a file or memory, chunk headers nested in
// their enclosing chunks, bytes, reals, integers, skip, and the camera,
// palette and scene bodies. Every count, length, index and depth is checked
// against the bytes left in the chunk before anything is allocated.
//
// A file is not copied whole: small items come through a bounded window of
// the file, and a large array (vertices, indices, a text read whole) goes
// from the file straight into the memory that keeps it, so loading holds
// little more than the scene being built.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <memory>
#include <new>

#include "platform/render3d/stream_internal.h"

namespace r3d {

namespace {

size_t readWindowBytes = kDefaultReadWindow;

// Reads up to n bytes at offset at; gives the count read (less at the end of
// the file) or -1 on an error.
long long PreadFull(int fd, void* out, size_t n, uint64_t at) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = pread(fd, static_cast<uint8_t*>(out) + got, n - got, off_t(at + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += size_t(r);
  }
  return (long long)got;
}

// Bytes of the input from at that the window already holds.
size_t Held(const Stream* s, uint64_t at) {
  if (at < s->winStart || at >= s->winStart + s->winLen) return 0;
  return size_t(s->winStart + s->winLen - at);
}

// Makes the n bytes of the input at at (n at most the window's capacity,
// at + n at most the input's size) contiguous in memory and gives their
// address. Failure (nullptr): the file gave fewer bytes than its size at
// open promised, or could not be read.
const uint8_t* Bytes(Stream* s, uint64_t at, size_t n) {
  if (Held(s, at) >= n) return s->win + (at - s->winStart);
  if (s->fd < 0) return nullptr;  // a memory stream holds all its input
  assert(n <= s->winCap);
  size_t want = size_t(std::min<uint64_t>(s->winCap, s->size > at ? s->size - at : 0));
  long long got = PreadFull(s->fd, s->data.data(), want, at);
  s->winStart = at;
  s->winLen = got > 0 ? size_t(got) : 0;
  return s->winLen >= n ? s->win : nullptr;
}

// Copies n bytes of the input at at to out: what the window holds, then the
// rest straight from the file when it is large, else through the window.
// Failure (false): as for Bytes.
bool CopyBytes(Stream* s, uint64_t at, void* out, size_t n) {
  uint8_t* dst = static_cast<uint8_t*>(out);
  size_t held = std::min(Held(s, at), n);
  if (held > 0) memcpy(dst, s->win + (at - s->winStart), held);
  at += held;
  dst += held;
  n -= held;
  if (n == 0) return true;
  if (s->fd < 0) return false;
  if (n >= s->winCap / 2) return PreadFull(s->fd, dst, n, at) == (long long)n;
  const uint8_t* p = Bytes(s, at, n);
  if (!p) return false;
  memcpy(dst, p, n);
  return true;
}

// Closes every chunk whose end the position has reached.
void Settle(Stream* s) {
  while (!s->ends.empty() && s->pos >= s->ends.back()) s->ends.pop_back();
}

size_t Limit(const Stream* s) { return s->ends.empty() ? size_t(s->size) : s->ends.back(); }

bool Reading(Stream* s) {
  if (!s || s->writing) {
    SetError(ERROR_BAD_ARGUMENT);
    return false;
  }
  Settle(s);
  return true;
}

// A cursor over one body: reads fail (and stay failed) past its end.
struct Cursor {
  Stream* s = nullptr;
  uint64_t at = 0, end = 0;  // offsets in the input
  int error = ERROR_NONE;

  uint64_t Left() const { return end - at; }
  bool Need(uint64_t n) {
    if (error) return false;
    if (n > Left()) {
      error = ERROR_READ;
      return false;
    }
    return true;
  }
  void Fail(int code) {
    if (!error) error = code;
  }
  // The next n bytes (n small), or nullptr past the end.
  const uint8_t* Take(size_t n) {
    if (!Need(n)) return nullptr;
    const uint8_t* p = Bytes(s, at, n);
    if (!p) {
      Fail(ERROR_READ);
      return nullptr;
    }
    at += n;
    return p;
  }
  // Copies the next n bytes to out.
  bool Copy(void* out, uint64_t n) {
    if (!Need(n)) return false;
    if (n > 0 && !CopyBytes(s, at, out, size_t(n))) {
      Fail(ERROR_READ);
      return false;
    }
    at += n;
    return true;
  }
  // The next whole items of unit bytes, as many as the window holds (at
  // least one, at most count): gives their address and sets *got. count
  // items must be left (checked by the caller).
  const uint8_t* Items(uint64_t count, size_t unit, size_t* got) {
    *got = 0;
    if (error || count == 0) return nullptr;
    assert(count * unit <= Left());
    size_t held = Held(s, at);
    if (held < unit) {
      uint64_t want = std::min<uint64_t>(count * unit, s->fd < 0 ? count * unit : s->winCap / unit * unit);
      if (!Bytes(s, at, size_t(want))) {
        Fail(ERROR_READ);
        return nullptr;
      }
      held = Held(s, at);
    }
    const uint8_t* p = s->win + (at - s->winStart);
    size_t n = size_t(std::min<uint64_t>(count, held / unit));
    at += uint64_t(n) * unit;
    *got = n;
    return p;
  }
  uint32_t U32() {
    const uint8_t* p = Take(4);
    return p ? LoadU32(p) : 0;
  }
  int32_t I32() { return int32_t(U32()); }
  float F32() {
    const uint8_t* p = Take(4);
    if (!p) return 0;
    float v = LoadF32(p);
    if (!std::isfinite(v)) Fail(ERROR_BAD_FORMAT);
    return v;
  }
  void Floats(float* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = F32();
  }
};

bool BeginBody(Stream* s, uint32_t type, Cursor* c) {
  if (!Reading(s)) return false;
  if (!s->haveLast || s->lastType != type) {
    SetError(ERROR_WRONG_CHUNK);
    return false;
  }
  if (s->pos > s->lastEnd) {
    SetError(ERROR_READ);
    return false;
  }
  c->s = s;
  c->at = s->pos;
  c->end = s->lastEnd;
  return true;
}

// Ends a body read: the stream moves to the end of the chunk either way.
template <class T>
T* EndBody(Stream* s, Cursor* c, T* object) {
  s->pos = s->lastEnd;
  Settle(s);
  if (c->error) {
    SetError(c->error);
    return nullptr;
  }
  if (!object) return nullptr;
  ClearError();
  return object;
}

void ReadMatrix12(Cursor* c, Matrix* m) {
  *m = kIdentity;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) m->m[i][j] = c->F32();
}

// 32-bit little-endian words read raw into memory, put in the machine's order.
void WordsFromFile(uint32_t* words, size_t n) {
  if constexpr (std::endian::native != std::endian::little) {
    for (size_t i = 0; i < n; ++i) words[i] = LoadU32(reinterpret_cast<const uint8_t*>(words + i));
  }
}

// True when every one of n floats is finite (its exponent not all ones).
bool AllFinite(const float* f, size_t n) {
  uint32_t bad = 0;
  for (size_t i = 0; i < n; ++i) {
    uint32_t u;
    memcpy(&u, f + i, 4);
    bad |= uint32_t((u & 0x7f800000u) == 0x7f800000u);
  }
  return bad == 0;
}

// The largest of n indices (0 for none).
uint32_t MaxIndex(const uint32_t* v, size_t n) {
  uint32_t m = 0;
  for (size_t i = 0; i < n; ++i) m = std::max(m, v[i]);
  return m;
}

// Minimal encoded sizes, for bounding counts before allocating.
constexpr uint64_t kMinClumpBytes = 4 + 48 + 4 + 4 + 4 + 4;
constexpr uint64_t kMinLightBytes = 4 + 4 + 12 + 48 + 4;
constexpr uint64_t kPolygonRecordBytes = 12;

Clump* ReadClump(Cursor* c, int depth) {
  if (depth > kMaxClumpDepth) {
    c->Fail(ERROR_TOO_DEEP);
    return nullptr;
  }
  std::unique_ptr<Clump, void (*)(Clump*)> clump(ClumpCreate(), DestroyClumpTree);
  if (!clump) {
    c->Fail(ERROR_OUT_OF_MEMORY);
    return nullptr;
  }
  clump->tag = c->I32();
  ReadMatrix12(c, &clump->transform);
  uint32_t nv = c->U32();
  if (!c->Need(uint64_t(nv) * 12)) return nullptr;
  static_assert(sizeof(Vec3) == 12);
  try {
    clump->vertices.resize(nv);
  } catch (const std::bad_alloc&) {
    c->Fail(ERROR_OUT_OF_MEMORY);
    return nullptr;
  }
  // The file's layout is the array's: read it in place, then check it.
  float* coords = reinterpret_cast<float*>(clump->vertices.data());
  if (!c->Copy(coords, uint64_t(nv) * 12)) return nullptr;
  WordsFromFile(reinterpret_cast<uint32_t*>(coords), size_t(nv) * 3);
  if (!AllFinite(coords, size_t(nv) * 3)) c->Fail(ERROR_BAD_FORMAT);
  uint32_t np = c->U32();
  uint32_t ni = c->U32();
  if (c->error) return nullptr;
  if (!c->Need(uint64_t(np) * kPolygonRecordBytes + uint64_t(ni) * 4)) return nullptr;
  if (np > 0 && nv == 0) {
    c->Fail(ERROR_BAD_FORMAT);
    return nullptr;
  }
  // The polygon records, each decoded once: the counts must lie in range and
  // add up to the index count.
  try {
    clump->polygons.resize(np);
  } catch (const std::bad_alloc&) {
    c->Fail(ERROR_OUT_OF_MEMORY);
    return nullptr;
  }
  uint64_t sum = 0, extraTriangles = 0;
  for (uint32_t i = 0; i < np;) {
    size_t got = 0;
    const uint8_t* r = c->Items(np - i, kPolygonRecordBytes, &got);
    if (!r) return nullptr;
    for (size_t k = 0; k < got; ++k, ++i, r += kPolygonRecordBytes) {
      uint32_t n = LoadU32(r);
      if (n < 3 || n > kMaxPolygonVertexCount) {
        c->Fail(ERROR_BAD_FORMAT);
        return nullptr;
      }
      Polygon& p = clump->polygons[i];
      p.first = uint32_t(sum);
      p.count = n;
      p.triFirst = 0;
      p.colour = (uint32_t(r[4]) << 16) | (uint32_t(r[5]) << 8) | uint32_t(r[6]);
      p.opacity = r[7] == 255 ? 1.0f : float(r[7]) / 255.0f;
      p.tag = int32_t(LoadU32(r + 8));
      sum += n;
      if (n > 3) extraTriangles += n - 2;
    }
  }
  if (sum != ni) {
    c->Fail(ERROR_BAD_FORMAT);
    return nullptr;
  }
  try {
    clump->indices.resize(ni);
    clump->triangles.reserve(size_t(extraTriangles) * 3);
  } catch (const std::bad_alloc&) {
    c->Fail(ERROR_OUT_OF_MEMORY);
    return nullptr;
  }
  if (!c->Copy(clump->indices.data(), uint64_t(ni) * 4)) return nullptr;
  WordsFromFile(clump->indices.data(), ni);
  if (ni > 0 && MaxIndex(clump->indices.data(), ni) >= nv) {
    c->Fail(ERROR_BAD_FORMAT);
    return nullptr;
  }
  if (extraTriangles > 0) {
    for (Polygon& p : clump->polygons) {
      if (p.count > 3 && !TriangulatePolygon(clump.get(), &p)) {
        c->Fail(ERROR_OUT_OF_MEMORY);
        return nullptr;
      }
    }
  }
  uint32_t nc = c->U32();
  if (c->error) return nullptr;
  if (uint64_t(nc) * kMinClumpBytes > c->Left()) {
    c->Fail(ERROR_BAD_FORMAT);
    return nullptr;
  }
  try {
    clump->children.reserve(nc);
  } catch (const std::bad_alloc&) {
    c->Fail(ERROR_OUT_OF_MEMORY);
    return nullptr;
  }
  for (uint32_t i = 0; i < nc; ++i) {
    Clump* child = ReadClump(c, depth + 1);
    if (!child) return nullptr;
    child->parent = clump.get();
    clump->children.push_back(child);
  }
  if (c->error) return nullptr;
  return clump.release();
}

Light* ReadLight(Cursor* c) {
  int32_t type = c->I32();
  int32_t state = c->I32();
  float colour[3];
  c->Floats(colour, 3);
  Matrix m;
  ReadMatrix12(c, &m);
  uint32_t nameLength = c->U32();
  if (c->error) return nullptr;
  if ((type != LIGHT_DIRECTIONAL && type != LIGHT_AMBIENT && type != LIGHT_POINT) ||
      (state != LIGHT_ON && state != LIGHT_OFF) || nameLength > kMaxLightName) {
    c->Fail(ERROR_BAD_FORMAT);
    return nullptr;
  }
  if (!c->Need(nameLength)) return nullptr;
  Light* l = LightCreate(type);
  if (!l) {
    c->Fail(ERROR_OUT_OF_MEMORY);
    return nullptr;
  }
  l->state = state;
  LightSetColour(l, colour[0], colour[1], colour[2]);
  l->transform = m;
  if (nameLength > 0) {
    char name[kMaxLightName + 1];
    if (!c->Copy(name, nameLength)) {
      LightDestroy(l);
      return nullptr;
    }
    name[nameLength] = '\0';
    LightSetName(l, name);
  }
  return l;
}

}  // namespace

void StreamSetReadWindow(size_t bytes) {
  readWindowBytes = bytes == 0 ? kDefaultReadWindow : std::clamp(bytes, kMinReadWindow, kMaxReadWindow);
}

Stream* StreamOpenRead(const char* path) {
  if (!path) {
    SetError(ERROR_BAD_ARGUMENT);
    return nullptr;
  }
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetError(ERROR_FILE_OPEN);
    return nullptr;
  }
  // The size: a regular file's from its status, anything else seekable (a
  // device) from its end; a directory or a pipe cannot be read.
  struct stat st;
  off_t size = -1;
  if (fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode))
    size = S_ISREG(st.st_mode) ? st.st_size : lseek(fd, 0, SEEK_END);
  if (size < 0) {
    close(fd);
    SetError(ERROR_FILE_OPEN);
    return nullptr;
  }
  std::unique_ptr<Stream> s(new (std::nothrow) Stream);
  if (!s) {
    close(fd);
    SetError(ERROR_OUT_OF_MEMORY);
    return nullptr;
  }
  s->size = uint64_t(size);
  s->winCap = size_t(std::min<uint64_t>(readWindowBytes, std::max<uint64_t>(s->size, kMinReadWindow)));
  try {
    s->data.resize(s->winCap);
  } catch (const std::bad_alloc&) {
    close(fd);
    SetError(ERROR_OUT_OF_MEMORY);
    return nullptr;
  }
  s->win = s->data.data();
  s->fd = fd;
  ClearError();
  return s.release();
}

Stream* StreamOpenMemory(const void* data, size_t size) {
  if (!data && size > 0) {
    SetError(ERROR_BAD_ARGUMENT);
    return nullptr;
  }
  std::unique_ptr<Stream> s(new (std::nothrow) Stream);
  if (!s) {
    SetError(ERROR_OUT_OF_MEMORY);
    return nullptr;
  }
  try {
    s->data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  } catch (const std::bad_alloc&) {
    SetError(ERROR_OUT_OF_MEMORY);
    return nullptr;
  }
  s->size = size;
  s->win = s->data.data();
  s->winLen = s->winCap = size;
  return s.release();
}

bool StreamReadChunkHeader(Stream* s, uint32_t* type) {
  if (!Reading(s)) return false;
  size_t limit = Limit(s);
  if (limit - s->pos < 8) {
    SetError(ERROR_READ);
    return false;
  }
  const uint8_t* p = Bytes(s, s->pos, 8);
  if (!p) {
    SetError(ERROR_READ);
    return false;
  }
  uint32_t t = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
  uint32_t length = LoadU32(p + 4);
  if (length > limit - s->pos - 8) {
    SetError(ERROR_READ);
    return false;
  }
  if (s->ends.size() >= size_t(kMaxChunkDepth)) {
    SetError(ERROR_TOO_DEEP);
    return false;
  }
  s->pos += 8;
  s->lastEnd = s->pos + length;
  s->ends.push_back(s->lastEnd);
  s->haveLast = true;
  s->lastType = t;
  s->lastLength = length;
  if (type) *type = t;
  ClearError();
  return true;
}

uint32_t StreamChunkLength(const Stream* s) { return s && s->haveLast ? s->lastLength : 0; }
uint32_t StreamChunkType(const Stream* s) { return s && s->haveLast ? s->lastType : 0; }

size_t StreamRemaining(const Stream* s) {
  if (!s || s->writing) return 0;
  size_t limit = size_t(s->size);
  for (size_t i = s->ends.size(); i-- > 0;)
    if (s->pos < s->ends[i]) {
      limit = s->ends[i];
      break;
    }
  return limit > s->pos ? limit - s->pos : 0;
}

bool StreamReadBytes(Stream* s, void* out, size_t count) {
  if (!Reading(s)) return false;
  if (count == 0) return true;
  if (!out || count > Limit(s) - s->pos) {
    SetError(out ? ERROR_READ : ERROR_BAD_ARGUMENT);
    return false;
  }
  if (!CopyBytes(s, s->pos, out, count)) {
    SetError(ERROR_READ);
    return false;
  }
  s->pos += count;
  Settle(s);
  return true;
}

bool StreamReadReals(Stream* s, float* out, size_t count) {
  if (!Reading(s)) return false;
  if (count > (Limit(s) - s->pos) / 4 || (!out && count)) {
    SetError(out ? ERROR_READ : ERROR_BAD_ARGUMENT);
    return false;
  }
  if (count > 0 && !CopyBytes(s, s->pos, out, 4 * count)) {
    SetError(ERROR_READ);
    return false;
  }
  WordsFromFile(reinterpret_cast<uint32_t*>(out), count);
  s->pos += 4 * count;
  Settle(s);
  return true;
}

bool StreamReadInts(Stream* s, int32_t* out, size_t count) {
  if (!Reading(s)) return false;
  if (count > (Limit(s) - s->pos) / 4 || (!out && count)) {
    SetError(out ? ERROR_READ : ERROR_BAD_ARGUMENT);
    return false;
  }
  if (count > 0 && !CopyBytes(s, s->pos, out, 4 * count)) {
    SetError(ERROR_READ);
    return false;
  }
  WordsFromFile(reinterpret_cast<uint32_t*>(out), count);
  s->pos += 4 * count;
  Settle(s);
  return true;
}

bool StreamSkipChunk(Stream* s) {
  if (!Reading(s)) return false;
  if (!s->haveLast) {
    SetError(ERROR_WRONG_CHUNK);
    return false;
  }
  if (s->pos < s->lastEnd) s->pos = s->lastEnd;
  Settle(s);
  return true;
}

Camera* StreamReadCamera(Stream* s, int /*flags*/) {
  Cursor c;
  if (!BeginBody(s, CHUNK_CAME, &c)) return nullptr;
  Camera* camera = nullptr;
  uint32_t version = c.U32();
  if (!c.error && version != kCameraVersion) c.Fail(ERROR_BAD_FORMAT);
  float f[18];
  c.Floats(f, 18);
  int32_t projection = c.I32(), width = c.I32(), height = c.I32();
  int32_t bw = c.I32(), bh = c.I32();
  int32_t bd[6] = {0, 0, 0, 0, 0, 0};
  if (!c.error && (bw != 0 || bh != 0)) {
    for (int i = 0; i < 6; ++i) bd[i] = c.I32();
  }
  if (!c.error) {
    bool bad = (projection != PROJECTION_PERSPECTIVE && projection != PROJECTION_PARALLEL) || width < 1 ||
               height < 1 || width > kMaxCameraImageSide || height > kMaxCameraImageSide || bw < 0 ||
               bh < 0 || bw > kMaxBackdropSide || bh > kMaxBackdropSide || (bw == 0) != (bh == 0) ||
               !(f[13] > 0) || !(f[14] > 0);
    if (bad) c.Fail(ERROR_BAD_FORMAT);
  }
  if (!c.error && bw > 0) c.Need(uint64_t(bw) * uint64_t(bh) * 3);
  if (!c.error) {
    camera = CameraCreate(width, height);
    if (!camera) c.Fail(LastError());
  }
  if (camera) {
    camera->pos = Vec3{f[0], f[1], f[2]};
    Matrix t = kIdentity;
    for (int j = 0; j < 3; ++j) {
      t.m[2][j] = f[3 + j];
      t.m[1][j] = f[6 + j];
      t.m[3][j] = f[j];
    }
    if (!CameraSetTransform(camera, &t)) c.Fail(ERROR_BAD_FORMAT);
    camera->windowW = f[9];
    camera->windowH = f[10];
    camera->offsetX = f[11];
    camera->offsetY = f[12];
    camera->nearClip = f[13];
    camera->farClip = f[14];
    CameraSetBackground(camera, f[15], f[16], f[17]);
    camera->projection = projection;
  }
  if (camera && !c.error && bw > 0) {
    Image* im = ImageCreate(bw, bh);
    if (!im) {
      c.Fail(ERROR_OUT_OF_MEMORY);
    } else {
      uint32_t* out = im->pixels.data();
      for (uint64_t left = uint64_t(bw) * uint64_t(bh); left > 0 && !c.error;) {
        size_t got = 0;
        const uint8_t* p = c.Items(left, 3, &got);
        for (size_t i = 0; i < got; ++i, p += 3)
          *out++ = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        left -= got;
      }
      camera->backdrop = im;
      camera->backdropSrcX = bd[0];
      camera->backdropSrcY = bd[1];
      camera->backdropX = bd[2];
      camera->backdropY = bd[3];
      camera->backdropW = bd[4];
      camera->backdropH = bd[5];
    }
  }
  if (c.error && camera) {
    ImageDestroy(camera->backdrop);
    CameraDestroy(camera);
    camera = nullptr;
  }
  return EndBody(s, &c, camera);
}

bool StreamReadPalette(Stream* s, uint8_t entries[1024]) {
  Cursor c;
  if (!entries) {
    SetError(ERROR_BAD_ARGUMENT);
    return false;
  }
  if (!BeginBody(s, CHUNK_PALL, &c)) return false;
  static int done;
  c.Copy(entries, 1024);
  return EndBody(s, &c, &done) != nullptr;
}

Scene* StreamReadScene(Stream* s, int /*flags*/) {
  Cursor c;
  if (!BeginBody(s, CHUNK_SCEN, &c)) return nullptr;
  if (!ResourcesOpen()) {
    c.Fail(ERROR_NOT_OPEN);
    return EndBody<Scene>(s, &c, nullptr);
  }
  std::unique_ptr<Scene, void (*)(Scene*)> scene(new (std::nothrow) Scene, SceneDestroy);
  if (!scene) c.Fail(ERROR_OUT_OF_MEMORY);
  uint32_t version = c.U32();
  if (!c.error && version != kSceneVersion) c.Fail(ERROR_BAD_FORMAT);
  uint32_t nl = c.U32();
  if (!c.error && uint64_t(nl) * kMinLightBytes > c.Left()) c.Fail(ERROR_BAD_FORMAT);
  for (uint32_t i = 0; i < nl && !c.error; ++i) {
    Light* l = ReadLight(&c);
    if (l) SceneAddLight(scene.get(), l);
    if (l && !l->scene) {
      LightDestroy(l);
      c.Fail(ERROR_OUT_OF_MEMORY);
    }
  }
  uint32_t nc = c.U32();
  if (!c.error && uint64_t(nc) * kMinClumpBytes > c.Left()) c.Fail(ERROR_BAD_FORMAT);
  for (uint32_t i = 0; i < nc && !c.error; ++i) {
    Clump* clump = ReadClump(&c, 1);
    if (!clump) break;
    SceneAddClump(scene.get(), clump);
    if (!clump->scene) {
      DestroyClumpTree(clump);
      c.Fail(ERROR_OUT_OF_MEMORY);
    }
  }
  if (c.error) return EndBody<Scene>(s, &c, nullptr);
  return EndBody(s, &c, scene.release());
}

}  // namespace r3d
