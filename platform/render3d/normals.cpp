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
#include <functional>
#include <new>
#include <system_error>
#include <thread>

#include "platform/render3d/internal.h"

namespace r3d {

namespace {

// Polygons meeting at up to this angle share normals at their common
// vertices; the margin keeps a 12-sided prism (exactly 30 degrees between
// sides) round whatever the rounding of its vertices.
constexpr double kCreaseDegrees = 30.0;
const float kCreaseCos = float(std::cos(kCreaseDegrees * M_PI / 180.0)) - 1e-3f;

// Clumps with at least this many corners use every thread for each phase.
constexpr size_t kParallelCorners = 16384;
constexpr size_t kGrain = 8192;

// Runs fn over [0, count) in ranges of grain on up to threads threads (the
// caller is one). A thread that cannot be started leaves its ranges to the
// others. fn must not throw.
void ParallelFor(int threads, size_t count, size_t grain, const std::function<void(size_t, size_t)>& fn) {
  size_t chunks = (count + grain - 1) / grain;
  size_t n = std::min<size_t>(size_t(std::max(threads, 1)), chunks);
  if (n <= 1) {
    if (count) fn(0, count);
    return;
  }
  std::atomic<size_t> next{0};
  auto run = [&] {
    for (size_t k; (k = next.fetch_add(1)) < chunks;) fn(k * grain, std::min(count, (k + 1) * grain));
  };
  std::vector<std::thread> helpers;
  try {
    helpers.reserve(n - 1);
    for (size_t i = 1; i < n; ++i) helpers.emplace_back(run);
  } catch (const std::bad_alloc&) {  // fewer helpers: the calling thread does the rest
  } catch (const std::system_error&) {
  }
  run();
  for (auto& t : helpers) t.join();
}

Vec3 Normalised(Vec3 v) {
  float len = std::sqrt(Dot3(v, v));
  if (!(len > 0) || !std::isfinite(len)) return Vec3{0, 0, 0};
  return Vec3{v.x / len, v.y / len, v.z / len};
}

// Angle at corner cur between the edges to prev and next (0 for a corner
// without both edges).
float CornerAngle(Vec3 prev, Vec3 cur, Vec3 next) {
  Vec3 a = Normalised(VecSubtract(prev, cur)), b = Normalised(VecSubtract(next, cur));
  if (Dot3(a, a) == 0 || Dot3(b, b) == 0) return 0;
  return std::acos(std::clamp(Dot3(a, b), -1.0f, 1.0f));
}

// Unit normal of polygon p (zero when it has no area), wound as its
// corners go: the cross product for a triangle, Newell's sum otherwise.
Vec3 FaceNormal(const Clump* c, const Polygon& p) {
  const uint32_t* ix = c->indices.data() + p.first;
  const Vec3* v = c->vertices.data();
  if (p.count == 3)
    return Normalised(Cross(VecSubtract(v[ix[1]], v[ix[0]]), VecSubtract(v[ix[2]], v[ix[0]])));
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

// Sets weld[v] to the lowest id of the vertices at v's position, with up
// to threads threads: vertices are bucketed by a hash of their position,
// each bucket sorted by (position, id). The result does not depend on the
// thread count. Failure: throws std::bad_alloc.
void WeldVertices(const Clump* c, int threads, BulkArray<uint32_t>* weld) {
  const size_t V = c->vertices.size();
  const Vec3* vert = c->vertices.data();
  BulkArray<uint32_t> bucketOf(V), order(V);
  std::vector<uint32_t> start(V + 1, 0), fill;  // bucket b: order[start[b] .. start[b + 1])
  ParallelFor(threads, V, kGrain, [&](size_t a, size_t b) {
    for (size_t v = a; v < b; ++v) {
      bucketOf[v] = uint32_t(uint64_t(HashOf(KeyOf(vert[v]))) * V >> 32);
      std::atomic_ref<uint32_t>(start[bucketOf[v] + 1]).fetch_add(1, std::memory_order_relaxed);
    }
  });
  for (size_t b = 0; b < V; ++b) start[b + 1] += start[b];
  fill.assign(start.begin(), start.end() - 1);
  ParallelFor(threads, V, kGrain, [&](size_t a, size_t b) {
    for (size_t v = a; v < b; ++v)
      order[std::atomic_ref<uint32_t>(fill[bucketOf[v]]).fetch_add(1, std::memory_order_relaxed)] =
          uint32_t(v);
  });
  ParallelFor(threads, V, kGrain, [&](size_t a, size_t b) {
    for (size_t k = a; k < b; ++k) {
      uint32_t* first = order.data() + start[k];
      uint32_t* last = order.data() + start[k + 1];
      std::sort(first, last, [&](uint32_t i, uint32_t j) {
        PosKey ki = KeyOf(vert[i]), kj = KeyOf(vert[j]);
        return ki != kj ? ki < kj : i < j;
      });
      for (uint32_t* run = first; run != last;) {
        const PosKey key = KeyOf(vert[*run]);
        uint32_t* end = run;
        while (end != last && KeyOf(vert[*end]) == key) (*weld)[*end++] = *run;
        run = end;
      }
    }
  });
}

// Computes c's corner normals with up to threads threads.
// Failure: throws std::bad_alloc (c's normals are then left stale).
void ComputeClumpNormals(Clump* c, int threads) {
  const size_t P = c->polygons.size(), C = c->indices.size(), V = c->vertices.size();
  assert(C < size_t(UINT32_MAX) && P < size_t(UINT32_MAX));
  BulkArray<Vec3> face(P);
  BulkArray<uint32_t> cornerPoly(C), list(C);
  BulkArray<float> weight(C);
  std::vector<uint32_t> start(V + 1, 0);  // corners of vertex v: list[start[v] .. start[v + 1])
  std::vector<uint32_t> fill;
  c->normals.clear();
  BulkArray<uint32_t> out(C);
  const Vec3* vert = c->vertices.data();
  const uint32_t* idx = c->indices.data();
  BulkArray<uint32_t> weldOf(V);  // corners around vertex weldOf[v] are v's
  WeldVertices(c, threads, &weldOf);
  const uint32_t* weld = weldOf.data();

  // Face normals, corner angles, each corner's polygon, corners per vertex.
  ParallelFor(threads, P, kGrain / 4, [&](size_t a, size_t b) {
    for (size_t i = a; i < b; ++i) {
      const Polygon& p = c->polygons[i];
      face[i] = FaceNormal(c, p);
      for (uint32_t k = 0; k < p.count; ++k) {
        size_t corner = p.first + k;
        cornerPoly[corner] = uint32_t(i);
        weight[corner] = CornerAngle(vert[idx[p.first + (k + p.count - 1) % p.count]], vert[idx[corner]],
                                     vert[idx[p.first + (k + 1) % p.count]]);
        std::atomic_ref<uint32_t>(start[weld[idx[corner]] + 1]).fetch_add(1, std::memory_order_relaxed);
      }
    }
  });
  for (size_t v = 0; v < V; ++v) start[v + 1] += start[v];
  fill.assign(start.begin(), start.end() - 1);
  ParallelFor(threads, C, kGrain, [&](size_t a, size_t b) {
    for (size_t k = a; k < b; ++k)
      list[std::atomic_ref<uint32_t>(fill[weld[idx[k]]]).fetch_add(1, std::memory_order_relaxed)] =
          uint32_t(k);
  });
  ParallelFor(threads, V, kGrain, [&](size_t a, size_t b) {
    for (size_t v = a; v < b; ++v) std::sort(list.data() + start[v], list.data() + start[v + 1]);
  });

  // Each corner: the weighted normals of the polygons around its vertex
  // that meet its own within the crease angle, turned to its side.
  ParallelFor(threads, P, kGrain / 4, [&](size_t a, size_t b) {
    for (size_t i = a; i < b; ++i) {
      const Polygon& p = c->polygons[i];
      const Vec3 own = face[i];
      for (uint32_t k = 0; k < p.count; ++k) {
        const uint32_t v = weld[idx[p.first + k]];
        Vec3 sum{0, 0, 0};
        for (uint32_t j = start[v]; j < start[v + 1]; ++j) {
          const uint32_t d = list[j];
          const Vec3 n = face[cornerPoly[d]];
          const float cosine = Dot3(own, n);
          if (std::fabs(cosine) < kCreaseCos) continue;
          const float w = cosine < 0 ? -weight[d] : weight[d];
          sum = Vec3{sum.x + n.x * w, sum.y + n.y * w, sum.z + n.z * w};
        }
        Vec3 n = Normalised(sum);
        if (Dot3(n, n) == 0) n = own;  // a corner without angle in a polygon with area
        out[p.first + k] = PackNormal(n);
      }
    }
  });
  c->normals.swap(out);
}

void Collect(Clump* c, std::vector<Clump*>* big, std::vector<Clump*>* small) {
  if (!c->polygons.empty() && !ClumpNormalsCurrent(c))
    (c->indices.size() >= kParallelCorners ? big : small)->push_back(c);
  for (Clump* child : c->children) Collect(child, big, small);
}

}  // namespace

uint32_t PackNormal(Vec3 n) {
  auto field = [](float v) {
    if (!std::isfinite(v)) v = 0;
    return uint32_t(int32_t(std::lrint(std::clamp(v, -1.0f, 1.0f) * 511.0f))) & 1023u;
  };
  return field(n.x) | field(n.y) << 10 | field(n.z) << 20;
}

bool EnsureSceneNormals(Scene* s) {
  std::vector<Clump*> big, small;
  try {
    for (Clump* c : s->clumps) Collect(c, &big, &small);
    const int threads = RenderThreads();
    for (Clump* c : big) ComputeClumpNormals(c, threads);
    std::atomic<bool> failed{false};
    ParallelFor(threads, small.size(), 16, [&](size_t a, size_t b) {
      for (size_t i = a; i < b; ++i) try {
          ComputeClumpNormals(small[i], 1);
        } catch (const std::bad_alloc&) {
          failed = true;
        }
    });
    if (failed) throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
    SetError(ERROR_OUT_OF_MEMORY);
    return false;
  }
  return true;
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
