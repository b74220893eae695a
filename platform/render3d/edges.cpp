// The edges a clump draws, computed once when a scene first draws edges so
// that a scene shown without them never pays: its feature edges, that is
// boundary sides (no other polygon shares them), creases (two polygons meet
// at more than the crease angle) and sides that three or more polygons
// share; or, for a clump whose importer gave its edges (the B-rep edges of
// a CAD part), those instead. Vertices at one position count as one, so a
// mesh whose faces keep their own vertices (STL, split normals) still finds
// its neighbours. The polygon sides are sorted into buckets by a hash of
// their vertex pair and each bucket is worked through on its own, so a
// large mesh uses every core. Each edge is kept as one polygon side (8
// bytes), which also names the polygon whose level shows or hides it.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include "platform/render3d/internal.h"

namespace r3d {

namespace {

constexpr size_t kParallelSides = size_t(1) << 16;  // fewer sides: one thread
constexpr uint32_t kReversed = 0x80000000u;         // side runs from the larger id to the smaller

struct Side {
  uint64_t key;  // (smaller vertex id << 32) | larger
  uint32_t polygon;
  uint32_t corner;  // the side's first corner in its polygon, | kReversed
  bool operator<(const Side& o) const {
    if (key != o.key) return key < o.key;
    if (polygon != o.polygon) return polygon < o.polygon;
    return corner < o.corner;
  }
};

uint64_t Mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

int BuildThreads(size_t sides) {
  if (sides < kParallelSides) return 1;
  unsigned n = std::thread::hardware_concurrency();
  return std::clamp(int(n), 1, 64);
}

// Runs fn(0 .. count - 1) on up to threads threads of its own: the build is
// rare, may run outside a frame, and must not be cut short when a frame is
// abandoned. Failure: rethrows std::bad_alloc from any job after all stop.
void ParallelFor(int threads, int count, const std::function<void(int)>& fn) {
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  auto run = [&] {
    for (int i; !failed && (i = next.fetch_add(1)) < count;) {
      try {
        fn(i);
      } catch (const std::bad_alloc&) {
        failed = true;
      }
    }
  };
  std::vector<std::thread> helpers;
  for (int t = 1; t < std::min(threads, count); ++t) {
    try {
      helpers.emplace_back(run);
    } catch (const std::system_error&) {
      break;  // no more threads: the others take the jobs
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  run();
  for (auto& t : helpers) t.join();
  if (failed) throw std::bad_alloc();
}

// One id per distinct vertex position: the lowest index at that position
// (-0 and +0 alike), by open addressing over the positions' bits.
std::vector<uint32_t> WeldedIds(const Clump* c) {
  const size_t n = c->vertices.size();
  std::vector<uint32_t> id(n);
  size_t cap = 16;
  while (cap < 2 * n) cap <<= 1;
  std::vector<uint32_t> table(cap, UINT32_MAX);
  auto bits = [&](size_t i, uint32_t out[3]) {
    const Vec3 v = c->vertices[i];
    const float p[3] = {v.x + 0.0f, v.y + 0.0f, v.z + 0.0f};
    std::memcpy(out, p, sizeof p);
  };
  for (size_t i = 0; i < n; ++i) {
    uint32_t b[3];
    bits(i, b);
    size_t slot = size_t(Mix((uint64_t(b[0]) << 32 | b[1]) ^ Mix(b[2]))) & (cap - 1);
    for (;;) {
      const uint32_t e = table[slot];
      if (e == UINT32_MAX) {
        table[slot] = uint32_t(i);
        id[i] = uint32_t(i);
        break;
      }
      uint32_t eb[3];
      bits(e, eb);
      if (eb[0] == b[0] && eb[1] == b[1] && eb[2] == b[2]) {
        id[i] = e;
        break;
      }
      slot = (slot + 1) & (cap - 1);
    }
  }
  return id;
}

// A polygon's Newell normal (not unit; zero for a degenerate polygon).
Vec3 PolygonNormal(const Clump* c, const Polygon& p) {
  const uint32_t* ix = c->indices.data() + p.first;
  double nx = 0, ny = 0, nz = 0;
  for (uint32_t i = 0; i < p.count; ++i) {
    const Vec3& a = c->vertices[ix[i]];
    const Vec3& b = c->vertices[ix[i + 1 == p.count ? 0 : i + 1]];
    nx += (double(a.y) - b.y) * (double(a.z) + b.z);
    ny += (double(a.z) - b.z) * (double(a.x) + b.x);
    nz += (double(a.x) - b.x) * (double(a.y) + b.y);
  }
  return Vec3{float(nx), float(ny), float(nz)};
}

// Every polygon side of the clump between two distinct ids, grouped by
// bucket (bucketStart[b] .. bucketStart[b + 1]) and sorted within each.
struct SideTable {
  std::vector<Side> sides;
  std::vector<size_t> bucketStart;
  int bits = 0;  // buckets = 1 << bits
  size_t Bucket(uint64_t key) const { return bits ? size_t(Mix(key) >> (64 - bits)) : 0; }
};

void BuildSides(const Clump* c, const uint32_t* id, int threads, SideTable* t) {
  const size_t polygons = c->polygons.size();
  t->bits = threads > 1 ? 10 : 0;
  const size_t buckets = size_t(1) << t->bits;
  constexpr size_t kChunk = 32768;
  const int chunks = int((polygons + kChunk - 1) / kChunk);
  std::vector<size_t> counts(size_t(chunks) * buckets, 0);
  auto forSides = [&](int chunk, auto&& emit) {
    const size_t p0 = size_t(chunk) * kChunk, p1 = std::min(polygons, p0 + kChunk);
    for (size_t i = p0; i < p1; ++i) {
      const Polygon& p = c->polygons[i];
      const uint32_t* ix = c->indices.data() + p.first;
      for (uint32_t k = 0; k < p.count; ++k) {
        const uint32_t a = id[ix[k]], b = id[ix[k + 1 == p.count ? 0 : k + 1]];
        if (a == b) continue;
        const uint64_t key = a < b ? (uint64_t(a) << 32 | b) : (uint64_t(b) << 32 | a);
        emit(Side{key, uint32_t(i), k | (a > b ? kReversed : 0)});
      }
    }
  };
  ParallelFor(threads, chunks, [&](int chunk) {
    size_t* n = counts.data() + size_t(chunk) * buckets;
    forSides(chunk, [&](const Side& s) { ++n[t->Bucket(s.key)]; });
  });
  // Chunk by chunk within each bucket, so the table does not depend on the
  // number of threads.
  t->bucketStart.assign(buckets + 1, 0);
  std::vector<size_t> at(size_t(chunks) * buckets);
  size_t total = 0;
  for (size_t b = 0; b < buckets; ++b) {
    t->bucketStart[b] = total;
    for (int ch = 0; ch < chunks; ++ch) {
      at[size_t(ch) * buckets + b] = total;
      total += counts[size_t(ch) * buckets + b];
    }
  }
  t->bucketStart[buckets] = total;
  t->sides.resize(total);
  ParallelFor(threads, chunks, [&](int chunk) {
    size_t* w = at.data() + size_t(chunk) * buckets;
    forSides(chunk, [&](const Side& s) { t->sides[w[t->Bucket(s.key)]++] = s; });
  });
  ParallelFor(threads, int(buckets), [&](int b) {
    std::sort(t->sides.begin() + ptrdiff_t(t->bucketStart[size_t(b)]),
              t->sides.begin() + ptrdiff_t(t->bucketStart[size_t(b) + 1]));
  });
}

EdgeRef RefOf(const Side& s) { return EdgeRef{s.polygon, s.corner & ~kReversed}; }

// Feature edges from the sorted sides: each run of one key is one edge of
// the mesh. A side whose polygons carry different tags (levels) is kept
// once per tag, so either level shows it.
void FeatureEdges(const Clump* c, const SideTable& t, int threads, BulkArray<EdgeRef>* out) {
  const size_t buckets = t.bucketStart.size() - 1;
  std::vector<std::vector<EdgeRef>> found(buckets);
  // The margin makes polygons at exactly the crease angle (a 12-sided
  // prism's sides) smooth, as the smooth shading's normals take them.
  const double cosCrease = std::cos(double(kCreaseDegrees) * 3.14159265358979 / 180.0) - 1e-3;
  ParallelFor(threads, int(buckets), [&](int b) {
    std::vector<EdgeRef>& f = found[size_t(b)];
    const Side* s = t.sides.data();
    size_t i = t.bucketStart[size_t(b)];
    const size_t end = t.bucketStart[size_t(b) + 1];
    while (i < end) {
      size_t j = i + 1;
      while (j < end && s[j].key == s[i].key) ++j;
      const Polygon& p0 = c->polygons[s[i].polygon];
      bool keep = j - i != 2;  // a boundary, or a side of three polygons or more
      if (j - i == 2) {
        const Polygon& p1 = c->polygons[s[i + 1].polygon];
        Vec3 n0 = PolygonNormal(c, p0), n1 = PolygonNormal(c, p1);
        // Neighbours wound alike run the side in opposite directions; if
        // they run it the same way one is wound the other way round.
        if ((s[i].corner & kReversed) == (s[i + 1].corner & kReversed)) n1 = Vec3{-n1.x, -n1.y, -n1.z};
        const double l0 = std::sqrt(double(Dot3(n0, n0))), l1 = std::sqrt(double(Dot3(n1, n1)));
        // A degenerate polygon has no direction to crease against.
        keep = l0 > 0 && l1 > 0 && double(Dot3(n0, n1)) < cosCrease * l0 * l1;
      }
      if (keep) {
        f.push_back(RefOf(s[i]));
        for (size_t k = i + 1; k < j; ++k)
          if (c->polygons[s[k].polygon].tag != p0.tag) f.push_back(RefOf(s[k]));
      }
      i = j;
    }
  });
  size_t total = 0;
  for (const auto& f : found) total += f.size();
  out->resize(total);
  size_t at = 0;
  for (const auto& f : found) {
    std::copy(f.begin(), f.end(), out->begin() + ptrdiff_t(at));
    at += f.size();
  }
}

// The given vertex pairs as polygon sides, in the order given; a pair that
// is no polygon's side is left out (nothing would say its level).
void GivenEdges(const Clump* c, const SideTable& t, int threads, BulkArray<EdgeRef>* out) {
  const size_t pairs = c->givenEdges.size() / 2;
  constexpr size_t kChunk = 65536;
  const int chunks = int((pairs + kChunk - 1) / kChunk);
  std::vector<std::vector<EdgeRef>> found(static_cast<size_t>(chunks));
  ParallelFor(threads, chunks, [&](int ch) {
    for (size_t e = size_t(ch) * kChunk; e < std::min(pairs, size_t(ch + 1) * kChunk); ++e) {
      const uint32_t a = c->givenEdges[2 * e], b = c->givenEdges[2 * e + 1];
      const uint64_t key = a < b ? (uint64_t(a) << 32 | b) : (uint64_t(b) << 32 | a);
      const size_t bucket = t.Bucket(key);
      auto first = t.sides.begin() + ptrdiff_t(t.bucketStart[bucket]);
      auto last = t.sides.begin() + ptrdiff_t(t.bucketStart[bucket + 1]);
      auto it = std::lower_bound(first, last, key, [](const Side& s, uint64_t k) { return s.key < k; });
      if (it != last && it->key == key) found[size_t(ch)].push_back(RefOf(*it));
    }
  });
  size_t total = 0;
  for (const auto& f : found) total += f.size();
  out->resize(total);
  size_t at = 0;
  for (const auto& f : found) {
    std::copy(f.begin(), f.end(), out->begin() + ptrdiff_t(at));
    at += f.size();
  }
}

template <class Fn>
bool ForTree(Clump* c, Fn&& fn) {
  if (!fn(c)) return false;
  for (Clump* child : c->children)
    if (!ForTree(child, fn)) return false;
  return true;
}

}  // namespace

void EnsureClumpEdges(Clump* c) {
  if (c->edgesBuilt && c->edgesForPolygons == c->polygons.size() && c->edgesForGiven == c->givenEdges.size())
    return;
  c->edgesBuilt = false;
  c->edges = BulkArray<EdgeRef>();
  size_t sideCount = 0;
  for (const Polygon& p : c->polygons) sideCount += p.count;
  const int threads = BuildThreads(sideCount);
  BulkArray<EdgeRef> edges;
  SideTable table;
  if (!c->givenEdges.empty()) {
    // The given pairs name the importer's own vertices: no welding.
    std::vector<uint32_t> id(c->vertices.size());
    for (size_t i = 0; i < id.size(); ++i) id[i] = uint32_t(i);
    BuildSides(c, id.data(), threads, &table);
    GivenEdges(c, table, threads, &edges);
  } else if (!c->polygons.empty()) {
    std::vector<uint32_t> id = WeldedIds(c);
    BuildSides(c, id.data(), threads, &table);
    FeatureEdges(c, table, threads, &edges);
  }
  c->edges = std::move(edges);
  c->edgesBuilt = true;
  c->edgesForPolygons = c->polygons.size();
  c->edgesForGiven = c->givenEdges.size();
}

bool SceneSetEdges(Scene* s, bool on) {
  if (!s) {
    SetError(ERROR_BAD_ARGUMENT);
    return false;
  }
  ClearError();
  s->drawEdges = false;
  if (!on) return true;
  try {
    for (Clump* c : s->clumps)
      ForTree(c, [](Clump* k) {
        EnsureClumpEdges(k);
        return true;
      });
  } catch (const std::bad_alloc&) {
    SetError(ERROR_OUT_OF_MEMORY);
    return false;
  }
  s->drawEdges = true;
  return true;
}

bool SceneGetEdges(const Scene* s) { return s && s->drawEdges; }

bool ClumpAddEdge(Clump* c, int a, int b) {
  if (!c || a < 0 || b < 0 || a == b || size_t(a) >= c->vertices.size() || size_t(b) >= c->vertices.size()) {
    SetError(ERROR_BAD_ARGUMENT);
    return false;
  }
  try {
    c->givenEdges.push_back(uint32_t(a));
    c->givenEdges.push_back(uint32_t(b));
  } catch (const std::bad_alloc&) {
    c->givenEdges.resize(c->givenEdges.size() & ~size_t(1));
    SetError(ERROR_OUT_OF_MEMORY);
    return false;
  }
  return true;
}

long ClumpGivenEdgeCount(const Clump* c) { return c ? long(c->givenEdges.size() / 2) : 0; }

long ClumpEdgeCount(Clump* c) {
  if (!c) return 0;
  try {
    EnsureClumpEdges(c);
  } catch (const std::bad_alloc&) {
    SetError(ERROR_OUT_OF_MEMORY);
    return -1;
  }
  return long(c->edges.size());
}

bool ClumpGetEdge(Clump* c, long index, int* a, int* b) {
  if (!c || index < 0 || ClumpEdgeCount(c) <= index) return false;
  const EdgeRef& e = c->edges[size_t(index)];
  const Polygon& p = c->polygons[e.polygon];
  const uint32_t* ix = c->indices.data() + p.first;
  if (a) *a = int(ix[e.corner]);
  if (b) *b = int(ix[e.corner + 1 == p.count ? 0 : e.corner + 1]);
  return true;
}

}  // namespace r3d
