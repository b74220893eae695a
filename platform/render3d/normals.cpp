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
// corner lists, face normals) freed at the end. Large
// clumps run each phase over ranges on the render threads' count of
// threads, small ones run whole on one thread each; the result does not
// depend on the thread count, since every vertex's corner list is sorted
// before it is summed.
#include <algorithm>
#include <cassert>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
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
// Clumps are computed in batches of about this many corners (a bigger clump
// is a batch of its own), so the transient arrays stay those of a batch,
// not the whole scene's.
constexpr size_t kBatchCorners = size_t(1) << 18;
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
  if (p.count == 3)
    return Normalised(Cross(Sub(v[ix[1]], v[ix[0]]), Sub(v[ix[2]], v[ix[0]])));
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

// One clump's transient arrays while its normals are computed. Welding
// bucket b holds vertices order[start[b] .. start[b + 1]); afterwards start
// is reused for the corners of welded vertex w, list[start[w] .. start[w +
// 1]) in corner order, so each vertex's sum runs in one order whatever the
// thread count. weld[v] is the lowest id of the vertices at v's position.
struct ClumpWork {
  Clump* c = nullptr;
  bool failed = false;  // memory ran out: c keeps no normals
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

// Every thread finishes its share of a phase's units before any starts on
// the next phase.
struct Phase {
  std::vector<Unit> units;
  std::atomic<size_t> next{0}, done{0};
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
  BulkArray<uint32_t>().swap(w->order);  // the welding is done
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
    for (uint32_t j = 0; j < count; ++j) near[j] = NormalAngle{face[cornerPoly[corners[j]]], weight[corners[j]]};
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
  ClumpWork done;
  done.c = w->c;
  done.failed = w->failed;
  std::swap(*w, done);  // the transient arrays go with done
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

// One thread's part: the units of each phase it can take, then a wait for
// the phase's last unit.
void RunPhases(std::vector<Phase>* phases) {
  for (Phase& ph : *phases) {
    const size_t n = ph.units.size();
    for (size_t k; (k = ph.next.fetch_add(1)) < n;) {
      RunUnit(ph.units[k]);
      if (ph.done.fetch_add(1) + 1 == n) ph.done.notify_all();
    }
    for (size_t d; (d = ph.done.load()) < n;) ph.done.wait(d);
  }
}

// Appends to phase the units of step over count items of each clump of
// batch, grain items a unit (0: one unit a clump).
void AddUnits(Phase* phase, std::vector<ClumpWork>::iterator batch, std::vector<ClumpWork>::iterator end,
              Step step, size_t (*count)(const Clump*), uint32_t grain) {
  for (auto w = batch; w != end; ++w) {
    const uint32_t n = uint32_t(count(w->c));
    if (!grain)
      phase->units.push_back(Unit{&*w, step, 0, n});
    else
      for (uint32_t a = 0; a < n; a += std::min(grain, n - a)) phase->units.push_back(Unit{&*w, step, a, std::min(n, a + grain)});
  }
}

size_t PolygonCount(const Clump* c) { return c->polygons.size(); }
size_t VertexCount(const Clump* c) { return c->vertices.size(); }
size_t NoCount(const Clump*) { return 0; }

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
    // Largest first, so that the steps done whole on one thread start with
    // the longest.
    std::stable_sort(works.begin(), works.end(), [](const ClumpWork& a, const ClumpWork& b) {
      return a.c->indices.size() > b.c->indices.size();
    });
    std::vector<size_t> bounds{0};  // batch b: works[bounds[b] .. bounds[b + 1])
    size_t total = 0, batchCorners = 0;
    for (size_t i = 0; i < works.size(); ++i) {
      const size_t n = works[i].c->indices.size();
      assert(n < size_t(UINT32_MAX) && works[i].c->vertices.size() < size_t(UINT32_MAX));
      if (i > bounds.back() && batchCorners + n > kBatchCorners) {
        bounds.push_back(i);
        batchCorners = 0;
      }
      batchCorners += n;
      total += n;
    }
    bounds.push_back(works.size());
    constexpr size_t kPhases = 6;
    std::vector<Phase> phases(kPhases * (bounds.size() - 1));
    for (size_t b = 0; b + 1 < bounds.size(); ++b) {
      auto first = works.begin() + ptrdiff_t(bounds[b]), last = works.begin() + ptrdiff_t(bounds[b + 1]);
      Phase* ph = &phases[kPhases * b];
      AddUnits(&ph[0], first, last, Step::kAllocate, NoCount, 0);
      AddUnits(&ph[1], first, last, Step::kBuckets, NoCount, 0);
      AddUnits(&ph[1], first, last, Step::kFaces, PolygonCount, kPolygonGrain);
      AddUnits(&ph[2], first, last, Step::kWeld, VertexCount, kBucketGrain);
      AddUnits(&ph[3], first, last, Step::kCornerLists, NoCount, 0);
      AddUnits(&ph[4], first, last, Step::kCrease, VertexCount, kVertexGrain);
      AddUnits(&ph[5], first, last, Step::kFinish, NoCount, 0);
    }
    const size_t threads = std::min<size_t>(size_t(std::max(RenderThreads(), 1)), 1 + total / kCornersPerThread);
    std::vector<std::thread> helpers;
    try {
      helpers.reserve(threads - 1);
      for (size_t i = 1; i < threads; ++i) helpers.emplace_back(RunPhases, &phases);
    } catch (const std::bad_alloc&) {  // fewer helpers: the calling thread does the rest
    } catch (const std::system_error&) {
    }
    RunPhases(&phases);
    for (auto& t : helpers) t.join();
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
