// Reading the chunked stream: open a file or memory, chunk headers nested in
// their enclosing chunks, bytes, reals, integers, skip, and the camera,
// palette and scene bodies. Every count, length, index and depth is checked
// against the bytes left in the chunk before anything is allocated.
#include <cmath>
#include <memory>
#include <new>

#include "platform/render3d/stream_internal.h"

namespace r3d {

namespace {

// Closes every chunk whose end the position has reached.
void Settle(Stream* s) {
  while (!s->ends.empty() && s->pos >= s->ends.back()) s->ends.pop_back();
}

size_t Limit(const Stream* s) { return s->ends.empty() ? s->data.size() : s->ends.back(); }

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
  const uint8_t* p;
  const uint8_t* end;
  int error = ERROR_NONE;

  size_t Left() const { return size_t(end - p); }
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
  uint32_t U32() {
    if (!Need(4)) return 0;
    uint32_t v = LoadU32(p);
    p += 4;
    return v;
  }
  int32_t I32() { return int32_t(U32()); }
  float F32() {
    if (!Need(4)) return 0;
    float v = LoadF32(p);
    p += 4;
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
  c->p = s->data.data() + s->pos;
  c->end = s->data.data() + s->lastEnd;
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
  try {
    clump->vertices.resize(nv);
  } catch (...) {
    c->Fail(ERROR_OUT_OF_MEMORY);
    return nullptr;
  }
  for (uint32_t i = 0; i < nv; ++i) {
    Vec3& v = clump->vertices[i];
    v.x = c->F32();
    v.y = c->F32();
    v.z = c->F32();
  }
  uint32_t np = c->U32();
  uint32_t ni = c->U32();
  if (c->error) return nullptr;
  if (!c->Need(uint64_t(np) * kPolygonRecordBytes + uint64_t(ni) * 4)) return nullptr;
  if (np > 0 && nv == 0) {
    c->Fail(ERROR_BAD_FORMAT);
    return nullptr;
  }
  const uint8_t* records = c->p;
  c->p += size_t(np) * kPolygonRecordBytes;
  const uint8_t* idx = c->p;
  c->p += size_t(ni) * 4;
  // First pass: the counts must add up to the index count.
  uint64_t sum = 0, extraTriangles = 0;
  for (uint32_t i = 0; i < np; ++i) {
    uint32_t n = LoadU32(records + 12 * size_t(i));
    if (n < 3 || n > kMaxPolygonVertexCount) {
      c->Fail(ERROR_BAD_FORMAT);
      return nullptr;
    }
    sum += n;
    if (n > 3) extraTriangles += n - 2;
  }
  if (sum != ni) {
    c->Fail(ERROR_BAD_FORMAT);
    return nullptr;
  }
  try {
    clump->polygons.resize(np);
    clump->indices.resize(ni);
    clump->triangles.reserve(size_t(extraTriangles) * 3);
  } catch (...) {
    c->Fail(ERROR_OUT_OF_MEMORY);
    return nullptr;
  }
  for (uint32_t i = 0; i < ni; ++i) {
    uint32_t v = LoadU32(idx + 4 * size_t(i));
    if (v >= nv) {
      c->Fail(ERROR_BAD_FORMAT);
      return nullptr;
    }
    clump->indices[i] = v;
  }
  uint32_t first = 0;
  for (uint32_t i = 0; i < np; ++i) {
    const uint8_t* r = records + 12 * size_t(i);
    Polygon& p = clump->polygons[i];
    p.first = first;
    p.count = LoadU32(r);
    p.colour = (uint32_t(r[4]) << 16) | (uint32_t(r[5]) << 8) | uint32_t(r[6]);
    p.opacity = r[7] == 255 ? 1.0f : float(r[7]) / 255.0f;
    p.tag = int32_t(LoadU32(r + 8));
    first += p.count;
    if (!TriangulatePolygon(clump.get(), &p)) {
      c->Fail(ERROR_OUT_OF_MEMORY);
      return nullptr;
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
  } catch (...) {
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
    memcpy(name, c->p, nameLength);
    name[nameLength] = '\0';
    LightSetName(l, name);
  }
  c->p += nameLength;
  return l;
}

}  // namespace

Stream* StreamOpenRead(const char* path) {
  if (!path) {
    SetError(ERROR_BAD_ARGUMENT);
    return nullptr;
  }
  FILE* f = fopen(path, "rb");
  if (!f) {
    SetError(ERROR_FILE_OPEN);
    return nullptr;
  }
  std::unique_ptr<Stream> s(new (std::nothrow) Stream);
  if (!s) {
    fclose(f);
    SetError(ERROR_OUT_OF_MEMORY);
    return nullptr;
  }
  bool ok = fseek(f, 0, SEEK_END) == 0;
  long size = ok ? ftell(f) : -1;
  ok = ok && size >= 0 && fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    try {
      s->data.resize(size_t(size));
    } catch (...) {
      fclose(f);
      SetError(ERROR_OUT_OF_MEMORY);
      return nullptr;
    }
    ok = size == 0 || fread(s->data.data(), 1, size_t(size), f) == size_t(size);
  }
  fclose(f);
  if (!ok) {
    SetError(ERROR_FILE_OPEN);
    return nullptr;
  }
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
  } catch (...) {
    SetError(ERROR_OUT_OF_MEMORY);
    return nullptr;
  }
  return s.release();
}

bool StreamReadChunkHeader(Stream* s, uint32_t* type) {
  if (!Reading(s)) return false;
  size_t limit = Limit(s);
  if (limit - s->pos < 8) {
    SetError(ERROR_READ);
    return false;
  }
  const uint8_t* p = s->data.data() + s->pos;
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
  size_t limit = s->data.size();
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
  memcpy(out, s->data.data() + s->pos, count);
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
  for (size_t i = 0; i < count; ++i) out[i] = LoadF32(s->data.data() + s->pos + 4 * i);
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
  for (size_t i = 0; i < count; ++i) out[i] = int32_t(LoadU32(s->data.data() + s->pos + 4 * i));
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

Camera* StreamReadCamera(Stream* s, int flags) {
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
    bool bad = (projection != PROJECTION_PERSPECTIVE && projection != PROJECTION_PARALLEL) ||
               width < 1 || height < 1 || width > kMaxCameraImageSide ||
               height > kMaxCameraImageSide || bw < 0 || bh < 0 || bw > kMaxBackdropSide ||
               bh > kMaxBackdropSide || (bw == 0) != (bh == 0) || !(f[13] > 0) || !(f[14] > 0);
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
      for (size_t i = 0; i < size_t(bw) * size_t(bh); ++i, c.p += 3)
        im->pixels[i] = (uint32_t(c.p[0]) << 16) | (uint32_t(c.p[1]) << 8) | c.p[2];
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
  if (c.Need(1024)) memcpy(entries, c.p, 1024);
  return EndBody(s, &c, &done) != nullptr;
}

Scene* StreamReadScene(Stream* s, int flags) {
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
