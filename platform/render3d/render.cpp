// The CPU rasterizer behind SceneRender, and CameraClear.
//
// A frame runs in three phases on the render thread pool:
//  1. vertices of every clump go to camera space and the screen (jobs of
//     vertex ranges);
//  2. triangles are clipped (near and far always, the sides only past a
//     guard band), snapped to 1/256 pixel, lit once they cover a pixel
//     centre (both faces: flat, once at the polygon's normal, or smooth, at
//     each corner's normal from normals.cpp with the colours then blended
//     across the triangle, or, when every light is grey, its one light
//     factor), and copied into the screen tiles they touch
//     (jobs of polygon ranges, each with its own output, so the order of
//     the triangles does not depend on the thread count);
//  3. each tile rasterizes its opaque triangles in scene order with a
//     z-buffer, then the translucent ones sorted back to front and blended
//     over what is there (depth tested, depth not written). Each pixel
//     belongs to one tile and sees the triangles in one order, so the image
//     is the same for any number of threads and any size of tile or job.
// Real meshes arrive in file order, not screen order, so most of the cost
// is per triangle: a tile reads its own copies one after the other, small
// triangles are tested eight pixels at a time on their edge functions, and
// larger ones walk their row spans without dividing. Where the processor
// has AVX2 the pixels are written by its vector code, else by loops the
// compiler vectorizes; both give the same image. Blending is in integers.
// A frame can be abandoned: the calling thread runs the caller's check now
// and then (see SetRenderCheck), and every thread stops at the next
// triangle or job once it says so.
// Coverage follows the top-left rule on integer edge functions, so shared
// edges have no cracks and no pixel drawn twice.
#include <algorithm>
#include <atomic>
#include <cassert>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include <immintrin.h>

#include "platform/render3d/internal.h"

namespace r3d {

namespace {

// ---- thread pool, created once on first use with every core
// A run wakes only the helpers it uses, each through its own word. Jobs are
// claimed from a ticket that holds the run's number beside the next job's
// index, so a helper that wakes late (or is descheduled on a busy machine)
// claims nothing of a run that has moved on, and the run ends when its jobs
// are done, not when every helper has looked in. Between the runs of a
// frame (a few, back to back) a helper spins on its word for a while before
// it sleeps on it, so that the next run starts without a system call; the
// caller takes jobs too, and waits for the last one by spinning likewise.
struct alignas(64) Helper {
  std::atomic<unsigned> go{0};  // the latest run it is to take part in
};

constexpr uint32_t kClosed = UINT32_MAX;  // a ticket's index while its run is being set up

struct Pool {
  std::vector<std::thread> workers;
  std::unique_ptr<Helper[]> helpers;
  std::atomic<const std::function<void(int)>*> job{nullptr};
  std::atomic<int> jobCount{0};
  unsigned generation = 0;                      // the caller's count of runs
  alignas(64) std::atomic<uint64_t> ticket{0};  // run << 32 | next job
  alignas(64) std::atomic<int> finished{0};     // jobs of the current run done
  std::mutex lock;  // with done: the caller's sleep once spinning has not seen the end
  std::condition_variable done;
};

Pool* pool = nullptr;
int requestedThreads = 0;
Camera* updating = nullptr;

// ---- abandoning a frame
struct FrameCheck {
  RenderCheck check = nullptr;
  void* arg = nullptr;
  int firstAfterMs = 0;
  std::chrono::steady_clock::time_point start, last;
  std::atomic<bool> abandoned{false};
  unsigned ticks = 0;  // calls of Abandoned on the calling thread since the last look at the clock
};
FrameCheck frameCheck;
thread_local bool onCallingThread = false;

// Asks the caller's check, on the calling thread only, at most every 5 ms
// and not before firstAfterMs into the frame.
void PollCheck() {
  FrameCheck& c = frameCheck;
  if (!onCallingThread || !c.check || c.abandoned.load(std::memory_order_relaxed)) return;
  auto now = std::chrono::steady_clock::now();
  if (now - c.start < std::chrono::milliseconds(c.firstAfterMs)) return;
  if (c.last != std::chrono::steady_clock::time_point{} && now - c.last < std::chrono::milliseconds(5))
    return;
  c.last = now;
  if (c.check(c.arg)) c.abandoned.store(true, std::memory_order_relaxed);
}

// True once the frame is abandoned; on the calling thread it looks at the
// clock at the first call and every 16th after it, and asks the check.
bool Abandoned() {
  if (frameCheck.abandoned.load(std::memory_order_relaxed)) return true;
  if (onCallingThread && frameCheck.check && (++frameCheck.ticks & 15) == 1) PollCheck();
  return frameCheck.abandoned.load(std::memory_order_relaxed);
}

int CoreCount() {
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : int(std::min(n, 256u));
}

// How long a helper, or the caller waiting for helpers, spins before it
// sleeps: longer than the gaps between the runs of one frame. The spin
// yields now and then, so that on a machine with more threads than cores a
// descheduled one can finish its job.
constexpr auto kSpin = std::chrono::microseconds(500);

// Spins, then sleeps, until word differs from seen; gives its new value.
unsigned AwaitChange(std::atomic<unsigned>& word, unsigned seen) {
  auto start = std::chrono::steady_clock::now();
  for (unsigned n = 1;; ++n) {
    unsigned now = word.load(std::memory_order_acquire);
    if (now != seen) return now;
    _mm_pause();
    if (n % 64 == 0) {
      if (std::chrono::steady_clock::now() - start > kSpin) break;
      std::this_thread::yield();
    }
  }
  for (;;) {
    word.wait(seen, std::memory_order_acquire);
    unsigned now = word.load(std::memory_order_acquire);
    if (now != seen) return now;
  }
}

// Claims and runs jobs of run number run until none is left (or the run is
// over). A job claimed is always counted finished,
// run or skipped (abandoned frame).
void TakeJobs(Pool* p, unsigned run) {
  uint64_t t = p->ticket.load(std::memory_order_acquire);
  for (;;) {
    if (uint32_t(t >> 32) != run) return;
    const uint32_t i = uint32_t(t);
    // Read before the claim: a claim that succeeds proves they are this run's.
    const int count = p->jobCount.load(std::memory_order_relaxed);
    const std::function<void(int)>* fn = p->job.load(std::memory_order_relaxed);
    if (i == kClosed || i >= uint32_t(count)) return;
    if (!p->ticket.compare_exchange_weak(t, t + 1, std::memory_order_acq_rel, std::memory_order_acquire))
      continue;
    if (!Abandoned()) (*fn)(int(i));
    if (p->finished.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
      std::lock_guard<std::mutex> guard(p->lock);
      p->done.notify_one();
    }
    t = p->ticket.load(std::memory_order_acquire);
  }
}

void Worker(Pool* p, int index) {
  Helper& me = p->helpers[size_t(index)];
  for (unsigned seen = 0;;) {
    seen = AwaitChange(me.go, seen);
    TakeJobs(p, seen);
  }
}

// Runs fn(0 .. count - 1) on up to threads threads (the caller is one).
void RunParallel(int threads, int count, const std::function<void(int)>& fn) {
  if (threads <= 1 || count <= 1) {
    for (int i = 0; i < count && !Abandoned(); ++i) fn(i);
    return;
  }
  if (!pool) {
    pool = new Pool;
    int n = CoreCount() - 1;
    pool->helpers.reset(new Helper[size_t(std::max(n, 1))]);
    // A thread that cannot start throws std::system_error; the pool keeps
    // the ones started, and later runs use those.
    for (int i = 0; i < n; ++i) {
      pool->workers.emplace_back(Worker, pool, i);
      pool->workers.back().detach();
    }
  }
  Pool* p = pool;
  const int helpers = std::min({threads - 1, int(p->workers.size()), count - 1});
  const unsigned run = ++p->generation;
  // Closing the ticket first (an exchange, so that it follows every claim of
  // the last run) keeps a late helper from taking the new run's job or count
  // for its old run.
  p->ticket.exchange(uint64_t(run) << 32 | kClosed, std::memory_order_acq_rel);
  p->job.store(&fn, std::memory_order_relaxed);
  p->jobCount.store(count, std::memory_order_relaxed);
  p->finished.store(0, std::memory_order_relaxed);
  p->ticket.store(uint64_t(run) << 32, std::memory_order_release);
  for (int i = 0; i < helpers; ++i) {
    p->helpers[size_t(i)].go.store(run, std::memory_order_release);
    p->helpers[size_t(i)].go.notify_one();
  }
  PollCheck();  // the helpers may take every job before the calling thread gets one
  TakeJobs(p, run);
  // While the helpers finish, the calling thread keeps asking the check.
  auto over = [p, count] { return p->finished.load(std::memory_order_acquire) == count; };
  auto start = std::chrono::steady_clock::now();
  for (unsigned n = 1; !over(); ++n) {
    _mm_pause();
    if (n % 64 == 0) {
      PollCheck();
      if (std::chrono::steady_clock::now() - start > kSpin) break;
    }
  }
  std::unique_lock<std::mutex> guard(p->lock);
  while (!p->done.wait_for(guard, std::chrono::milliseconds(5), over)) {
    guard.unlock();
    PollCheck();
    guard.lock();
  }
}

// ---- frame data
constexpr int kSubBits = 8;
constexpr int kSub = 1 << kSubBits;
constexpr float kGuard = 8192.0f;
// Tiles of 32 rows: on one thread as wide as the viewport, on several 320
// pixels wide (a 1280-pixel view in four), so that there are tiles enough
// to share out evenly while few triangles straddle two. A tile's pixels and
// depths (80 KB) stay in its core's cache. Tile edges fall on multiples of
// eight pixels.
constexpr int kTileRows = 32, kTileColumns = 320;
static_assert(kTileColumns % 8 == 0, "tile edges on multiples of eight pixels");
constexpr size_t kVertexJob = 16384;  // the largest jobs
constexpr size_t kPolygonJob = 4096;

enum : uint8_t { OUT_NEAR = 1, OUT_FAR = 2, OUT_GUARD = 4 };

struct CamV {
  float x, y, z;    // camera space
  float sx, sy, q;  // screen (pixels, y down) and depth key (larger is nearer)
  int32_t fx, fy;   // screen position snapped to 1/256 pixel (inside the guard band)
  uint8_t out;
};

struct Tri {
  Tri() {}             // a bin's new slot is assigned whole: no zero fill first
  int32_t x[3], y[3];  // 1/256 pixel
  float q0, qx, qy;    // depth key at pixel (0, 0) centre and its slopes
  uint32_t colour;     // 0x00RRGGBB, or kPlaneBit and for a translucent one its ShadePlane's index
  float alpha;
  int16_t minX, maxX, minY, maxY;  // pixel bounds, inclusive
  float key;                       // sort key of translucent triangles (farther first)
};
// The least and greatest of three coordinates, in registers (an
// initializer list goes through memory).
inline int32_t Min3(const int32_t v[3]) { return std::min(v[0], std::min(v[1], v[2])); }
inline int32_t Max3(const int32_t v[3]) { return std::max(v[0], std::max(v[1], v[2])); }

// Every pixel of the largest viewport fits Tri's bounds.
static_assert(kMaxImageSide - 1 <= INT16_MAX,
              "Tri's int16_t pixel bounds cannot hold the largest image side");

struct ClumpWork {
  const Clump* clump;
  Matrix modelView;
  std::vector<CamV>* verts;
  // Smooth shading: the frame's lights in the clump's own space (objDirs
  // and objPoints from these offsets), and whether the clump is mirrored.
  uint32_t dirFirst, pointFirst;
  bool mirrored;
};

// Smooth shading's colour over a triangle: each channel (0..255, not
// rounded) at pixel (0, 0) centre and its slopes, like the depth key.
// In a frame whose lights are all grey (grey below) it blends one value,
// the light factor x 256 in channel 0, and base holds the polygon's colour.
struct ShadePlane {
  float c0[3], cx[3], cy[3];
  uint32_t base;
};
// Set in a Tri's colour when its colour is blended across it by a
// ShadePlane (smooth frames, corners not of one colour), kept beside it in
// its bins (opaque) or at the index in the low bits in its job's shades
// (translucent).
constexpr uint32_t kPlaneBit = 0x80000000u;

// A light in a clump's own space: a directional one as the direction
// toward it, scaled so that its product with a unit normal of the clump is
// the product in camera space; a point light as its position.
struct ObjLight {
  Vec3 v;
  float colour[3];
};

struct TriRef {
  const Tri* tri;
  const ShadePlane* shade;  // null in flat frames
};

// A job's triangles: the opaque ones copied into every tile they touch, so
// that a tile reads its own triangles one after the other rather than
// picking them out of a mesh in file order.
struct PolyJob {
  int clump;
  size_t first, last;
  std::vector<std::vector<Tri>> bins;  // per tile
  // Smooth frames: beside each tile's triangles the colour planes of those
  // that have one (kPlaneBit), in the same order, read in step with them.
  std::vector<std::vector<ShadePlane>> planeBins;
  std::vector<Tri> translucent;
  std::vector<ShadePlane> shades;  // smooth frames: the planes of its translucent triangles
};

struct LightsCam {
  float ambient[3];
  struct Dir {
    Vec3 toLight;
    float colour[3];
  };
  struct Point {
    Vec3 pos;
    float colour[3];
  };
  std::vector<Dir> dirs;
  std::vector<Point> points;
};

struct Frame {
  Camera* cam;
  int W, H, stride;
  int tiles, tilesX, tileColumns;  // tiles in all and across; a tile's width
  bool perspective;
  // The AVX2 code draws opaque pixels; else the plain loops do (the same
  // image). VX_RENDER_PLAIN in the environment asks for the plain loops, so
  // that tests can compare the two.
  bool vector;
  bool smooth;
  // Smooth with every light grey (red, green and blue alike): a corner's
  // colour is the polygon's times one light factor, so that factor is
  // what is blended across a triangle, each pixel's colour then made by
  // integer products (GreyColour), cheaper than three blended channels.
  bool grey;
  float ww, wh, ox, oy, nearZ, farZ;
  LightsCam lights;
  std::vector<ClumpWork> clumps;
  std::vector<std::vector<CamV>> vertStore;
  std::vector<PolyJob> jobs;
  std::vector<TriRef> translucent;
  std::vector<ObjLight> objDirs, objPoints;
  std::vector<int> tileOrder;    // tiles, busiest first
  std::vector<size_t> tileLoad;  // opaque triangles per tile
  // The camera's clear is pending: each tile clears itself before it is
  // drawn, and says so in tileCleared.
  bool clearTiles;
  std::vector<uint8_t> tileCleared;
};

Frame frame;  // buffers kept from one frame to the next

void Project(const Frame& f, CamV* v) {
  v->out = 0;
  if (v->z < f.nearZ) v->out |= OUT_NEAR;
  if (v->z > f.farZ) v->out |= OUT_FAR;
  float u, w;
  if (f.perspective) {
    float iz = v->z > 0 ? 1.0f / v->z : 0.0f;
    u = v->x * iz;
    w = v->y * iz;
    v->q = iz;
  } else {
    u = v->x;
    w = v->y;
    v->q = -v->z;
  }
  float nx = (u + f.ox) / f.ww, ny = (w + f.oy) / f.wh;
  v->sx = (nx + 1.0f) * 0.5f * float(f.W);
  v->sy = (1.0f - ny) * 0.5f * float(f.H);
  if (v->sx > -kGuard && v->sx < float(f.W) + kGuard && v->sy > -kGuard && v->sy < float(f.H) + kGuard) {
    // Snapped once per vertex, so triangles sharing it agree exactly.
    v->fx = int32_t(std::lrint(double(v->sx) * kSub));
    v->fy = int32_t(std::lrint(double(v->sy) * kSub));
  } else {
    v->out |= OUT_GUARD;
    v->fx = v->fy = 0;
  }
}

uint32_t Shade(const Frame& f, const CamV& a, const CamV& b, const CamV& c, uint32_t colour) {
  Vec3 e1{b.x - a.x, b.y - a.y, b.z - a.z}, e2{c.x - a.x, c.y - a.y, c.z - a.z};
  Vec3 n = Cross(e1, e2);
  float len = std::sqrt(Dot3(n, n));
  if (len > 0) n = Vec3{n.x / len, n.y / len, n.z / len};
  // Both faces are lit: turn the normal toward the eye.
  float facing = f.perspective ? (n.x * a.x + n.y * a.y + n.z * a.z) : n.z;
  if (facing > 0) n = Vec3{-n.x, -n.y, -n.z};
  float lr = f.lights.ambient[0], lg = f.lights.ambient[1], lb = f.lights.ambient[2];
  for (const auto& d : f.lights.dirs) {
    float k = Dot3(n, d.toLight);
    if (k > 0) {
      lr += k * d.colour[0];
      lg += k * d.colour[1];
      lb += k * d.colour[2];
    }
  }
  if (!f.lights.points.empty()) {
    Vec3 centre{(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3};
    for (const auto& p : f.lights.points) {
      Vec3 l{p.pos.x - centre.x, p.pos.y - centre.y, p.pos.z - centre.z};
      float ll = std::sqrt(Dot3(l, l));
      if (ll <= 0) continue;
      float k = Dot3(n, l) / ll;
      if (k > 0) {
        lr += k * p.colour[0];
        lg += k * p.colour[1];
        lb += k * p.colour[2];
      }
    }
  }
  auto channel = [](uint32_t c8, float k) {
    float v = float(c8) * std::min(k, 1.0f);
    return uint32_t(std::clamp(v + 0.5f, 0.0f, 255.0f));
  };
  return (channel((colour >> 16) & 255, lr) << 16) | (channel((colour >> 8) & 255, lg) << 8) |
         channel(colour & 255, lb);
}

// A polygon's lit colour, worked out when its first piece turns out to
// cover a pixel centre: most triangles of a dense mesh cover none.
struct LitColour {
  const CamV *a, *b, *c;  // the polygon's corners before clipping
  uint32_t colour;
  bool done = false;
  uint32_t lit = 0;
};

uint32_t Lit(const Frame& f, LitColour& l) {
  if (!l.done) {
    l.lit = Shade(f, *l.a, *l.b, *l.c, l.colour);
    l.done = true;
  }
  return l.lit;
}

// Smooth shading's colours at a triangle's corners (0..255 per channel, not
// rounded), worked out like LitColour when a piece of it first covers a
// pixel centre: lit at the corner normals n (packed, in the clump's space,
// wound as the triangle) at the object-space positions p; without normals
// (a polygon too large to look its corners up) its flat colour at all three.
// The light factors (each channel's min(light, 1)) of the corner normals a
// polygon job has lit, by packed normal and side, when the frame has no
// point lights: then a corner's lighting depends on nothing else, and most
// normals are shared by the several triangles around their vertex.
struct CornerCache {
  static constexpr int kBits = 10;
  uint32_t key[1 << kBits] = {};  // 0: empty (a key has kKeyUsed)
  float light[1 << kBits][3];
  static constexpr uint32_t kKeyUsed = 1u << 30, kKeyTurned = 1u << 31;
};

struct SmoothLit {
  const ClumpWork* cw;
  CornerCache* cache;  // null with point lights
  const uint32_t* n;
  const Vec3* p[3];
  bool done = false;
  float rgb[3][3];
  float light[3];  // each corner's min(light, 1) of red (of all, in a grey frame)
};

const float (*Corners(const Frame& f, LitColour& flat, SmoothLit& s))[3] {
  if (s.done) return s.rgb;
  s.done = true;
  if (!s.n) {  // of one colour: drawn flat, the light factors unused
    uint32_t lit = Lit(f, flat);
    for (auto& corner : s.rgb) {
      corner[0] = float(lit >> 16 & 255);
      corner[1] = float(lit >> 8 & 255);
      corner[2] = float(lit & 255);
    }
    s.light[0] = s.light[1] = s.light[2] = 0.0f;
    return s.rgb;
  }
  const CamV &a = *flat.a, &b = *flat.b, &c = *flat.c;
  // Whether the winding's normal faces away from the eye (as Shade finds,
  // without its normalising). The corner normals face as the winding does;
  // a mirrored clump's winding faces the other way in camera space.
  const Vec3 wound = Cross(Vec3{b.x - a.x, b.y - a.y, b.z - a.z}, Vec3{c.x - a.x, c.y - a.y, c.z - a.z});
  const bool turned = (f.perspective ? Dot3(wound, Vec3{a.x, a.y, a.z}) : wound.z) > 0;
  const float side = turned != s.cw->mirrored ? -1.0f : 1.0f;
  const uint32_t colour = flat.colour;
  const float base[3] = {float(colour >> 16 & 255), float(colour >> 8 & 255), float(colour & 255)};
  const size_t dirs = f.lights.dirs.size(), points = f.lights.points.size();
  // Without point lights a corner's colour depends on its normal alone, so
  // a triangle whose three normals are one (a planar face) is lit once.
  const int distinct = points == 0 && s.n[0] == s.n[1] && s.n[1] == s.n[2] ? 1 : 3;
  for (int i = 0; i < distinct; ++i) {
    // The packed normal's unused top bits hold the side in the key.
    const uint32_t key = (s.n[i] & ~(CornerCache::kKeyUsed | CornerCache::kKeyTurned)) |
                         CornerCache::kKeyUsed | (side < 0 ? CornerCache::kKeyTurned : 0);
    const uint32_t slot = (key * 0x9E3779B1u) >> (32 - CornerCache::kBits);
    if (s.cache && s.cache->key[slot] == key) {
      for (int ch = 0; ch < 3; ++ch) s.rgb[i][ch] = base[ch] * s.cache->light[slot][ch];
      s.light[i] = s.cache->light[slot][0];
      continue;
    }
    Vec3 nv = UnpackNormal(s.n[i]);
    nv = Vec3{nv.x * side, nv.y * side, nv.z * side};
    float l[3] = {f.lights.ambient[0], f.lights.ambient[1], f.lights.ambient[2]};
    for (size_t k = 0; k < dirs; ++k) {
      const ObjLight& d = f.objDirs[s.cw->dirFirst + k];
      float dot = Dot3(nv, d.v);
      if (dot > 0)
        for (int ch = 0; ch < 3; ++ch) l[ch] += dot * d.colour[ch];
    }
    for (size_t k = 0; k < points; ++k) {
      const ObjLight& pl = f.objPoints[s.cw->pointFirst + k];
      Vec3 to = VecSubtract(pl.v, *s.p[i]);
      float len = std::sqrt(Dot3(to, to));
      if (!(len > 0)) continue;
      float dot = Dot3(nv, to) / len;
      if (dot > 0)
        for (int ch = 0; ch < 3; ++ch) l[ch] += dot * pl.colour[ch];
    }
    for (int ch = 0; ch < 3; ++ch) l[ch] = std::min(l[ch], 1.0f);
    for (int ch = 0; ch < 3; ++ch) s.rgb[i][ch] = base[ch] * l[ch];
    s.light[i] = l[0];
    if (s.cache) {
      s.cache->key[slot] = key;
      for (int ch = 0; ch < 3; ++ch) s.cache->light[slot][ch] = l[ch];
    }
  }
  for (int i = distinct; i < 3; ++i) {
    for (int ch = 0; ch < 3; ++ch) s.rgb[i][ch] = s.rgb[0][ch];
    s.light[i] = s.light[0];
  }
  return s.rgb;
}

// Weights of camera-space point p (in the plane of abc) at a, b and c.
void Barycentric(const CamV& a, const CamV& b, const CamV& c, const CamV& p, float w[3]) {
  Vec3 e1{b.x - a.x, b.y - a.y, b.z - a.z}, e2{c.x - a.x, c.y - a.y, c.z - a.z};
  Vec3 ep{p.x - a.x, p.y - a.y, p.z - a.z};
  Vec3 n = Cross(e1, e2);
  float nn = Dot3(n, n);
  if (!(nn > 0)) {
    w[0] = 1;
    w[1] = w[2] = 0;
    return;
  }
  w[1] = Dot3(Cross(ep, e2), n) / nn;
  w[2] = Dot3(Cross(e1, ep), n) / nn;
  w[0] = 1 - w[1] - w[2];
}

// Smooth shading's colour at a pixel from its channels (0..255 unrounded).
inline uint32_t PackChannels(float r, float g, float b) {
  // Written so that a channel that is not a number (lights of a damaged
  // file can make one) gives 0 instead of an undefined conversion.
  auto byte = [](float v) { return uint32_t(int32_t((v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f) + 0.5f)); };
  return byte(r) << 16 | byte(g) << 8 | byte(b);
}

// A grey frame's pixel colour: base times the light factor k (x 256,
// blended), the factor clamped to 0..256 (not a number: 0) and rounded,
// each channel's product then divided by 256, red and blue in one product.
inline uint32_t GreyColour(float k, uint32_t base) {
  const float v = k > 0.0f ? (k < 256.0f ? k : 256.0f) : 0.0f;
  const uint32_t k8 = uint32_t(int32_t(v + 0.5f));
  return ((base & 0xFF00FFu) * k8 >> 8 & 0xFF00FFu) | ((base & 0xFF00u) * k8 >> 8 & 0xFF00u);
}

// The colour plane through a triangle's corner colours at (0..255 per
// channel, wound as abc while the snapped triangle is a, second, third),
// with the snapped corners (x0, y0), and the others' offsets from it
// (x1, y1), (x2, y2), twice its area af, in pixel units.
void PlaneOfCorners(const float at[3][3], int second, int third, double x0, double y0, double x1, double y1,
                    double x2, double y2, double af, ShadePlane* sp) {
  const double inv = 1.0 / af;  // one division for the three channels' slopes
  for (int ch = 0; ch < 3; ++ch) {
    double d1 = double(at[second][ch]) - at[0][ch], d2 = double(at[third][ch]) - at[0][ch];
    double cx = (d1 * y2 - d2 * y1) * inv, cy = (d2 * x1 - d1 * x2) * inv;
    sp->cx[ch] = float(cx);
    sp->cy[ch] = float(cy);
    sp->c0[ch] = float(at[0][ch] + cx * (0.5 - x0) + cy * (0.5 - y0));
  }
}

// The same for a grey frame: the plane of the corners' light factors
// (light, x 256) in channel 0, and the polygon's colour base.
void PlaneOfLight(const float light[3], uint32_t base, int second, int third, double x0, double y0, double x1,
                  double y1, double x2, double y2, double af, ShadePlane* sp) {
  const double inv = 1.0 / af;
  const double d1 = (double(light[second]) - light[0]) * 256.0,
               d2 = (double(light[third]) - light[0]) * 256.0;
  const double cx = (d1 * y2 - d2 * y1) * inv, cy = (d2 * x1 - d1 * x2) * inv;
  sp->cx[0] = float(cx);
  sp->cy[0] = float(cy);
  sp->c0[0] = float(double(light[0]) * 256.0 + cx * (0.5 - x0) + cy * (0.5 - y0));
  sp->base = base;
}

// The plane a smooth frame blends over a triangle: its colours' or, in a
// grey frame, its light factors' with the polygon's colour base.
inline void MakePlane(const Frame& f, const float at[3][3], const float light[3], uint32_t base, int second,
                      int third, double x0, double y0, double x1, double y1, double x2, double y2, double af,
                      ShadePlane* sp) {
  if (f.grey)
    PlaneOfLight(light, base, second, third, x0, y0, x1, y1, x2, y2, af, sp);
  else
    PlaneOfCorners(at, second, third, x0, y0, x1, y1, x2, y2, af, sp);
}

// The colour plane of translucent triangle t of job; null in a flat frame.
inline const ShadePlane* PlaneOf(const PolyJob& job, const Tri& t) {
  return t.colour & kPlaneBit ? &job.shades[t.colour & ~kPlaneBit] : nullptr;
}

// *d = t one field at a time, from registers (see EmitTri).
inline void PutTri(Tri* d, const Tri& t) {
  for (int i = 0; i < 3; ++i) {
    d->x[i] = t.x[i];
    d->y[i] = t.y[i];
  }
  d->q0 = t.q0;
  d->qx = t.qx;
  d->qy = t.qy;
  d->colour = t.colour;
  d->alpha = t.alpha;
  d->minX = t.minX;
  d->maxX = t.maxX;
  d->minY = t.minY;
  d->maxY = t.maxY;
  d->key = t.key;
}

// Sets up one screen triangle and bins it; a triangle whose bounds hold no
// pixel centre is dropped. smooth: a smooth frame's corner colours of the
// triangle shade.a, shade.b, shade.c that abc is a piece of (clipped: cut
// from it, so the colours are carried to abc's corners).
void EmitTri(const Frame& f, PolyJob& job, const CamV& a, const CamV& b, const CamV& c, LitColour& shade,
             float alpha, SmoothLit* smooth, bool clipped) {
  const CamV* v[3] = {&a, &b, &c};
  Tri t;
  for (int i = 0; i < 3; ++i) {
    t.x[i] = v[i]->fx;
    t.y[i] = v[i]->fy;
  }
  int64_t area = int64_t(t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) - int64_t(t.y[1] - t.y[0]) * (t.x[2] - t.x[0]);
  if (area == 0) return;
  float q[3] = {a.q, b.q, c.q};
  int second = 1, third = 2;  // the corners of abc at t's second and third
  if (area < 0) {
    std::swap(t.x[1], t.x[2]);
    std::swap(t.y[1], t.y[2]);
    std::swap(q[1], q[2]);
    std::swap(second, third);
    area = -area;
  }
  int32_t minX = Min3(t.x), maxX = Max3(t.x);
  int32_t minY = Min3(t.y), maxY = Max3(t.y);
  // Pixels whose centres (k + 1/2) lie within the bounds; >> floors.
  int64_t px0 = (int64_t(minX) - kSub / 2 + kSub - 1) >> kSubBits;
  int64_t px1 = (int64_t(maxX) - kSub / 2) >> kSubBits;
  int64_t py0 = (int64_t(minY) - kSub / 2 + kSub - 1) >> kSubBits;
  int64_t py1 = (int64_t(maxY) - kSub / 2) >> kSubBits;
  px0 = std::max<int64_t>(px0, 0);
  py0 = std::max<int64_t>(py0, 0);
  px1 = std::min<int64_t>(px1, f.W - 1);
  py1 = std::min<int64_t>(py1, f.H - 1);
  if (px0 > px1 || py0 > py1) return;
  assert(px0 >= 0 && px1 < f.W && py0 >= 0 && py1 < f.H && f.W <= kMaxImageSide && f.H <= kMaxImageSide);
  t.minX = int16_t(px0);
  t.maxX = int16_t(px1);
  t.minY = int16_t(py0);
  t.maxY = int16_t(py1);
  // Depth plane over the snapped positions, in pixel units.
  double x0 = double(t.x[0]) / kSub, y0 = double(t.y[0]) / kSub;
  double x1 = double(t.x[1]) / kSub - x0, y1 = double(t.y[1]) / kSub - y0;
  double x2 = double(t.x[2]) / kSub - x0, y2 = double(t.y[2]) / kSub - y0;
  double af = x1 * y2 - x2 * y1;
  double dq1 = double(q[1]) - q[0], dq2 = double(q[2]) - q[0];
  double qx = (dq1 * y2 - dq2 * y1) / af, qy = (dq2 * x1 - dq1 * x2) / af;
  t.qx = float(qx);
  t.qy = float(qy);
  t.q0 = float(q[0] + qx * (0.5 - x0) + qy * (0.5 - y0));
  float clippedAt[3][3], lightAt[3];
  const float(*at)[3] = nullptr;  // a smooth frame's colours at a, b and c, unless of one colour
  if (smooth) {
    const float(*rgb)[3] = Corners(f, shade, *smooth);
    at = rgb;
    for (int i = 0; i < 3; ++i) lightAt[i] = smooth->light[i];
    if (clipped) {
      const CamV* piece[3] = {&a, &b, &c};
      for (int i = 0; i < 3; ++i) {
        float w[3];
        Barycentric(*shade.a, *shade.b, *shade.c, *piece[i], w);
        for (int ch = 0; ch < 3; ++ch)
          clippedAt[i][ch] = w[0] * rgb[0][ch] + w[1] * rgb[1][ch] + w[2] * rgb[2][ch];
        lightAt[i] = w[0] * smooth->light[0] + w[1] * smooth->light[1] + w[2] * smooth->light[2];
      }
      at = clippedAt;
    }
    // Corners of one colour (differences of exactly 0, so not infinities)
    // make a plane of slopes 0, whose every pixel is PackChannels of that
    // colour: the triangle is drawn as a flat one of it.
    bool uniform = true;
    for (int ch = 0; ch < 3; ++ch)
      uniform = uniform && at[1][ch] - at[0][ch] == 0 && at[2][ch] - at[0][ch] == 0;
    if (uniform) {
      t.colour = PackChannels(at[0][0], at[0][1], at[0][2]);
      at = nullptr;
    } else {
      t.colour = kPlaneBit;
    }
  } else {
    t.colour = Lit(f, shade);
  }
  t.alpha = alpha;
  t.key = (a.z + b.z + c.z) / 3.0f;
  if (alpha < 1.0f) {
    if (at) {  // opaque ones keep their plane beside them in each tile's bin
      assert(job.shades.size() < kPlaneBit);
      t.colour |= uint32_t(job.shades.size());
      MakePlane(f, at, lightAt, shade.colour, second, third, x0, y0, x1, y1, x2, y2, af,
                &job.shades.emplace_back());
    }
    job.translucent.push_back(t);
    return;
  }
  const int ty0 = int(py0) / kTileRows, ty1 = int(py1) / kTileRows;
  const int tx0 = int(px0) / f.tileColumns, tx1 = int(px1) / f.tileColumns;
  // The plane is worked out straight into the first bin and copied from
  // there to any others.
  // The triangle is written into each bin's new slot field by field rather
  // than pushed by reference, which stores its fields to the stack and at
  // once reads them back in wider pieces (a stall on every bin).
  const ShadePlane* plane = nullptr;
  for (int ty = ty0; ty <= ty1; ++ty)
    for (int tx = tx0; tx <= tx1; ++tx) {
      const size_t bin = size_t(ty * f.tilesX + tx);
      PutTri(&job.bins[bin].emplace_back(), t);
      if (!at) continue;
      std::vector<ShadePlane>& planes = job.planeBins[bin];
      if (plane) {
        planes.push_back(*plane);
      } else {
        MakePlane(f, at, lightAt, shade.colour, second, third, x0, y0, x1, y1, x2, y2, af,
                  &planes.emplace_back());
        plane = &planes.back();
      }
    }
}

// Clips a camera-space polygon against the planes its corners are outside
// of. Intersections are computed from the two endpoints in a fixed order, so
// both triangles of a shared edge get the same point.
int ClipPolygon(const Frame& f, CamV* in, int n, CamV* scratch, uint8_t outs) {
  CamV* cur = in;
  CamV* nxt = scratch;
  auto lerp = [&](const CamV& p, const CamV& q, float dp, float dq) {
    // Interpolate from the lexicographically smaller endpoint.
    bool swap = std::tie(p.x, p.y, p.z) > std::tie(q.x, q.y, q.z);
    const CamV& s = swap ? q : p;
    const CamV& e = swap ? p : q;
    float ds = swap ? dq : dp, de = swap ? dp : dq;
    float t = ds / (ds - de);
    CamV r;
    r.x = s.x + (e.x - s.x) * t;
    r.y = s.y + (e.y - s.y) * t;
    r.z = s.z + (e.z - s.z) * t;
    return r;
  };
  const float gx = 1.0f + 2.0f * (kGuard * 0.5f) / float(f.W);
  const float gy = 1.0f + 2.0f * (kGuard * 0.5f) / float(f.H);
  for (int plane = 0; plane < 6 && n >= 3; ++plane) {
    if (plane == 0 && !(outs & OUT_NEAR)) continue;
    if (plane == 1 && !(outs & OUT_FAR)) continue;
    if (plane >= 2 && !(outs & OUT_GUARD)) break;
    auto dist = [&](const CamV& v) -> float {
      float cw = f.perspective ? v.z : 1.0f;
      switch (plane) {
        case 0: return v.z - f.nearZ;
        case 1: return f.farZ - v.z;
        case 2: return gx * f.ww * cw - (v.x + f.ox * cw);
        case 3: return gx * f.ww * cw + (v.x + f.ox * cw);
        case 4: return gy * f.wh * cw - (v.y + f.oy * cw);
        default: return gy * f.wh * cw + (v.y + f.oy * cw);
      }
    };
    int m = 0;
    for (int i = 0; i < n; ++i) {
      const CamV& p = cur[i];
      const CamV& q = cur[(i + 1) % n];
      float dp = dist(p), dq = dist(q);
      if (dp >= 0) nxt[m++] = p;
      if ((dp >= 0) != (dq >= 0)) nxt[m++] = lerp(p, q, dp, dq);
    }
    std::swap(cur, nxt);
    n = m;
  }
  if (cur != in)
    for (int i = 0; i < n; ++i) in[i] = cur[i];
  return n;
}

// smooth: the corner colours of a smooth frame, else null.
void SetupTriangle(const Frame& f, PolyJob& job, const CamV& a, const CamV& b, const CamV& c, uint32_t colour,
                   float alpha, SmoothLit* smooth = nullptr) {
  LitColour lit{&a, &b, &c, colour};
  uint8_t outs = a.out | b.out | c.out;
  if (outs == 0) {
    EmitTri(f, job, a, b, c, lit, alpha, smooth, false);
    return;
  }
  if ((a.out & b.out & c.out & (OUT_NEAR | OUT_FAR))) return;  // wholly in front or behind
  CamV poly[16] = {a, b, c}, scratch[16];
  int n = ClipPolygon(f, poly, 3, scratch, outs);
  for (int i = 0; i < n; ++i) Project(f, &poly[i]);
  for (int i = 1; i + 1 < n; ++i) EmitTri(f, job, poly[0], poly[i], poly[i + 1], lit, alpha, smooth, true);
}

// Largest polygon whose triangles look their corners up by vertex; larger
// ones (planar by contract) are lit at their own normal.
constexpr uint32_t kSmoothLookupCorners = 64;

void RunSmoothPolygons(Frame& f, PolyJob& job) {
  const ClumpWork& cw = f.clumps[size_t(job.clump)];
  const Clump* c = cw.clump;
  const CamV* v = cw.verts->data();
  const Vec3* obj = c->vertices.data();
  CornerCache cache;
  CornerCache* cached = f.lights.points.empty() ? &cache : nullptr;
  for (size_t i = job.first; i < job.last; ++i) {
    const Polygon& p = c->polygons[i];
    if (!(p.opacity > 0.0f)) continue;
    float alpha = p.opacity >= 1.0f ? 1.0f : p.opacity;
    const uint32_t* corners = c->indices.data() + p.first;
    const uint32_t* normals = c->normals.data() + p.first;
    if (p.count == 3) {
      SmoothLit sl;
      sl.cw = &cw;
      sl.cache = cached;
      sl.n = normals;
      for (int j = 0; j < 3; ++j) sl.p[j] = &obj[corners[j]];
      SetupTriangle(f, job, v[corners[0]], v[corners[1]], v[corners[2]], p.colour, alpha, &sl);
      continue;
    }
    const uint32_t* ix = c->triangles.data() + p.triFirst;
    for (uint32_t k = 0; k + 2 < p.count; ++k, ix += 3) {
      if (ix[0] == ix[1] || ix[1] == ix[2] || ix[0] == ix[2]) continue;  // a corner that adds no area
      uint32_t n[3];
      bool found = p.count <= kSmoothLookupCorners;
      for (int j = 0; j < 3 && found; ++j) {
        uint32_t m = 0;
        while (m < p.count && corners[m] != ix[j]) ++m;
        found = m < p.count;
        if (found) n[j] = normals[m];
      }
      SmoothLit sl;
      sl.cw = &cw;
      sl.cache = cached;
      sl.n = found ? n : nullptr;
      for (int j = 0; j < 3; ++j) sl.p[j] = &obj[ix[j]];
      SetupTriangle(f, job, v[ix[0]], v[ix[1]], v[ix[2]], p.colour, alpha, &sl);
    }
  }
}

void RunPolygonJob(Frame& f, PolyJob& job) {
  job.translucent.clear();
  job.shades.clear();
  job.bins.resize(size_t(f.tiles));
  for (auto& b : job.bins) b.clear();
  job.planeBins.resize(f.smooth ? size_t(f.tiles) : 0);
  for (auto& b : job.planeBins) b.clear();
  if (f.smooth) {
    RunSmoothPolygons(f, job);
    return;
  }
  const ClumpWork& cw = f.clumps[size_t(job.clump)];
  const Clump* c = cw.clump;
  const CamV* v = cw.verts->data();
  for (size_t i = job.first; i < job.last; ++i) {
    const Polygon& p = c->polygons[i];
    if (!(p.opacity > 0.0f)) continue;
    float alpha = p.opacity >= 1.0f ? 1.0f : p.opacity;
    if (p.count == 3) {
      const uint32_t* ix = c->indices.data() + p.first;
      SetupTriangle(f, job, v[ix[0]], v[ix[1]], v[ix[2]], p.colour, alpha);
    } else {
      const uint32_t* ix = c->triangles.data() + p.triFirst;
      for (uint32_t k = 0; k + 2 < p.count; ++k, ix += 3)
        if (ix[0] != ix[1] && ix[1] != ix[2] && ix[0] != ix[2])  // not a corner that adds no area
          SetupTriangle(f, job, v[ix[0]], v[ix[1]], v[ix[2]], p.colour, alpha);
    }
  }
}

// One row's span of pixels [x0, x0 + n) of an opaque triangle: depth
// tested and written. Written as plain select loops so that they become
// vector code; every pixel gets the same arithmetic as one at a time.
__attribute__((target_clones("avx2", "default"))) void OpaqueSpan(uint32_t* pixels, float* depth, int x0,
                                                                  int n, float qRow, float qx,
                                                                  uint32_t colour) {
  for (int k = 0; k < n; ++k) {
    float q = qRow + qx * float(x0 + k);
    bool nearer = q > depth[k];
    depth[k] = nearer ? q : depth[k];
    pixels[k] = nearer ? colour : pixels[k];
  }
}

// The same for a translucent triangle: depth tested, not written, and the
// colour blended over the pixel as (src * A + dst * (256 - A) + 128) / 256
// per channel, red and blue at once in one 32-bit product.
__attribute__((target_clones("avx2", "default"))) void BlendSpan(uint32_t* pixels, const float* depth, int x0,
                                                                 int n, float qRow, float qx, uint32_t colour,
                                                                 uint32_t A) {
  const uint32_t keep = 256 - A;
  const uint32_t srcRB = (colour & 0xFF00FFu) * A + 0x800080u, srcG = (colour & 0xFF00u) * A + 0x8000u;
  for (int k = 0; k < n; ++k) {
    float q = qRow + qx * float(x0 + k);
    uint32_t d = pixels[k];
    uint32_t rb = (((d & 0xFF00FFu) * keep + srcRB) >> 8) & 0xFF00FFu;
    uint32_t g = (((d & 0xFF00u) * keep + srcG) >> 8) & 0xFF00u;
    pixels[k] = q > depth[k] ? (rb | g) : d;
  }
}

// Small opaque triangles (most of a real mesh) skip the span solve: each
// row of the bounds is tested eight pixels at a time on the edge functions,
// with the depth key and the depth test computed exactly as OpaqueSpan does.
// The chunks start on multiples of eight pixels, so that neighbouring
// triangles load and store the same eight pixels (the store forwards to the
// next load). A chunk inside the viewport lies inside the tile (tile edges
// fall on multiples of eight pixels), which only this thread touches, so it
// is stored whole with the old values kept where the triangle does not win;
// one past the viewport's right side goes through masks.
// Small means corners spanning under kSmallW x kSmallH pixels: then over
// the chunks (up to 7 pixels either side of the bounds) every edge
// function, at most 2 * spanY * (spanX + 16 pixels) in 1/65536 pixel units,
// fits in 32 bits.
constexpr int kSmallW = 32, kSmallH = 256;
static_assert(2.0 * kSmallH * (kSmallW + 16) * kSub * kSub < 2147483647.0, "edge functions overflow");

bool CpuHasAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}

// Eight pixels' colours from a plane, as PackChannels gives them: the
// row's channel values r, g, b plus the slopes times the pixels' x.
__attribute__((target("avx2"), always_inline)) inline __m256i PlaneColoursAvx2(__m256 r, __m256 g, __m256 b,
                                                                               __m256 dr, __m256 dg,
                                                                               __m256 db, __m256 xf,
                                                                               __m256 zero, __m256 top,
                                                                               __m256 half) {
  auto channel = [&](__m256 v) __attribute__((always_inline, target("avx2"))) {
    return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_min_ps(_mm256_max_ps(v, zero), top), half));
  };
  return _mm256_or_si256(
      _mm256_or_si256(_mm256_slli_epi32(channel(_mm256_add_ps(r, _mm256_mul_ps(dr, xf))), 16),
                      _mm256_slli_epi32(channel(_mm256_add_ps(g, _mm256_mul_ps(dg, xf))), 8)),
      channel(_mm256_add_ps(b, _mm256_mul_ps(db, xf))));
}

// Eight pixels' colours of a grey frame, as GreyColour gives them: the
// row's light value k plus its slope dk times the pixels' x, with the
// polygon's colour split into red and blue (rb) and green (g).
__attribute__((target("avx2"), always_inline)) inline __m256i GreyColoursAvx2(__m256 k, __m256 dk, __m256 xf,
                                                                              __m256i rb, __m256i g,
                                                                              __m256 zero, __m256 top,
                                                                              __m256 half) {
  const __m256 v = _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(k, _mm256_mul_ps(dk, xf)), zero), top);
  const __m256i k8 = _mm256_cvttps_epi32(_mm256_add_ps(v, half));
  const __m256i r =
      _mm256_and_si256(_mm256_srli_epi32(_mm256_mullo_epi32(rb, k8), 8), _mm256_set1_epi32(0xFF00FF));
  const __m256i gg =
      _mm256_and_si256(_mm256_srli_epi32(_mm256_mullo_epi32(g, k8), 8), _mm256_set1_epi32(0xFF00));
  return _mm256_or_si256(r, gg);
}

// What a triangle's pixels take: one colour, a plane of three channels, or
// a grey frame's plane of light factors.
enum Shade : int { SHADE_FLAT, SHADE_CHANNELS, SHADE_GREY };

// A triangle's colours eight pixels at a time, shared by the small-triangle
// and span loops: its flat colour or its plane's slopes across a row (d*),
// the row's values (r*, set by ShadeRowAvx2), the grey frame's polygon
// colour split for its products, and the clamp's constants.
struct ShadeLanes {
  __m256i flat, greyRB, greyG;
  __m256 dr, dg, db, rr, gr, br, zero, half, top;
};

template <int kShade>
__attribute__((target("avx2"), always_inline)) inline ShadeLanes ShadeLanesAvx2(const Tri& t,
                                                                                const ShadePlane* sp) {
  ShadeLanes l{};
  l.flat = _mm256_set1_epi32(int32_t(t.colour));
  if constexpr (kShade != SHADE_FLAT) l.dr = _mm256_set1_ps(sp->cx[0]);
  if constexpr (kShade == SHADE_CHANNELS) {
    l.dg = _mm256_set1_ps(sp->cx[1]);
    l.db = _mm256_set1_ps(sp->cx[2]);
  }
  if constexpr (kShade == SHADE_GREY) {
    l.greyRB = _mm256_set1_epi32(int32_t(sp->base & 0xFF00FFu));
    l.greyG = _mm256_set1_epi32(int32_t(sp->base & 0xFF00u));
  }
  l.zero = _mm256_setzero_ps();
  l.half = _mm256_set1_ps(0.5f);
  l.top = _mm256_set1_ps(kShade == SHADE_GREY ? 256.0f : 255.0f);
  return l;
}

// The plane's values on row y.
template <int kShade>
__attribute__((target("avx2"), always_inline)) inline void ShadeRowAvx2(ShadeLanes& l, const ShadePlane* sp,
                                                                        int y) {
  const float fy = float(y);
  if constexpr (kShade != SHADE_FLAT) l.rr = _mm256_set1_ps(sp->c0[0] + sp->cy[0] * fy);
  if constexpr (kShade == SHADE_CHANNELS) {
    l.gr = _mm256_set1_ps(sp->c0[1] + sp->cy[1] * fy);
    l.br = _mm256_set1_ps(sp->c0[2] + sp->cy[2] * fy);
  }
}

// The colours of the eight pixels at x (as floats, xf) on the row set.
template <int kShade>
__attribute__((target("avx2"), always_inline)) inline __m256i ShadeColoursAvx2(const ShadeLanes& l,
                                                                               __m256 xf) {
  if constexpr (kShade == SHADE_CHANNELS)
    return PlaneColoursAvx2(l.rr, l.gr, l.br, l.dr, l.dg, l.db, xf, l.zero, l.top, l.half);
  else if constexpr (kShade == SHADE_GREY)
    return GreyColoursAvx2(l.rr, l.dr, xf, l.greyRB, l.greyG, l.zero, l.top, l.half);
  else
    return l.flat;
}

template <int kShade>
__attribute__((target("avx2"))) void SmallAvx2(const Frame& f, const Tri& t, const ShadePlane* sp, int px0,
                                               int px1, int py0, int py1, const int64_t E[3],
                                               const int64_t stepX[3], const int64_t stepY[3]) {
  const int base = px0 & ~7;
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i e[3], rowStep[3], chunkStep[3];
  for (int k = 0; k < 3; ++k) {
    // E is at pixel px0; the first chunk starts px0 - base pixels left of it.
    int64_t atBase = E[k] - int64_t(px0 - base) * stepX[k];
    e[k] = _mm256_add_epi32(_mm256_set1_epi32(int32_t(atBase)),
                            _mm256_mullo_epi32(lane, _mm256_set1_epi32(int32_t(stepX[k]))));
    rowStep[k] = _mm256_set1_epi32(int32_t(stepY[k]));
    chunkStep[k] = _mm256_set1_epi32(int32_t(stepX[k] * 8));
  }
  const __m256 qx = _mm256_set1_ps(t.qx);
  ShadeLanes shade = ShadeLanesAvx2<kShade>(t, sp);
  const __m256i lo = _mm256_set1_epi32(px0 - 1), hi = _mm256_set1_epi32(px1 + 1);
  uint32_t* pixels = f.cam->image.pixels.data();
  float* depth = f.cam->depth.data();
  for (int py = py0; py <= py1; ++py) {
    const __m256 qr = _mm256_set1_ps(t.q0 + t.qy * float(py));
    ShadeRowAvx2<kShade>(shade, sp, py);
    const size_t row = size_t(py) * size_t(f.stride);
    __m256i c0 = e[0], c1 = e[1], c2 = e[2];
    for (int x = base; x <= px1; x += 8) {
      // Inside: every edge function >= 0, and the pixel within the bounds.
      const __m256i xs = _mm256_add_epi32(_mm256_set1_epi32(x), lane);
      const __m256i bounds = _mm256_and_si256(_mm256_cmpgt_epi32(xs, lo), _mm256_cmpgt_epi32(hi, xs));
      const __m256i outside = _mm256_or_si256(_mm256_or_si256(c0, c1), c2);
      const __m256i in = _mm256_andnot_si256(_mm256_srai_epi32(outside, 31), bounds);
      c0 = _mm256_add_epi32(c0, chunkStep[0]);
      c1 = _mm256_add_epi32(c1, chunkStep[1]);
      c2 = _mm256_add_epi32(c2, chunkStep[2]);
      const __m256 xf = _mm256_cvtepi32_ps(xs);
      const __m256 q = _mm256_add_ps(qr, _mm256_mul_ps(qx, xf));
      float* d = depth + row + size_t(x);
      uint32_t* p = pixels + row + size_t(x);
      const bool whole = x + 8 <= f.W;
      const __m256 old = whole ? _mm256_loadu_ps(d) : _mm256_maskload_ps(d, in);
      const __m256i nearer = _mm256_and_si256(_mm256_castps_si256(_mm256_cmp_ps(q, old, _CMP_GT_OQ)), in);
      const __m256i colour = ShadeColoursAvx2<kShade>(shade, xf);
      if (whole) {
        _mm256_storeu_ps(d, _mm256_blendv_ps(old, q, _mm256_castsi256_ps(nearer)));
        const __m256i was = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_blendv_epi8(was, colour, nearer));
      } else {
        _mm256_maskstore_ps(d, nearer, q);
        _mm256_maskstore_epi32(reinterpret_cast<int*>(p), nearer, colour);
      }
    }
    e[0] = _mm256_add_epi32(e[0], rowStep[0]);
    e[1] = _mm256_add_epi32(e[1], rowStep[1]);
    e[2] = _mm256_add_epi32(e[2], rowStep[2]);
  }
}

// One row's run of pixels of a triangle.
struct Span {
  int row, x0, n;
};

// Opaque spans, eight pixels at a time, with the arithmetic of OpaqueSpan;
// kShade: each pixel's colour as Shade says, from the plane sp as
// SmoothOpaqueSpan has it.
template <int kShade>
__attribute__((target("avx2"))) void OpaqueSpansAvx2(const Frame& f, const Tri& t, const ShadePlane* sp,
                                                     const Span* spans, int count) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 qx = _mm256_set1_ps(t.qx);
  ShadeLanes shade = ShadeLanesAvx2<kShade>(t, sp);
  uint32_t* pixels = f.cam->image.pixels.data();
  float* depth = f.cam->depth.data();
  for (int k = 0; k < count; ++k) {
    const Span& s = spans[k];
    const __m256 qr = _mm256_set1_ps(t.q0 + t.qy * float(s.row));
    ShadeRowAvx2<kShade>(shade, sp, s.row);
    size_t row = size_t(s.row) * size_t(f.stride);
    for (int c = 0; c < s.n; c += 8) {
      const int x = s.x0 + c;
      const __m256 xf = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x), lane));
      const __m256 q = _mm256_add_ps(qr, _mm256_mul_ps(qx, xf));
      float* d = depth + row + size_t(x);
      uint32_t* p = pixels + row + size_t(x);
      const bool whole = c + 8 <= s.n;
      const __m256i in = whole ? _mm256_set1_epi32(-1) : _mm256_cmpgt_epi32(_mm256_set1_epi32(s.n - c), lane);
      const __m256 old = whole ? _mm256_loadu_ps(d) : _mm256_maskload_ps(d, in);
      const __m256i nearer = _mm256_and_si256(_mm256_castps_si256(_mm256_cmp_ps(q, old, _CMP_GT_OQ)), in);
      if (_mm256_testz_si256(nearer, nearer)) continue;
      const __m256i colour = ShadeColoursAvx2<kShade>(shade, xf);
      if (whole) {
        _mm256_storeu_ps(d, _mm256_blendv_ps(old, q, _mm256_castsi256_ps(nearer)));
        __m256i was = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_blendv_epi8(was, colour, nearer));
      } else {
        _mm256_maskstore_ps(d, nearer, q);
        _mm256_maskstore_epi32(reinterpret_cast<int*>(p), nearer, colour);
      }
    }
  }
}

// The spans of smooth shading: as OpaqueSpan and BlendSpan, with the
// colour of each pixel from the row's channel values c and slopes d.
__attribute__((target_clones("avx2", "default"))) void SmoothOpaqueSpan(uint32_t* pixels, float* depth,
                                                                        int x0, int n, float qRow, float qx,
                                                                        float r, float g, float b, float dr,
                                                                        float dg, float db, bool grey,
                                                                        uint32_t base) {
  for (int k = 0; k < n; ++k) {
    float x = float(x0 + k);
    float q = qRow + qx * x;
    bool nearer = q > depth[k];
    uint32_t colour = grey ? GreyColour(r + dr * x, base) : PackChannels(r + dr * x, g + dg * x, b + db * x);
    depth[k] = nearer ? q : depth[k];
    pixels[k] = nearer ? colour : pixels[k];
  }
}

__attribute__((target_clones("avx2", "default"))) void SmoothBlendSpan(uint32_t* pixels, const float* depth,
                                                                       int x0, int n, float qRow, float qx,
                                                                       float r, float g, float b, float dr,
                                                                       float dg, float db, bool grey,
                                                                       uint32_t base, uint32_t A) {
  const uint32_t keep = 256 - A;
  for (int k = 0; k < n; ++k) {
    float x = float(x0 + k);
    float q = qRow + qx * x;
    uint32_t colour = grey ? GreyColour(r + dr * x, base) : PackChannels(r + dr * x, g + dg * x, b + db * x);
    uint32_t srcRB = (colour & 0xFF00FFu) * A + 0x800080u, srcG = (colour & 0xFF00u) * A + 0x8000u;
    uint32_t d = pixels[k];
    uint32_t rb = (((d & 0xFF00FFu) * keep + srcRB) >> 8) & 0xFF00FFu;
    uint32_t gg = (((d & 0xFF00u) * keep + srcG) >> 8) & 0xFF00u;
    pixels[k] = q > depth[k] ? (rb | gg) : d;
  }
}

// Fills a batch of a triangle's spans; sp: its colours in a smooth frame.
constexpr int kSpanBatch = 32;

void FillSpans(const Frame& f, const Tri& t, const ShadePlane* sp, const Span* spans, int count) {
  if (t.alpha >= 1.0f && f.vector) {
    if (!sp)
      OpaqueSpansAvx2<SHADE_FLAT>(f, t, sp, spans, count);
    else if (f.grey)
      OpaqueSpansAvx2<SHADE_GREY>(f, t, sp, spans, count);
    else
      OpaqueSpansAvx2<SHADE_CHANNELS>(f, t, sp, spans, count);
    return;
  }
  if (sp) {
    uint32_t* pixels = f.cam->image.pixels.data();
    float* depth = f.cam->depth.data();
    const uint32_t alpha256 = uint32_t(std::clamp(std::lrint(double(t.alpha) * 256.0), 0L, 256L));
    for (int k = 0; k < count; ++k) {
      const Span& s = spans[k];
      const size_t i = size_t(s.row) * size_t(f.stride) + size_t(s.x0);
      const float qRow = t.q0 + t.qy * float(s.row), fy = float(s.row);
      const float r = sp->c0[0] + sp->cy[0] * fy, g = sp->c0[1] + sp->cy[1] * fy,
                  b = sp->c0[2] + sp->cy[2] * fy;
      if (t.alpha >= 1.0f)
        SmoothOpaqueSpan(pixels + i, depth + i, s.x0, s.n, qRow, t.qx, r, g, b, sp->cx[0], sp->cx[1],
                         sp->cx[2], f.grey, sp->base);
      else
        SmoothBlendSpan(pixels + i, depth + i, s.x0, s.n, qRow, t.qx, r, g, b, sp->cx[0], sp->cx[1],
                        sp->cx[2], f.grey, sp->base, alpha256);
    }
    return;
  }
  uint32_t* pixels = f.cam->image.pixels.data();
  float* depth = f.cam->depth.data();
  const bool opaque = t.alpha >= 1.0f;
  const uint32_t alpha256 = uint32_t(std::clamp(std::lrint(double(t.alpha) * 256.0), 0L, 256L));
  for (int k = 0; k < count; ++k) {
    const Span& sp = spans[k];
    size_t i = size_t(sp.row) * size_t(f.stride) + size_t(sp.x0);
    const float qRow = t.q0 + t.qy * float(sp.row);
    if (opaque)
      OpaqueSpan(pixels + i, depth + i, sp.x0, sp.n, qRow, t.qx, t.colour);
    else
      BlendSpan(pixels + i, depth + i, sp.x0, sp.n, qRow, t.qx, t.colour, alpha256);
  }
}

// Rasterizes t within the tile of rows [y0, y1] and columns [x0, x1]; sp:
// its colours in a smooth frame.
void RasterTri(const Frame& f, const Tri& t, const ShadePlane* sp, int x0, int x1, int y0, int y1) {
  int py0 = std::max<int>(t.minY, y0), py1 = std::min<int>(t.maxY, y1);
  int px0 = std::max<int>(t.minX, x0), px1 = std::min<int>(t.maxX, x1);
  if (py0 > py1 || px0 > px1) return;
  int64_t A[3], B[3], E[3];
  for (int e = 0; e < 3; ++e) {
    int a = e, b = (e + 1) % 3;
    int64_t dx = int64_t(t.x[b]) - t.x[a], dy = int64_t(t.y[b]) - t.y[a];
    A[e] = -dy;
    B[e] = dx;
    bool topLeft = dy < 0 || (dy == 0 && dx > 0);
    int64_t sx = int64_t(px0) * kSub + kSub / 2, sy = int64_t(py0) * kSub + kSub / 2;
    E[e] = dx * (sy - t.y[a]) - dy * (sx - t.x[a]) - (topLeft ? 0 : 1);
  }
  const int64_t stepX[3] = {A[0] * kSub, A[1] * kSub, A[2] * kSub};
  const int64_t stepY[3] = {B[0] * kSub, B[1] * kSub, B[2] * kSub};
  // Small by the corners' extent, not the bounds cut to the screen, so that
  // the edge functions over the bounds stay within 32 bits.
  const int32_t spanX = Max3(t.x) - Min3(t.x);
  const int32_t spanY = Max3(t.y) - Min3(t.y);
  if (t.alpha >= 1.0f && spanX < kSmallW * kSub && spanY < kSmallH * kSub && f.vector) {
    if (!sp)
      SmallAvx2<SHADE_FLAT>(f, t, sp, px0, px1, py0, py1, E, stepX, stepY);
    else if (f.grey)
      SmallAvx2<SHADE_GREY>(f, t, sp, px0, px1, py0, py1, E, stepX, stepY);
    else
      SmallAvx2<SHADE_CHANNELS>(f, t, sp, px0, px1, py0, py1, E, stepX, stepY);
    return;
  }
  // The span of each row: the pixels k (from px0) where every edge function
  // E + k * step is >= 0, so exactly the set a per-pixel test would give.
  // An edge that rises with k bounds the span below at -floor(E / step), one
  // that falls bounds it above at floor(E / -step); those floors are divided
  // once and then carried from row to row as quotient and remainder.
  struct Walk {
    int64_t q, r, d, dq, dr;  // floor(E / d), its remainder, d = |step|, the row step split the same way
    bool low, high;           // bounds the span below, above; neither: flat, E's sign decides
  } w[3];
  const int64_t last = px1 - px0;
  for (int e = 0; e < 3; ++e) {
    int64_t st = stepX[e];
    Walk& k = w[e];
    if (st == 0) {
      // q is E itself and never carries.
      k = {E[e], 0, INT64_MAX, stepY[e], 0, false, false};
      continue;
    }
    int64_t d = st > 0 ? st : -st;
    auto floorDiv = [d](int64_t v, int64_t* rem) {
      int64_t q = v / d, r = v % d;
      if (r < 0) r += d, --q;
      *rem = r;
      return q;
    };
    k.d = d;
    k.low = st > 0;
    k.high = st < 0;
    k.q = floorDiv(E[e], &k.r);
    k.dq = floorDiv(stepY[e], &k.dr);
  }
  Span spans[kSpanBatch];
  int count = 0;
  for (int py = py0; py <= py1; ++py) {
    int64_t lo = 0, hi = last;
    for (Walk& k : w) {  // without branches: the carries follow no pattern
      lo = std::max(lo, k.low ? -k.q : 0);
      hi = std::min(hi, k.high ? k.q : (!k.low && k.q < 0) ? -1 : last);
      k.q += k.dq;
      k.r += k.dr;
      const bool carry = k.r >= k.d;
      k.r -= carry ? k.d : 0;
      k.q += carry;
    }
    spans[count] = {py, px0 + int(lo), int(hi - lo + 1)};
    count += lo <= hi;
    if (count == kSpanBatch || (py == py1 && count > 0)) {
      FillSpans(f, t, sp, spans, count);
      count = 0;
    }
  }
}

void GatherLights(Frame& f, const Scene* s, const Matrix& view) {
  LightsCam& L = f.lights;
  L.ambient[0] = L.ambient[1] = L.ambient[2] = 0;
  L.dirs.clear();
  L.points.clear();
  for (const Light* l : s->lights) {
    if (l->state != LIGHT_ON) continue;
    if (l->type == LIGHT_AMBIENT) {
      for (int i = 0; i < 3; ++i) L.ambient[i] += l->colour[i];
    } else if (l->type == LIGHT_DIRECTIONAL) {
      Vec3 d{l->transform.m[2][0], l->transform.m[2][1], l->transform.m[2][2]};
      Vec3 c{d.x * view.m[0][0] + d.y * view.m[1][0] + d.z * view.m[2][0],
             d.x * view.m[0][1] + d.y * view.m[1][1] + d.z * view.m[2][1],
             d.x * view.m[0][2] + d.y * view.m[1][2] + d.z * view.m[2][2]};
      float len = std::sqrt(Dot3(c, c));
      if (!(len > 0)) continue;
      LightsCam::Dir dir;
      dir.toLight = Vec3{-c.x / len, -c.y / len, -c.z / len};
      for (int i = 0; i < 3; ++i) dir.colour[i] = l->colour[i];
      L.dirs.push_back(dir);
    } else if (l->type == LIGHT_POINT) {
      Vec3 p{l->transform.m[3][0], l->transform.m[3][1], l->transform.m[3][2]};
      LightsCam::Point pt;
      pt.pos = MatrixTransformPoint(&view, p);
      for (int i = 0; i < 3; ++i) pt.colour[i] = l->colour[i];
      L.points.push_back(pt);
    }
  }
}

// Appends the frame's lights in w's own space for smooth shading. With
// modelView p * M + t, a camera-space direction L lights a unit normal n of
// the clump as n . (s L M^-1), s the cube root of |det M| (exact for
// rotations and uniform scales); a point light sits at (P - t) M^-1.
void ObjectLights(Frame& f, ClumpWork* w) {
  const float(*m)[4] = w->modelView.m;
  double a[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) a[i][j] = m[i][j];
  double inv[3][3] = {{a[1][1] * a[2][2] - a[1][2] * a[2][1], a[0][2] * a[2][1] - a[0][1] * a[2][2],
                       a[0][1] * a[1][2] - a[0][2] * a[1][1]},
                      {a[1][2] * a[2][0] - a[1][0] * a[2][2], a[0][0] * a[2][2] - a[0][2] * a[2][0],
                       a[0][2] * a[1][0] - a[0][0] * a[1][2]},
                      {a[1][0] * a[2][1] - a[1][1] * a[2][0], a[0][1] * a[2][0] - a[0][0] * a[2][1],
                       a[0][0] * a[1][1] - a[0][1] * a[1][0]}};
  double det = a[0][0] * inv[0][0] + a[0][1] * inv[1][0] + a[0][2] * inv[2][0];
  bool usable = std::isfinite(det) && std::fabs(det) > 1e-30;
  for (auto& row : inv)
    for (double& x : row) x = usable ? x / det : 0.0;
  const double s = usable ? std::cbrt(std::fabs(det)) : 0.0;
  w->mirrored = det < 0;
  auto times = [&](double x, double y, double z) {  // row vector times inv
    return Vec3{float(x * inv[0][0] + y * inv[1][0] + z * inv[2][0]),
                float(x * inv[0][1] + y * inv[1][1] + z * inv[2][1]),
                float(x * inv[0][2] + y * inv[1][2] + z * inv[2][2])};
  };
  for (const auto& d : f.lights.dirs) {
    ObjLight o;
    o.v = times(s * d.toLight.x, s * d.toLight.y, s * d.toLight.z);
    for (int i = 0; i < 3; ++i) o.colour[i] = d.colour[i];
    f.objDirs.push_back(o);
  }
  for (const auto& p : f.lights.points) {
    ObjLight o;
    o.v = times(double(p.pos.x) - m[3][0], double(p.pos.y) - m[3][1], double(p.pos.z) - m[3][2]);
    for (int i = 0; i < 3; ++i) o.colour[i] = p.colour[i];
    f.objPoints.push_back(o);
  }
}

void CollectClumps(Frame& f, const Clump* c, const Matrix& parentWorld, const Matrix& view) {
  Matrix world;
  MatrixMultiply(&world, &c->transform, &parentWorld);
  if (!c->polygons.empty()) {
    ClumpWork w;
    w.clump = c;
    MatrixMultiply(&w.modelView, &world, &view);
    w.verts = nullptr;
    w.dirFirst = uint32_t(f.objDirs.size());
    w.pointFirst = uint32_t(f.objPoints.size());
    w.mirrored = false;
    if (f.smooth) ObjectLights(f, &w);
    f.clumps.push_back(w);
  }
  for (const Clump* child : c->children) CollectClumps(f, child, world, view);
}

}  // namespace

void RunRenderJobs(int threads, int count, const std::function<void(int)>& fn) {
  RunParallel(threads, count, fn);
}

void SetRenderThreads(int count) { requestedThreads = std::max(count, 0); }

int RenderThreads() {
  int cores = CoreCount();
  return requestedThreads == 0 ? cores : std::min(requestedThreads, cores);
}

namespace {

// The viewport's pixels to colour and its depths to the farthest; large
// viewports in bands on the pool.
void ClearViewport(Camera* c, uint32_t colour) {
  const int W = c->vpW, H = c->vpH, stride = c->image.width;
  const int bands = (H + 63) / 64;
  RunParallel(size_t(W) * size_t(H) >= 256 * 256 ? RenderThreads() : 1, bands, [&](int band) {
    for (int y = band * 64; y < std::min(H, band * 64 + 64); ++y) {
      std::fill_n(c->image.pixels.data() + size_t(y) * stride, W, colour);
      std::fill_n(c->depth.data() + size_t(y) * stride, W, -FLT_MAX);
    }
  });
}

}  // namespace

void CameraFinishClear(Camera* c) {
  if (!c->clearPending) return;
  c->clearPending = false;
  ClearViewport(c, c->clearColour);
}

void CameraClear(Camera* c) {
  if (!c) return;
  const int W = c->vpW, H = c->vpH, stride = c->image.width;
  auto byte = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  uint32_t bg = (byte(c->background[0]) << 16) | (byte(c->background[1]) << 8) | byte(c->background[2]);
  // A large viewport being updated, with no backdrop, is cleared by the
  // frame's tiles as they are drawn (FillTiles); any other at once.
  c->clearPending = c == updating && !c->backdrop && size_t(W) * size_t(H) >= 256 * 256;
  c->clearColour = bg;
  if (!c->clearPending) ClearViewport(c, bg);
  c->cleared = true;
  c->depthStale = false;
  if (const Image* bd = c->backdrop) {
    // Destination rectangle clipped to the viewport, source to the image.
    int x0 = std::max(c->backdropX, 0), y0 = std::max(c->backdropY, 0);
    int x1 = std::min<int64_t>(int64_t(c->backdropX) + std::max(c->backdropW, 0), W);
    int y1 = std::min<int64_t>(int64_t(c->backdropY) + std::max(c->backdropH, 0), H);
    for (int y = y0; y < y1; ++y) {
      int64_t sy = int64_t(c->backdropSrcY) + (y - c->backdropY);
      if (sy < 0 || sy >= bd->height) continue;
      for (int x = x0; x < x1; ++x) {
        int64_t sx = int64_t(c->backdropSrcX) + (x - c->backdropX);
        if (sx < 0 || sx >= bd->width) continue;
        c->image.pixels[size_t(y) * stride + size_t(x)] = bd->pixels[size_t(sy) * bd->width + size_t(sx)];
      }
    }
  }
  CameraDamageAll(c);
}

void SetUpdatingCamera(Camera* c, bool on) {
  if (on)
    updating = c;
  else if (updating == c)
    updating = nullptr;
}

bool SceneRender(Scene* s) {
  if (Camera* cam = updating) {
    // Drawn over the last frame without a clear: its depth comes back first.
    if (cam->depthStale && cam->wholeDepth.size() == cam->depth.size()) cam->depth = cam->wholeDepth;
    cam->depthStale = false;
  }
  if (updating && updating->samples > 1) {
    CameraFinishClear(updating);  // the passes start from the cleared image
    return RenderSupersampled(s, updating);
  }
  return RenderPass(s, false);
}

namespace {

// A vertex job: the vertices [first, last) of one collected clump.
struct VertexJob {
  int clump;
  size_t first, last;
};

// The frame's camera, projection and view matrix from the updating camera.
// Gives false when nothing can be visible (an empty window or depth range).
bool BeginFrame(Frame& f, Camera* cam, Scene* s, Matrix& view) {
  f.cam = cam;
  f.W = cam->vpW;
  f.H = cam->vpH;
  f.stride = cam->image.width;
  f.perspective = cam->projection == PROJECTION_PERSPECTIVE;
  // Smooth shading computes the scene's normals on its first frame; a scene
  // whose normals do not fit in memory is drawn flat.
  f.smooth = cam->shading == SHADING_SMOOTH && EnsureSceneNormals(s);
  f.vector = CpuHasAvx2() && !getenv("VX_RENDER_PLAIN");
  f.ww = cam->windowW;
  f.wh = cam->windowH;
  f.ox = cam->offsetX;
  f.oy = cam->offsetY;
  f.nearZ = cam->nearClip;
  f.farZ = cam->farClip;
  if (!(f.ww > 0) || !(f.wh > 0) || !(f.farZ > f.nearZ)) return false;
  // The view matrix: world to camera space.
  view = kIdentity;
  const Vec3 axes[3] = {cam->right, cam->up, cam->at};
  for (int j = 0; j < 3; ++j) {
    view.m[0][j] = axes[j].x;
    view.m[1][j] = axes[j].y;
    view.m[2][j] = axes[j].z;
    view.m[3][j] = -Dot3(cam->pos, axes[j]);
  }
  return true;
}

// Collects the scene's clumps, lays out the screen tiles and cuts the work
// into vertex jobs (vjobs) and polygon jobs (f.jobs[0 .. the result)), with
// the thread count in threads. Throws std::bad_alloc.
size_t PlanFrame(Frame& f, const Scene* s, const Matrix& view, std::vector<VertexJob>& vjobs, int& threads) {
  GatherLights(f, s, view);
  auto grey = [](const float c[3]) { return c[0] == c[1] && c[1] == c[2]; };
  f.grey = f.smooth && grey(f.lights.ambient);
  for (const auto& d : f.lights.dirs) f.grey = f.grey && grey(d.colour);
  for (const auto& p : f.lights.points) f.grey = f.grey && grey(p.colour);
  f.objDirs.clear();
  f.objPoints.clear();
  f.clumps.clear();
  for (const Clump* c : s->clumps) CollectClumps(f, c, kIdentity, view);
  // Buffers kept from the last frame beyond this scene's need (a bigger
  // scene drew before) are given back, so memory follows the scene shown.
  f.vertStore.resize(f.clumps.size());
  size_t triangles = 0, vertices = 0, polygons = 0;
  for (size_t i = 0; i < f.clumps.size(); ++i) {
    const Clump* c = f.clumps[i].clump;
    triangles += c->indices.size() / 3;
    vertices += c->vertices.size();
    polygons += c->polygons.size();
  }
  threads = triangles >= 4096 ? RenderThreads() : 1;
  f.tileColumns = threads > 1 ? kTileColumns : std::max(f.W, 1);
  f.tilesX = (f.W + f.tileColumns - 1) / f.tileColumns;
  f.tiles = f.tilesX * ((f.H + kTileRows - 1) / kTileRows);
  // On several threads the jobs take a share of the work left, so that they
  // shrink towards the end and the threads finish together rather than
  // wait for one that took a large last job (the jobs' order, not their
  // size, fixes the image); one thread takes the largest.
  auto jobSize = [threads](size_t left, size_t least, size_t most) {
    return threads == 1 ? most : std::clamp<size_t>(left / (2 * size_t(threads)), least, most);
  };
  size_t verticesLeft = vertices;
  for (size_t i = 0; i < f.clumps.size(); ++i) {
    ClumpWork& w = f.clumps[i];
    w.verts = &f.vertStore[i];
    // A store kept from a much bigger clump of an earlier frame is given back
    // before it is sized for this one.
    if (w.verts->capacity() > 2 * w.clump->vertices.size() + 4096) std::vector<CamV>().swap(*w.verts);
    w.verts->resize(w.clump->vertices.size());
    const size_t n = w.clump->vertices.size();
    for (size_t a = 0, size; a < n; a += size, verticesLeft -= size) {
      size = std::min(jobSize(verticesLeft, 1024, kVertexJob), n - a);
      vjobs.push_back({int(i), a, a + size});
    }
  }
  // The polygon jobs: counted, then laid out the same way.
  auto layPolygonJobs = [&](PolyJob* out) {
    size_t count = 0, left = polygons;
    for (size_t i = 0; i < f.clumps.size(); ++i) {
      const size_t n = f.clumps[i].clump->polygons.size();
      for (size_t a = 0, size; a < n; a += size, left -= size, ++count) {
        size = std::min(jobSize(left, 512, kPolygonJob), n - a);
        if (out) {
          out[count].clump = int(i);
          out[count].first = a;
          out[count].last = a + size;
        }
      }
    }
    return count;
  };
  const size_t jobCount = layPolygonJobs(nullptr);
  f.jobs.resize(jobCount);
  layPolygonJobs(f.jobs.data());
  return jobCount;
}

// Every collected vertex into camera space and onto the screen.
void TransformVertices(Frame& f, int threads, const std::vector<VertexJob>& vjobs) {
  RunParallel(threads, int(vjobs.size()), [&](int k) {
    const VertexJob& vj = vjobs[size_t(k)];
    const ClumpWork& w = f.clumps[size_t(vj.clump)];
    const Matrix& m = w.modelView;
    const Vec3* in = w.clump->vertices.data();
    CamV* out = w.verts->data();
    for (size_t i = vj.first; i < vj.last; ++i) {
      const Vec3 p = in[i];
      CamV& v = out[i];
      v.x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
      v.y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
      v.z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
      Project(f, &v);
    }
  });
}

// The polygon jobs' translucent triangles farther first, and the tiles
// busiest first, so that no thread is left with a heavy tile at the end
// while the others wait. Throws std::bad_alloc.
void OrderFrameWork(Frame& f, size_t jobCount) {
  f.translucent.clear();
  for (size_t k = 0; k < jobCount; ++k)
    for (const Tri& t : f.jobs[k].translucent) f.translucent.push_back({&t, PlaneOf(f.jobs[k], t)});
  // The stable sort keeps scene order among equals.
  std::stable_sort(f.translucent.begin(), f.translucent.end(),
                   [](const TriRef& a, const TriRef& b) { return a.tri->key > b.tri->key; });
  f.tileOrder.resize(size_t(f.tiles));
  f.tileLoad.assign(size_t(f.tiles), 0);
  for (size_t k = 0; k < jobCount; ++k)
    for (int b = 0; b < f.tiles; ++b) f.tileLoad[size_t(b)] += f.jobs[k].bins[size_t(b)].size();
  for (int b = 0; b < f.tiles; ++b) f.tileOrder[size_t(b)] = b;
  std::stable_sort(f.tileOrder.begin(), f.tileOrder.end(),
                   [&](int a, int b) { return f.tileLoad[size_t(a)] > f.tileLoad[size_t(b)]; });
}

// A tile's pixels [x0, x1] x [y0, y1] (inclusive) cleared as CameraClear would.
void ClearTile(const Frame& f, int x0, int x1, int y0, int y1) {
  const uint32_t colour = f.cam->clearColour;
  for (int y = y0; y <= y1; ++y) {
    std::fill_n(f.cam->image.pixels.data() + size_t(y) * f.stride + x0, x1 - x0 + 1, colour);
    std::fill_n(f.cam->depth.data() + size_t(y) * f.stride + x0, x1 - x0 + 1, -FLT_MAX);
  }
}

// Each tile's opaque triangles in job order, then the translucent ones that
// reach it, farther first; first the tile's clear when the camera's is
// pending. Stops early when the frame is abandoned (the tiles not reached
// are cleared all the same). Throws std::bad_alloc.
void FillTiles(Frame& f, int threads, size_t jobCount) {
  f.clearTiles = f.cam->clearPending;
  if (f.clearTiles) f.tileCleared.assign(size_t(f.tiles), 0);
  auto bounds = [&f](int tile, int& x0, int& x1, int& y0, int& y1) {
    const int tx = tile % f.tilesX, ty = tile / f.tilesX;
    x0 = tx * f.tileColumns;
    x1 = std::min(x0 + f.tileColumns, f.W) - 1;
    y0 = ty * kTileRows;
    y1 = std::min(y0 + kTileRows, f.H) - 1;
  };
  RunParallel(threads, f.tiles, [&](int k) {
    const int tile = f.tileOrder[size_t(k)];
    int x0, x1, y0, y1;
    bounds(tile, x0, x1, y0, y1);
    if (f.clearTiles) {
      ClearTile(f, x0, x1, y0, y1);
      f.tileCleared[size_t(tile)] = 1;
    }
    for (size_t k = 0; k < jobCount; ++k) {
      const PolyJob& job = f.jobs[k];
      const std::vector<Tri>& bin = job.bins[size_t(tile)];
      const ShadePlane* plane = f.smooth ? job.planeBins[size_t(tile)].data() : nullptr;
      for (const Tri& t : bin) {
        if (Abandoned()) return;
        RasterTri(f, t, t.colour & kPlaneBit ? plane++ : nullptr, x0, x1, y0, y1);
      }
    }
    for (const TriRef& r : f.translucent) {
      const Tri* t = r.tri;
      if (t->maxY >= y0 && t->minY <= y1 && t->maxX >= x0 && t->minX <= x1) {
        if (Abandoned()) return;
        RasterTri(f, *t, r.shade, x0, x1, y0, y1);
      }
    }
  });
  if (!f.clearTiles) return;
  for (int tile = 0; tile < f.tiles; ++tile)
    if (!f.tileCleared[size_t(tile)]) {  // skipped by an abandoned frame
      int x0, x1, y0, y1;
      bounds(tile, x0, x1, y0, y1);
      ClearTile(f, x0, x1, y0, y1);
    }
  f.cam->clearPending = false;
}

}  // namespace

bool RenderPass(Scene* s, bool continuing) {
  Camera* cam = updating;
  if (!s || !cam) {
    SetError(cam ? ERROR_BAD_ARGUMENT : ERROR_GENERAL);
    return false;
  }
  ClearError();
  Frame& f = frame;
  // A pending clear the frame's tiles did not make (nothing drawn, stopped
  // early, out of memory) is made on the way out, after the frame's end.
  struct ClearLeft {
    Camera* cam;
    ~ClearLeft() { CameraFinishClear(cam); }
  } clearLeft{cam};
  Matrix view;
  if (!BeginFrame(f, cam, s, view)) {
    CameraDamageAll(cam);
    return true;  // nothing is visible
  }
  FrameCheck& fc = frameCheck;
  if (!continuing) {  // a supersampled frame's passes keep the check's clock of the first
    fc.start = std::chrono::steady_clock::now();
    fc.last = {};
    fc.ticks = 0;
  }
  fc.abandoned = false;
  onCallingThread = true;
  struct CallingThread {  // the frame's end, on every path out
    ~CallingThread() {
      onCallingThread = false;
      frameCheck.abandoned = false;
    }
  } callingThread;
  try {
    std::vector<VertexJob> vjobs;
    int threads = 1;
    size_t jobCount = PlanFrame(f, s, view, vjobs, threads);
    TransformVertices(f, threads, vjobs);
    RunParallel(threads, int(jobCount), [&](int k) { RunPolygonJob(f, f.jobs[size_t(k)]); });
    // A frame stopped while its triangles were set up skipped jobs, whose
    // bins are not this frame's (or were never made): nothing is drawn.
    if (!fc.abandoned.load(std::memory_order_relaxed)) {
      OrderFrameWork(f, jobCount);
      FillTiles(f, threads, jobCount);
      if (s->drawEdges && !fc.abandoned) DrawSceneEdges(s, cam, view);
    }
  } catch (const std::bad_alloc&) {
    cam->abandoned = true;
    SetError(ERROR_OUT_OF_MEMORY);
    return false;
  } catch (const std::system_error&) {
    cam->abandoned = true;
    // The render pool's threads could not be started.
    SetError(ERROR_OUT_OF_MEMORY);
    return false;
  }
  CameraDamageAll(cam);
  if (fc.abandoned) {
    cam->abandoned = true;
    SetError(ERROR_ABANDONED);
    return false;
  }
  return true;
}

void ReleaseFrameBuffers() {
  assert(!onCallingThread);
  std::vector<ClumpWork>().swap(frame.clumps);
  std::vector<std::vector<CamV>>().swap(frame.vertStore);
  std::vector<PolyJob>().swap(frame.jobs);
  decltype(frame.translucent)().swap(frame.translucent);
}

void SetRenderCheck(RenderCheck check, void* argument, int firstAfterMs) {
  frameCheck.check = check;
  frameCheck.arg = argument;
  frameCheck.firstAfterMs = std::max(firstAfterMs, 0);
}

}  // namespace r3d
