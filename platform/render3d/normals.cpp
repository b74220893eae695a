// Corner normals for smooth shading, computed once per scene when a smooth
// frame first needs them, so a scene only ever shown flat never pays.
// Each polygon corner gets the angle-weighted mean of the unit normals of
// the polygons around its vertex that meet its own polygon at 30 degrees or
// less (either side: a mesh wound inconsistently still smooths), so curved
// surfaces look round while creases (a box's edges, a cylinder's rim) stay
// sharp. Vertices at exactly the same position count as one vertex here
// (welded: hashed by position, then sorted), since STL and many mesh
// exports give every polygon vertices of its own. A corner's normal is
// packed into one word beside the clump's indices: 4 bytes a corner, 12 a
// triangle. Building them takes transient arrays (the welding, vertex-to-
// corner lists, face normals) freed as each clump is done; clumps start,
// largest first, while those under way hold at most kStartedCorners
// corners, so the transient peak stays that of a few clumps, not the
// scene's. Each clump goes through its stages (see Schedule) on one set of
// threads for the whole scene: a stage's units are ranges of polygons or
// vertices, so a big clump spreads over threads while small ones run
// beside it. The result does not depend on the thread count: every vertex's
// corners are listed in corner order and summed in that order.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <vector>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "platform/render3d/internal.h"

namespace r3d {

namespace {

// Polygons meeting at up to this angle share normals at their common
// vertices; the margin keeps a 12-sided prism (exactly 30 degrees between
// sides) round whatever the rounding of its vertices.
constexpr double kCreaseDegrees = 30.0;
const float kCreaseCos = float(std::cos(kCreaseDegrees * M_PI / 180.0)) - 1e-3f;

// Work is handed out in ranges of these many polygons, weld buckets or
// vertices; a scene gets one thread per kCornersPerThread corners, up to the
// render threads' count.
constexpr uint32_t kPolygonGrain = 2048, kBucketGrain = 4096, kVertexGrain = 1024;
constexpr size_t kCornersPerThread = 8192;
// Clumps start while those started and not finished have at most this many
// corners (or are one clump), so the transient arrays stay about those of
// this many corners, not the whole scene's.
constexpr size_t kStartedCorners = size_t(1) << 18;
// Vertices with at most this many corners have their polygons' normals and
// weights gathered into local arrays for the crease pass.
constexpr uint32_t kGatherCorners = 64;

Vec3 Normalised(Vec3 v) {
  float len = std::sqrt(Dot3(v, v));
  if (!(len > 0) || !std::isfinite(len)) return Vec3{0, 0, 0};
  return Vec3{v.x / len, v.y / len, v.z / len};
}

Vec3 Sub(Vec3 a, Vec3 b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }

// Angle between unit vectors a and b (0 when either is zero).
float AngleBetween(Vec3 a, Vec3 b) {
  if (Dot3(a, a) == 0 || Dot3(b, b) == 0) return 0;
  return std::acos(std::clamp(Dot3(a, b), -1.0f, 1.0f));
}

// Unit normal of polygon p (zero when it has no area), wound as its
// corners go: the cross product for a triangle, Newell's sum otherwise.
Vec3 FaceNormal(const Clump* c, const Polygon& p) {
  const uint32_t* ix = c->indices.data() + p.first;
  const Vec3* v = c->vertices.data();
  if (p.count == 3) return Normalised(Cross(Sub(v[ix[1]], v[ix[0]]), Sub(v[ix[2]], v[ix[0]])));
  double nx = 0, ny = 0, nz = 0;
  for (uint32_t i = 0; i < p.count; ++i) {
    const Vec3& a = v[ix[i]];
    const Vec3& b = v[ix[(i + 1) % p.count]];
    nx += (double(a.y) - b.y) * (double(a.z) + b.z);
    ny += (double(a.z) - b.z) * (double(a.x) + b.x);
    nz += (double(a.x) - b.x) * (double(a.y) + b.y);
  }
  return Normalised(Vec3{float(nx), float(ny), float(nz)});
}

// A vertex position as a sort key: its coordinates' bits, -0 as +0 so
// that positions equal as floats have one key.
struct PosKey {
  uint32_t x, y, z;
  bool operator==(const PosKey&) const = default;
  auto operator<=>(const PosKey&) const = default;
};

PosKey KeyOf(Vec3 v) {
  auto bits = [](float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u == 0x80000000u ? 0u : u;
  };
  return PosKey{bits(v.x), bits(v.y), bits(v.z)};
}

uint32_t HashOf(PosKey k) {
  uint64_t h = (uint64_t(k.x) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(k.y) * 0xC2B2AE3D27D4EB4Full) ^
               (uint64_t(k.z) * 0x165667B19E3779F9ull);
  return uint32_t((h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ull >> 32);
}

uint32_t BucketOf(PosKey k, size_t buckets) { return uint32_t(uint64_t(HashOf(k)) * buckets >> 32); }

// Sets start[0 .. n] to where each of n groups begins, given group sizes
// counted into start[1 .. n]; then place(cursor) is called for each member
// in turn, cursor being its group's start[] entry to take a slot from.
template <class Place>
void CountingSort(uint32_t* start, size_t n, Place place) {
  for (size_t g = 0; g < n; ++g) start[g + 1] += start[g];
  place();  // each member's slot: start[group]++, so start[g] ends as start of g + 1
  for (size_t g = n; g > 0; --g) start[g] = start[g - 1];
  start[0] = 0;
}

template <class T>
void Free(BulkArray<T>* a) {
  BulkArray<T>().swap(*a);
}

// One clump's transient arrays while its normals are computed. Welding
// bucket b holds vertices order[start[b] .. start[b + 1]); afterwards start
// is reused for the corners of welded vertex w, list[start[w] .. start[w +
// 1]) in corner order, so each vertex's sum runs in one order whatever the
// thread count. weld[v] is the lowest id of the vertices at v's position.
struct ClumpWork {
  Clump* c = nullptr;
  bool failed = false;  // memory ran out: c keeps no normals
  int stage = 0;        // of kStages, and its units not yet done (the schedule's lock)
  uint32_t pending = 0;
  BulkArray<uint32_t> weld, start, order, cornerPoly, list, out;
  BulkArray<Vec3> face;
  BulkArray<float> weight;
};

// What a unit of work does: to a whole clump, or to a range of its
// polygons, buckets or vertices.
enum class Step : uint8_t {
  kAllocate,     // whole clump: its arrays
  kBuckets,      // whole clump: vertices into welding buckets
  kFaces,        // polygons: face normals, corner angles, corners' polygons
  kWeld,         // buckets: each sorted by position, weld set
  kCornerLists,  // whole clump: corners listed per welded vertex
  kCrease,       // welded vertices: the normals of their corners
  kFinish,       // whole clump: normals in place, arrays freed
};

struct Unit {
  ClumpWork* work;
  Step step;
  uint32_t first, last;
};

void Allocate(ClumpWork* w) {
  Clump* c = w->c;
  const size_t P = c->polygons.size(), C = c->indices.size(), V = c->vertices.size();
  BulkArray<uint32_t>().swap(c->normals);  // stale ones go first
  try {
    w->weld.resize(V);
    w->start.resize(V + 1);
    w->order.resize(V);
    w->face.resize(P);
    w->cornerPoly.resize(C);
    w->weight.resize(C);
    w->list.resize(C);
    w->out.resize(C);
  } catch (const std::bad_alloc&) {
    w->failed = true;
  }
}

void Buckets(ClumpWork* w) {
  const size_t V = w->c->vertices.size();
  const Vec3* vert = w->c->vertices.data();
  uint32_t* start = w->start.data();
  std::fill_n(start, V + 1, 0u);
  for (size_t v = 0; v < V; ++v) ++start[BucketOf(KeyOf(vert[v]), V) + 1];
  CountingSort(start, V, [&] {
    for (size_t v = 0; v < V; ++v) w->order[start[BucketOf(KeyOf(vert[v]), V)]++] = uint32_t(v);
  });
}

// Each bucket sorted by (position, id); each run of one position welded to
// its first vertex.
void Weld(ClumpWork* w, uint32_t first, uint32_t last) {
  const Vec3* vert = w->c->vertices.data();
  for (uint32_t k = first; k < last; ++k) {
    uint32_t* begin = w->order.data() + w->start[k];
    uint32_t* end = w->order.data() + w->start[k + 1];
    std::sort(begin, end, [&](uint32_t i, uint32_t j) {
      PosKey ki = KeyOf(vert[i]), kj = KeyOf(vert[j]);
      return ki != kj ? ki < kj : i < j;
    });
    for (uint32_t* run = begin; run != end;) {
      const PosKey key = KeyOf(vert[*run]);
      uint32_t* stop = run;
      while (stop != end && KeyOf(vert[*stop]) == key) w->weld[*stop++] = *run;
      run = stop;
    }
  }
}

// Polygons first .. last - 1: normals, and the angle at each corner between
// the unit edges to the corners before and after it. The edge to the one
// before is the one arriving at it turned round, which is exact in floats,
// so each edge is made once.
void Faces(ClumpWork* w, uint32_t first, uint32_t last) {
  const Clump* c = w->c;
  const Vec3* vert = c->vertices.data();
  for (uint32_t i = first; i < last; ++i) {
    const Polygon& p = c->polygons[i];
    const uint32_t* ix = c->indices.data() + p.first;
    w->face[i] = FaceNormal(c, p);
    const Vec3 closing = Normalised(Sub(vert[ix[0]], vert[ix[p.count - 1]]));
    Vec3 in = closing;
    for (uint32_t k = 0; k < p.count; ++k) {
      const Vec3 out = k + 1 < p.count ? Normalised(Sub(vert[ix[k + 1]], vert[ix[k]])) : closing;
      w->cornerPoly[p.first + k] = i;
      w->weight[p.first + k] = AngleBetween(Vec3{-in.x, -in.y, -in.z}, out);
      in = out;
    }
  }
}

void CornerLists(ClumpWork* w) {
  Free(&w->order);  // the welding is done
  const size_t C = w->c->indices.size(), V = w->c->vertices.size();
  const uint32_t* idx = w->c->indices.data();
  const uint32_t* weld = w->weld.data();
  uint32_t* start = w->start.data();
  std::fill_n(start, V + 1, 0u);
  for (size_t k = 0; k < C; ++k) ++start[weld[idx[k]] + 1];
  CountingSort(start, V, [&] {
    for (size_t k = 0; k < C; ++k) w->list[start[weld[idx[k]]]++] = uint32_t(k);
  });
}

// The normal of a corner of polygon normal own at a vertex of count
// corners, corner j's polygon normal and angle being at(j): the weighted
// normals of the polygons that meet own within the crease angle, turned to
// its side.
template <class At>
Vec3 CornerNormal(Vec3 own, uint32_t count, At at) {
  Vec3 sum{0, 0, 0};
  for (uint32_t j = 0; j < count; ++j) {
    const auto [n, angle] = at(j);
    const float cosine = Dot3(own, n);
    if (std::fabs(cosine) < kCreaseCos) continue;
    const float w = cosine < 0 ? -angle : angle;
    sum = Vec3{sum.x + n.x * w, sum.y + n.y * w, sum.z + n.z * w};
  }
  Vec3 n = Normalised(sum);
  if (Dot3(n, n) == 0) n = own;  // a corner without angle in a polygon with area
  return n;
}

struct NormalAngle {
  Vec3 n;
  float angle;
};

// The corners of welded vertices first .. last - 1. A vertex's polygon
// normals and angles are gathered once when they fit in local arrays, and
// corners whose polygons meet the same others on the same sides share one
// sum (the same sum, so the same floats).
void Crease(ClumpWork* w, uint32_t first, uint32_t last) {
  const uint32_t* list = w->list.data();
  const uint32_t* cornerPoly = w->cornerPoly.data();
  const Vec3* face = w->face.data();
  const float* weight = w->weight.data();
  NormalAngle near[kGatherCorners];
  constexpr int kSums = 4;
  struct Sum {
    uint64_t meets, flipped;
    Vec3 n;
  } sums[kSums];
  for (uint32_t v = first; v < last; ++v) {
    const uint32_t* corners = list + w->start[v];
    const uint32_t count = w->start[v + 1] - w->start[v];
    if (count > kGatherCorners) {
      for (uint32_t i = 0; i < count; ++i)
        w->out[corners[i]] = PackNormal(CornerNormal(face[cornerPoly[corners[i]]], count, [&](uint32_t j) {
          return NormalAngle{face[cornerPoly[corners[j]]], weight[corners[j]]};
        }));
      continue;
    }
    for (uint32_t j = 0; j < count; ++j)
      near[j] = NormalAngle{face[cornerPoly[corners[j]]], weight[corners[j]]};
    int made = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const Vec3 own = near[i].n;
      uint64_t meets = 0, flipped = 0;
      for (uint32_t j = 0; j < count; ++j) {
        const float cosine = Dot3(own, near[j].n);
        meets |= uint64_t(!(std::fabs(cosine) < kCreaseCos)) << j;
        flipped |= uint64_t(cosine < 0) << j;
      }
      int k = 0;
      while (k < made && (sums[k].meets != meets || sums[k].flipped != flipped)) ++k;
      Vec3 n;
      if (k < made) {
        n = sums[k].n;
      } else {
        Vec3 sum{0, 0, 0};
        for (uint32_t j = 0; j < count; ++j) {
          if (!(meets >> j & 1)) continue;
          const float wj = flipped >> j & 1 ? -near[j].angle : near[j].angle;
          sum = Vec3{sum.x + near[j].n.x * wj, sum.y + near[j].n.y * wj, sum.z + near[j].n.z * wj};
        }
        n = Normalised(sum);
        if (made < kSums) sums[made++] = Sum{meets, flipped, n};
      }
      if (Dot3(n, n) == 0) n = own;  // a corner without angle in a polygon with area
      w->out[corners[i]] = PackNormal(n);
    }
  }
}

void Finish(ClumpWork* w) {
  if (!w->failed) w->c->normals.swap(w->out);
  Free(&w->weld), Free(&w->start), Free(&w->order), Free(&w->cornerPoly), Free(&w->list), Free(&w->out);
  Free(&w->face), Free(&w->weight);
}

void RunUnit(const Unit& u) {
  ClumpWork* w = u.work;
  if (w->failed && u.step != Step::kFinish) return;
  switch (u.step) {
    case Step::kAllocate: Allocate(w); break;
    case Step::kBuckets: Buckets(w); break;
    case Step::kFaces: Faces(w, u.first, u.last); break;
    case Step::kWeld: Weld(w, u.first, u.last); break;
    case Step::kCornerLists: CornerLists(w); break;
    case Step::kCrease: Crease(w, u.first, u.last); break;
    case Step::kFinish: Finish(w); break;
  }
}

// The units ready to run, in a ring of fixed capacity (a worker must not
// allocate): steps done whole on one thread go in front, since the rest of
// their clump waits for them.
struct Ready {
  std::vector<Unit> ring;
  size_t head = 0, count = 0;
  void PushFront(Unit u) {
    assert(count < ring.size());
    head = (head + ring.size() - 1) % ring.size();
    ring[head] = u;
    ++count;
  }
  void PushBack(Unit u) {
    assert(count < ring.size());
    ring[(head + count++) % ring.size()] = u;
  }
  Unit PopFront() {
    Unit u = ring[head];
    head = (head + 1) % ring.size();
    --count;
    return u;
  }
};

// Each clump goes through the stages in order: allocation; welding buckets
// beside the polygon pass; the welding; the corner lists; the crease pass;
// the finish. A stage starts when every unit of the one before is done.
constexpr int kStages = 6;

// Upper bound on the units of any stage of a clump.
size_t MostUnits(const Clump* c) {
  return 2 + c->polygons.size() / kPolygonGrain + c->vertices.size() / kBucketGrain +
         c->vertices.size() / kVertexGrain;
}

void PushRanges(Ready* ready, ClumpWork* w, Step step, size_t count, uint32_t grain) {
  const uint32_t n = uint32_t(count);
  for (uint32_t a = 0; a < n; a += std::min(grain, n - a))
    ready->PushBack(Unit{w, step, a, std::min(n, a + grain)});
}

void PushStage(Ready* ready, ClumpWork* w, int stage) {
  const Clump* c = w->c;
  switch (stage) {
    case 0: ready->PushFront(Unit{w, Step::kAllocate, 0, 0}); break;
    case 1:
      ready->PushFront(Unit{w, Step::kBuckets, 0, 0});
      PushRanges(ready, w, Step::kFaces, c->polygons.size(), kPolygonGrain);
      break;
    case 2: PushRanges(ready, w, Step::kWeld, c->vertices.size(), kBucketGrain); break;
    case 3: ready->PushFront(Unit{w, Step::kCornerLists, 0, 0}); break;
    case 4: PushRanges(ready, w, Step::kCrease, c->vertices.size(), kVertexGrain); break;
    case 5: ready->PushFront(Unit{w, Step::kFinish, 0, 0}); break;
  }
}

// The clumps, largest first, started as the transient memory allows: those
// started and not finished hold at most kStartedCorners corners between them
// (or are one clump). Everything here is under lock.
struct Schedule {
  std::mutex lock;
  std::condition_variable wake;
  Ready ready;
  ClumpWork* works = nullptr;
  size_t nextBig = 0, endSmall = 0;  // clumps not started: works[nextBig .. endSmall)
  size_t cornersStarted = 0;         // of the clumps started and not finished
  size_t unfinished = 0;
};

void StartClumps(Schedule* s);

// Moves w to stage, past stages without units; a clump past the last is done.
void Enter(Schedule* s, ClumpWork* w, int stage) {
  for (; stage < kStages; ++stage) {
    const size_t before = s->ready.count;
    PushStage(&s->ready, w, stage);
    w->stage = stage;
    w->pending = uint32_t(s->ready.count - before);
    if (w->pending) return;
  }
  s->cornersStarted -= w->c->indices.size();
  --s->unfinished;
  StartClumps(s);
}

void StartClumps(Schedule* s) {
  auto fits = [&](const ClumpWork& w) {
    return s->cornersStarted == 0 || s->cornersStarted + w.c->indices.size() <= kStartedCorners;
  };
  while (s->nextBig < s->endSmall) {
    ClumpWork* w;
    if (fits(s->works[s->nextBig]))
      w = &s->works[s->nextBig++];
    else if (fits(s->works[s->endSmall - 1]))
      w = &s->works[--s->endSmall];
    else
      break;
    s->cornersStarted += w->c->indices.size();
    Enter(s, w, 0);
  }
}

// One thread's part: ready units until every clump is done.
void Work(Schedule* s) {
  std::unique_lock<std::mutex> hold(s->lock);
  for (;;) {
    if (s->ready.count) {
      const Unit u = s->ready.PopFront();
      hold.unlock();
      RunUnit(u);
      hold.lock();
      if (--u.work->pending == 0) {
        Enter(s, u.work, u.work->stage + 1);
        s->wake.notify_all();
      }
    } else if (s->unfinished == 0) {
      return;
    } else {
      s->wake.wait(hold);
    }
  }
}

void Collect(Clump* c, std::vector<ClumpWork>* works) {
  if (!c->polygons.empty() && !ClumpNormalsCurrent(c)) {
    works->emplace_back();
    works->back().c = c;
  }
  for (Clump* child : c->children) Collect(child, works);
}

}  // namespace

uint32_t PackNormal(Vec3 n) {
  auto field = [](float v) {
    if (!std::isfinite(v)) v = 0;
    v = std::clamp(v, -1.0f, 1.0f) * 511.0f;
#if defined(__SSE__)
    const int32_t i = _mm_cvtss_si32(_mm_set_ss(v));  // lrint's own instruction, inlined
#else
    const int32_t i = int32_t(std::lrint(v));
#endif
    return uint32_t(i) & 1023u;
  };
  return field(n.x) | field(n.y) << 10 | field(n.z) << 20;
}

bool EnsureSceneNormals(Scene* s) {
  std::vector<ClumpWork> works;
  bool failed = false;
  try {
    for (Clump* c : s->clumps) Collect(c, &works);
    if (works.empty()) return true;
    // Largest first: the longest steps done whole on one thread start first.
    std::stable_sort(works.begin(), works.end(), [](const ClumpWork& a, const ClumpWork& b) {
      return a.c->indices.size() > b.c->indices.size();
    });
    Schedule schedule;
    size_t corners = 0, most = 0;
    for (const ClumpWork& w : works) {
      assert(w.c->indices.size() < size_t(UINT32_MAX) && w.c->vertices.size() < size_t(UINT32_MAX));
      corners += w.c->indices.size();
      most += MostUnits(w.c);
    }
    schedule.ready.ring.resize(most);
    schedule.works = works.data();
    schedule.endSmall = schedule.unfinished = works.size();
    StartClumps(&schedule);
    const size_t threads =
        std::min<size_t>(size_t(std::max(RenderThreads(), 1)), 1 + corners / kCornersPerThread);
    // On the render pool; the calling thread then does whatever a job the
    // pool skipped (an abandoned frame skips them) left.
    try {
      RunRenderJobs(int(threads), int(threads), [&](int) { Work(&schedule); });
    } catch (const std::system_error&) {  // no pool: all on the calling thread
    } catch (const std::bad_alloc&) {
    }
    Work(&schedule);
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  for (const ClumpWork& w : works) failed |= w.failed;
  if (failed) SetError(ERROR_OUT_OF_MEMORY);
  return !failed;
}

bool SceneComputeNormals(Scene* scene) {
  if (!scene) {
    SetError(ERROR_BAD_ARGUMENT);
    return false;
  }
  ClearError();
  return EnsureSceneNormals(scene);
}

}  // namespace r3d
