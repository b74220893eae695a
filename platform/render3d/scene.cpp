// Scenes, clump hierarchies, polygons (compact records over shared vertex
// lists, triangulated when added) and lights, with their iterations.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/render3d/internal.h"
#include "platform/render3d/triangulate.h"

namespace r3d {

namespace {

// Builds scene trees of clumps and lights, checks geometry as it comes in, and answers walks,
// counts and bounding box queries. A clump needs its vertices before its polygons, because polygon
// indices are checked against the vertex list. An accepted polygon appends its indices to the
// clump's shared list and is then triangulated; if that fails, the lists are cut back to their old
// lengths. Attaching gives ownership: a clump hangs under a parent or directly in a scene, not
// both, and is deleted with its owner. World placement is not stored but composed from the parent
// chain when a box is asked for.
constexpr int kMaxPolygonVertices = 65535;

template <class Arg>
bool VisitTree(Clump* c, Clump* (*cb)(Clump*, Arg), Arg arg) {
  // A null result from the callback ends the whole walk, not just this branch, because false
  // passes up through every level. The clump's children are read after the callback, so the
  // callback must leave the clump itself alive. Children it appends are visited too.
  if (!cb(c, arg)) return false;
  // Children are read by index so a callback may not invalidate the walk.
  for (size_t i = 0; i < c->children.size(); ++i)
    if (!VisitTree(c->children[i], cb, arg)) return false;
  return true;
}

// Lets the callback without an argument use VisitTree: the callback itself travels as the argument
// and is called from here.
Clump* NoArg(Clump* c, Clump* (*cb)(Clump*)) { return cb(c); }

// Multiplies outward from the clump's own transform to the root's, the same child-then-parent
// order as WidenBox. MatrixMultiply gets out as both source and result, so it has to cope with
// that overlap.
void ComposeWorld(const Clump* c, Matrix* out) {
  *out = c->transform;
  for (const Clump* p = c->parent; p; p = p->parent) MatrixMultiply(out, out, &p->transform);
}

// Widens the box by the clump's vertices that some polygon uses, each
// transformed once, in vertex order.
void WidenByUsedVertices(const Clump* c, const Matrix& world, Vec3* mn, Vec3* mx) {
  std::vector<uint8_t> used(c->vertices.size(), 0);
  // Indexing without a check relies on the polygon adders, which store only indices below the
  // vertex count.
  for (uint32_t idx : c->indices) used[idx] = 1;
  for (size_t i = 0; i < used.size(); i++) {
    if (!used[i]) continue;
    Vec3 w = MatrixTransformPoint(&world, c->vertices[i]);
    mn->x = std::min(mn->x, w.x);
    mn->y = std::min(mn->y, w.y);
    mn->z = std::min(mn->z, w.z);
    mx->x = std::max(mx->x, w.x);
    mx->y = std::max(mx->y, w.y);
    mx->z = std::max(mx->z, w.z);
  }
}

// Whether index list idx[0 .. n) holds value v, looked for outward from
// position guess in blocks: a vertex is mostly used near the place its
// number has in the vertex list.
bool HoldsIndex(const uint32_t* idx, size_t n, uint32_t v, size_t guess) {
  constexpr size_t kBlock = 2048;
  // The guess may lie at or past the end; cut to n, the upward search is empty and only the
  // downward one runs.
  guess = std::min(guess, n);
  // Each round searches one block above and one below the guess, without overlap. With n = 5000
  // and guess = 3000, round 0 covers 3000 to 4999 and 952 to 2999, round 1 covers 0 to 951, and
  // round 2 finds both sides used up and stops.
  for (size_t r = 0; r * kBlock < n; ++r) {
    const size_t up = guess + r * kBlock;
    if (up < n && std::find(idx + up, idx + std::min(n, up + kBlock), v) != idx + std::min(n, up + kBlock))
      return true;
    if (r * kBlock < guess) {
      const size_t hi = guess - r * kBlock, lo = hi > kBlock ? hi - kBlock : 0;
      if (std::find(idx + lo, idx + hi, v) != idx + hi) return true;
    }
    if (up >= n && r * kBlock >= guess) break;
  }
  return false;
}

// The same box without marking every used vertex: widens over all vertices
// in order, noting which vertex set each of the six bounds last, then looks
// for those few in the index list. A bound set by a used vertex is the bound
// over the used vertices too (the same comparisons in the same order, fewer
// of them), so when every deciding vertex is used the box is exactly the one
// above. Gives false, the box untouched, when one is not (the caller then
// marks every used vertex). place(v) is the world point of vertex v.
template <class Place>
bool WidenByAllVertices(const Clump* c, Place place, Vec3* mn, Vec3* mx) {
  // Works on a copy of the box, so a false return leaves the caller's box as it was for
  // WidenByUsedVertices to widen.
  float bound[6] = {mn->x, mn->y, mn->z, mx->x, mx->y, mx->z};
  uint32_t setBy[6] = {0, 0, 0, 0, 0, 0};
  bool set[6] = {false, false, false, false, false, false};
  const Vec3* v = c->vertices.data();
  const size_t nv = c->vertices.size();
  for (size_t i = 0; i < nv; i++) {
    const Vec3 w = place(v[i]);
    const float p[3] = {w.x, w.y, w.z};
    for (int k = 0; k < 3; ++k) {
      // The strict comparison keeps the first of several equal vertices, and a NaN is never taken,
      // just as with std::min and std::max in WidenByUsedVertices. If that first vertex is unused
      // but a later equal one is used, the result is false and the slower pass still finds the
      // same bound.
      if (p[k] < bound[k]) bound[k] = p[k], setBy[k] = uint32_t(i), set[k] = true;
      if (bound[k + 3] < p[k]) bound[k + 3] = p[k], setBy[k + 3] = uint32_t(i), set[k + 3] = true;
    }
  }
  const uint32_t* idx = c->indices.data();
  const size_t ni = c->indices.size();
  for (int k = 0; k < 6; ++k) {
    // A bound no vertex beat needs none; one vertex may decide several.
    if (!set[k] || std::find(setBy, setBy + k, setBy[k]) != setBy + k) continue;
    // Scales the vertex number to a place in the index list: vertex 500 of 1000 with 3000 indices
    // starts the search at 1500. The guess affects only speed, since HoldsIndex goes on to search
    // the whole list.
    if (!HoldsIndex(idx, ni, setBy[k], size_t(double(setBy[k]) / double(nv) * double(ni)))) return false;
  }
  *mn = Vec3{bound[0], bound[1], bound[2]};
  *mx = Vec3{bound[3], bound[4], bound[5]};
  return true;
}

void WidenBox(const Clump* c, const Matrix& parentWorld, Vec3* mn, Vec3* mx) {
  Matrix world;
  // The product is handed down as parentWorld for the children, so each level costs one
  // multiplication instead of a walk up to the root.
  MatrixMultiply(&world, &c->transform, &parentWorld);
  // Only vertices that some polygon uses count. Vertices are finite, so the
  // identity places each at itself plus 0 (which only turns -0 into +0), as
  // the full transform would.
  if (!c->polygons.empty()) {
    bool done;
    // The comparison is by bytes, so an identity holding a -0 takes the general path, which is
    // slower but equally valid.
    if (std::memcmp(&world, &kIdentity, sizeof world) == 0)
      done = WidenByAllVertices(
          c,
          [](Vec3 p) {
            return Vec3{p.x + 0.0f, p.y + 0.0f, p.z + 0.0f};
          },
          mn, mx);
    else
      done = WidenByAllVertices(
          c, [&world](Vec3 p) { return MatrixTransformPoint(&world, p); }, mn, mx);
    if (!done) WidenByUsedVertices(c, world, mn, mx);
  }
  for (const Clump* child : c->children) WidenBox(child, world, mn, mx);
}

}  // namespace

// Packs a colour as 0xRRGGBB, with channels clamped to 0 to 1 and non-finite ones taken as 0. For
// example (1, 0.5, 0) gives 255, 128 and 0, since 127.5 rounds away from zero, and so 0xFF8000.
uint32_t PackColour(float r, float g, float b) {
  auto byte = [](float v) {
    if (!std::isfinite(v)) v = 0;
    return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
  };
  return (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

// Appends the polygon's triangles to the clump's triangle list as vertex numbers, 3 * (count - 2)
// of them, starting at triFirst. The polygon's indices must already be stored and in range. On
// false the list may have grown already, so the caller has to cut it back.
bool TriangulatePolygon(Clump* clump, Polygon* p) {
  p->triFirst = 0;
  // A triangle's own index list already is its triangulation, so nothing is appended. Its triFirst
  // of 0 is no real position; readers must look at count first.
  if (p->count == 3) return true;
  // This pointer stays valid because only the triangle list grows below, not the index list.
  const uint32_t* idx = clump->indices.data() + p->first;
  const uint32_t n = p->count;
  p->triFirst = uint32_t(clump->triangles.size());
  // Newell normal picks the projection plane and the winding.
  double nx = 0, ny = 0, nz = 0;
  // Each edge adds to a vector whose length is twice the enclosed area. The unit square (0,0),
  // (1,0), (1,1), (0,1) at z = 0 gives nx = ny = 0 and nz = 2, so z is dropped and the sign is
  // positive. Doubles limit the rounding error when coordinates are large.
  for (uint32_t i = 0; i < n; ++i) {
    const Vec3& a = clump->vertices[idx[i]];
    const Vec3& b = clump->vertices[idx[(i + 1) % n]];
    nx += (double(a.y) - b.y) * (double(a.z) + b.z);
    ny += (double(a.z) - b.z) * (double(a.x) + b.x);
    nz += (double(a.x) - b.x) * (double(a.y) + b.y);
  }
  // Dropping the axis with the largest normal component gives the projection with the largest
  // area, so a polygon seen edge-on in one plane is not flattened to a line.
  int drop = 2;
  if (std::fabs(nx) >= std::fabs(ny) && std::fabs(nx) >= std::fabs(nz))
    drop = 0;
  else if (std::fabs(ny) >= std::fabs(nz))
    drop = 1;
  double sign = drop == 0 ? nx : drop == 1 ? ny : nz;
  auto project = [&](uint32_t i) {
    const Vec3& v = clump->vertices[idx[i]];
    // The pairs are cyclic (yz, zx, xy), so a positive component of the normal means a
    // counter-clockwise outline in all three cases. Taking xz instead of zx would reverse the
    // winding for drop 1.
    Point2 q = drop == 0 ? Point2{v.y, v.z} : drop == 1 ? Point2{v.z, v.x} : Point2{v.x, v.y};
    if (sign < 0) q.x = -q.x;  // make the winding counter-clockwise
    return q;
  };
  try {
    if (n == 4) {
      // A quad turning left at every corner is convex: two triangles.
      Point2 q[4] = {project(0), project(1), project(2), project(3)};
      bool convex = true;
      for (int i = 0; i < 4 && convex; ++i) {
        const Point2 &a = q[i], &b = q[(i + 1) % 4], &c = q[(i + 2) % 4];
        // Twice the signed area of three successive corners. Zero counts as convex, so a quad with
        // a corner on a straight edge still takes the short path.
        convex = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x) >= 0;
      }
      if (convex) {
        // Splits along the diagonal from corner 0 to corner 2, keeping the polygon's own winding.
        const uint32_t fan[6] = {idx[0], idx[1], idx[2], idx[0], idx[2], idx[3]};
        clump->triangles.insert(clump->triangles.end(), fan, fan + 6);
        return true;
      }
    }
    std::vector<Point2> pts(n);
    for (uint32_t i = 0; i < n; ++i) pts[i] = project(i);
    size_t at = clump->triangles.size();
    clump->triangles.resize(at + 3 * size_t(n - 2));
    uint32_t* tri = clump->triangles.data() + at;
    TriangulateOutline(pts.data(), n, tri);
    // TriangulateOutline works in corner positions from 0 to n - 1; this turns them into vertex
    // numbers of the clump, the form the quad path stores as well.
    for (size_t i = 0; i < 3 * size_t(n - 2); ++i) tri[i] = idx[tri[i]];
  } catch (const std::bad_alloc&) {
    SetError(ERROR_OUT_OF_MEMORY);
    return false;
  }
  return true;
}

// Frees a clump and everything below it without unhooking it from a parent or scene, so callers
// pass only clumps that are detached or whose owner is going away too.
void DestroyClumpTree(Clump* c) {
  if (!c) return;
  for (Clump* child : c->children) DestroyClumpTree(child);
  delete c;
}

Scene* SceneCreate() {
  if (!ResourcesOpen()) {
    SetError(ERROR_NOT_OPEN);
    return nullptr;
  }
  Scene* s = new (std::nothrow) Scene;
  if (!s) SetError(ERROR_OUT_OF_MEMORY);
  return s;
}

void SceneDestroy(Scene* s) {
  if (!s) return;
  for (Clump* c : s->clumps) DestroyClumpTree(c);
  // Lights are freed directly because LightDestroy would erase from the very list this loop is
  // running over.
  for (Light* l : s->lights) {
    delete[] l->name;
    delete l;
  }
  delete s;
  ReleaseFrameBuffers();
}

void SceneAddClump(Scene* s, Clump* c) {
  // A clump that is already attached is left where it is, without an error; a second owner would
  // lead to a double delete.
  if (!s || !c || c->parent || c->scene) return;
  try {
    s->clumps.push_back(c);
  } catch (const std::bad_alloc&) {
    SetError(ERROR_OUT_OF_MEMORY);
    return;
  }
  // Set only after the push has succeeded, so on failure the clump still belongs to the caller.
  // Only the root of a tree gets its scene set here; its descendants are reached through their
  // parents.
  c->scene = s;
}

void SceneForAllClumps(Scene* s, Clump* (*cb)(Clump*)) {
  if (!s || !cb) return;
  for (size_t i = 0; i < s->clumps.size(); ++i)
    if (!VisitTree<Clump* (*)(Clump*)>(s->clumps[i], NoArg, cb)) return;
}

void SceneForAllClumps(Scene* s, Clump* (*cb)(Clump*, long), long arg) {
  if (!s || !cb) return;
  for (size_t i = 0; i < s->clumps.size(); ++i)
    if (!VisitTree(s->clumps[i], cb, arg)) return;
}

void SceneForAllClumps(Scene* s, Clump* (*cb)(Clump*, void*), void* arg) {
  if (!s || !cb) return;
  for (size_t i = 0; i < s->clumps.size(); ++i)
    if (!VisitTree(s->clumps[i], cb, arg)) return;
}

void SceneForAllLights(Scene* s, Light* (*cb)(Light*, void*), void* arg) {
  if (!s || !cb) return;
  // A copy, so a callback may destroy the light it is given.
  std::vector<Light*> lights = s->lights;
  // The copy still lists lights destroyed during the walk, so a callback may destroy the light it
  // was given but not one that is still to come.
  for (Light* l : lights)
    if (!cb(l, arg)) return;
}

namespace {
// Adds to the three totals, which the caller must set to zero first. A polygon of n corners counts
// as n - 2 triangles, so a quad gives 2 and a pentagon 3. Bytes follow the capacity of the lists,
// not their length, and so include reserved room.
void CountTree(const Clump* c, int* clumps, long* triangles, size_t* bytes) {
  ++*clumps;
  for (const Polygon& p : c->polygons) *triangles += long(p.count) - 2;
  *bytes += sizeof(Clump) + c->vertices.capacity() * sizeof(Vec3) + c->polygons.capacity() * sizeof(Polygon) +
            c->indices.capacity() * 4 + c->triangles.capacity() * 4 + c->normals.capacity() * 4 +
            c->children.capacity() * sizeof(Clump*) + c->givenEdges.capacity() * 4 +
            c->edges.capacity() * sizeof(EdgeRef);
  for (const Clump* child : c->children) CountTree(child, clumps, triangles, bytes);
}
}  // namespace

int SceneClumpCount(const Scene* s) {
  int n = 0;
  long t = 0;
  size_t b = 0;
  if (s)
    for (const Clump* c : s->clumps) CountTree(c, &n, &t, &b);
  return n;
}

long SceneTriangleCount(const Scene* s) {
  int n = 0;
  long t = 0;
  size_t b = 0;
  if (s)
    for (const Clump* c : s->clumps) CountTree(c, &n, &t, &b);
  return t;
}

size_t SceneMemoryBytes(const Scene* s) {
  int n = 0;
  long t = 0;
  size_t b = 0;
  if (!s) return 0;
  for (const Clump* c : s->clumps) CountTree(c, &n, &t, &b);
  b += sizeof(Scene) + s->clumps.capacity() * sizeof(Clump*) +
       s->lights.capacity() * (sizeof(Light*) + sizeof(Light));
  return b;
}

Clump* ClumpCreate() {
  Clump* c = new (std::nothrow) Clump;
  if (!c) {
    SetError(ERROR_OUT_OF_MEMORY);
    return nullptr;
  }
  c->transform = kIdentity;
  return c;
}

// Does nothing for a clump still attached to a parent or scene, since the owner's list would keep
// a dangling pointer. Otherwise the whole tree below goes with it.
void ClumpDestroy(Clump* c) {
  if (!c || c->parent || c->scene) return;
  DestroyClumpTree(c);
}

bool ClumpAddChild(Clump* parent, Clump* child) {
  if (!parent || !child || child == parent || child->parent || child->scene) {
    SetError(ERROR_BAD_ARGUMENT);
    return false;
  }
  // Refuses a child that is an ancestor of the parent. With B under A, adding A to B walks from B
  // to A and stops there. Such a cycle would make VisitTree and DestroyClumpTree recurse without
  // end.
  for (Clump* p = parent; p; p = p->parent)
    if (p == child) {
      SetError(ERROR_BAD_ARGUMENT);
      return false;
    }
  try {
    parent->children.push_back(child);
  } catch (const std::bad_alloc&) {
    SetError(ERROR_OUT_OF_MEMORY);
    return false;
  }
  child->parent = parent;
  return true;
}

Clump* ClumpGetParent(const Clump* c) { return c ? c->parent : nullptr; }

void ClumpForAllInHierarchy(Clump* c, Clump* (*cb)(Clump*, void*), void* arg) {
  if (c && cb) VisitTree(c, cb, arg);
}

// Gives the world box of the clump and all its descendants, including the transforms of its
// ancestors. With no polygons in the tree, or a null clump, the box stays inverted, with min at
// FLT_MAX and max at -FLT_MAX, which callers can test for.
void ClumpBoundingBox(const Clump* c, Vec3* mn, Vec3* mx) {
  Vec3 lo{FLT_MAX, FLT_MAX, FLT_MAX}, hi{-FLT_MAX, -FLT_MAX, -FLT_MAX};
  if (c) {
    Matrix parentWorld = kIdentity;
    if (c->parent) ComposeWorld(c->parent, &parentWorld);
    WidenBox(c, parentWorld, &lo, &hi);
  }
  if (mn) *mn = lo;
  if (mx) *mx = hi;
}

int ClumpGetTag(const Clump* c) { return c ? c->tag : 0; }
void ClumpSetTag(Clump* c, int tag) {
  if (c) c->tag = tag;
}

void ClumpSetTransform(Clump* c, const Matrix* t) {
  if (c && t) c->transform = *t;
}
void ClumpGetTransform(const Clump* c, Matrix* out) {
  if (c && out) *out = c->transform;
}

// Returns the new vertex's index, or -1 with an error set. The size limit keeps that index within
// an int, and the finite check upholds what WidenBox assumes about vertices.
int ClumpAddVertex(Clump* c, Vec3 v) {
  if (!c || !std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z) ||
      c->vertices.size() >= size_t(INT32_MAX)) {
    SetError(ERROR_BAD_ARGUMENT);
    return -1;
  }
  try {
    c->vertices.push_back(v);
  } catch (const std::bad_alloc&) {
    SetError(ERROR_OUT_OF_MEMORY);
    return -1;
  }
  return int(c->vertices.size() - 1);
}

int ClumpAddPolygon(Clump* c, const int* indices, int count, float r, float g, float b, int tag) {
  if (!c || !indices || count < 3 || count > kMaxPolygonVertices || c->polygons.size() >= size_t(INT32_MAX)) {
    SetError(ERROR_BAD_ARGUMENT);
    return -1;
  }
  // All indices are checked before anything is stored, so a refused polygon leaves the clump
  // unchanged.
  for (int i = 0; i < count; ++i)
    if (indices[i] < 0 || size_t(indices[i]) >= c->vertices.size()) {
      SetError(ERROR_BAD_ARGUMENT);
      return -1;
    }
  size_t oldIndices = c->indices.size(), oldTris = c->triangles.size();
  try {
    Polygon p{uint32_t(oldIndices), uint32_t(count), 0, PackColour(r, g, b), tag, 1.0f};
    for (int i = 0; i < count; ++i) c->indices.push_back(uint32_t(indices[i]));
    c->polygons.push_back(p);
  } catch (const std::bad_alloc&) {
    // A failed push on the polygon list leaves that list as it was, so only the indices need
    // undoing.
    c->indices.resize(oldIndices);
    SetError(ERROR_OUT_OF_MEMORY);
    return -1;
  }
  // TriangulatePolygon has already set the error; here all three lists go back to their lengths
  // from before the call.
  if (!TriangulatePolygon(c, &c->polygons.back())) {
    c->polygons.pop_back();
    c->indices.resize(oldIndices);
    c->triangles.resize(oldTris);
    return -1;
  }
  return int(c->polygons.size() - 1);
}

// Appends count points given as packed x, y, z floats and returns the index of the first, so point
// k becomes vertex first + k. One non-finite value refuses the whole batch. A count of 0 returns
// the current vertex count.
int ClumpAddVertices(Clump* c, const float* xyz, size_t count) {
  if (!c || (!xyz && count > 0) || count > size_t(INT32_MAX) - c->vertices.size()) {
    SetError(ERROR_BAD_ARGUMENT);
    return -1;
  }
  for (size_t i = 0; i < count * 3; ++i)
    if (!std::isfinite(xyz[i])) {
      SetError(ERROR_BAD_ARGUMENT);
      return -1;
    }
  const size_t first = c->vertices.size();
  try {
    c->vertices.resize(first + count);
  } catch (const std::bad_alloc&) {
    SetError(ERROR_OUT_OF_MEMORY);
    return -1;
  }
  static_assert(sizeof(Vec3) == 3 * sizeof(float));
  // The guard matters because xyz may be null when count is 0, and memcpy must not be given a null
  // pointer.
  if (count > 0) std::memcpy(c->vertices.data() + first, xyz, count * sizeof(Vec3));
  return int(first);
}

// Adds count polygons whose corners follow one another in indices, sizes[f] of them for polygon f,
// with base added to each. Unfit polygons are skipped with ERROR_BAD_ARGUMENT set, yet the result
// is still true, so callers learn of them through skipped. That total is added to, not reset.
// False means bad arguments or no memory; polygons added before a triangulation failure stay.
bool ClumpAddPolygons(Clump* c, const uint32_t* sizes, size_t count, const uint32_t* indices, uint32_t base,
                      float r, float g, float b, int tag, size_t* skipped) {
  if (!c || (count > 0 && (!sizes || !indices))) {
    SetError(ERROR_BAD_ARGUMENT);
    return false;
  }
  const uint32_t colour = PackColour(r, g, b);
  const size_t nv = c->vertices.size();
  // Room for all of them at once; the index lists go in place.
  uint64_t corners = 0, extra = 0;
  for (size_t f = 0; f < count; ++f) {
    corners += sizes[f];
    // The same amount TriangulatePolygon appends: 6 entries for a quad, 9 for a pentagon and none
    // for a triangle.
    if (sizes[f] > 3) extra += 3 * uint64_t(sizes[f] - 2);
  }
  try {
    c->polygons.reserve(c->polygons.size() + count);
    c->indices.reserve(c->indices.size() + size_t(corners));
    if (extra) c->triangles.reserve(c->triangles.size() + size_t(extra));
  } catch (const std::bad_alloc&) {
    SetError(ERROR_OUT_OF_MEMORY);
    return false;
  }
  size_t at = 0, left = 0;
  // The step in the loop header also runs on continue, so a skipped polygon's corners are still
  // passed over and the next one starts at the right place.
  for (size_t f = 0; f < count; at += sizes[f], ++f) {
    const uint32_t n = sizes[f];
    bool fits = n >= 3 && n <= uint32_t(kMaxPolygonVertices) && c->polygons.size() < size_t(INT32_MAX);
    // The sum is made in 64 bits because it could wrap in 32: index 4294967295 with base 2 would
    // turn into 1 and pass as a valid vertex.
    for (uint32_t i = 0; fits && i < n; ++i) fits = uint64_t(indices[at + i]) + base < nv;
    if (!fits) {
      SetError(ERROR_BAD_ARGUMENT);
      ++left;
      continue;
    }
    const size_t oldIndices = c->indices.size(), oldTris = c->triangles.size();
    c->indices.resize(oldIndices + n);
    uint32_t* out = c->indices.data() + oldIndices;
    for (uint32_t i = 0; i < n; ++i) out[i] = indices[at + i] + base;
    c->polygons.push_back(Polygon{uint32_t(oldIndices), n, 0, colour, tag, 1.0f});
    if (!TriangulatePolygon(c, &c->polygons.back())) {
      c->polygons.pop_back();
      c->indices.resize(oldIndices);
      c->triangles.resize(oldTris);
      if (skipped) *skipped += left;
      return false;
    }
  }
  if (skipped) *skipped += left;
  return true;
}

int ClumpVertexCount(const Clump* c) { return c ? int(c->vertices.size()) : 0; }
bool ClumpGetVertex(const Clump* c, int index, Vec3* out) {
  if (!c || !out || index < 0 || size_t(index) >= c->vertices.size()) return false;
  *out = c->vertices[size_t(index)];
  return true;
}
int ClumpPolygonCount(const Clump* c) { return c ? int(c->polygons.size()) : 0; }

void ClumpForAllPolygons(Clump* c, Polygon* (*cb)(Polygon*, long), long arg) {
  if (!c || !cb) return;
  // The loop holds iterators into the polygon list, so a callback may change the polygon it gets
  // but must not add polygons to this clump. A null result ends the loop.
  for (Polygon& p : c->polygons)
    if (!cb(&p, arg)) return;
}

void ClumpForAllPolygons(Clump* c, Polygon* (*cb)(Polygon*, void*), void* arg) {
  if (!c || !cb) return;
  for (Polygon& p : c->polygons)
    if (!cb(&p, arg)) return;
}

// Reports each stretch of neighbouring polygons with the same tag as tag and length. Tags 5, 5, 7,
// 5 give (5, 2), (7, 1), (5, 1): a tag that comes back later starts a new run. The callback ends
// the iteration by returning false.
void ClumpForAllTagRuns(const Clump* c, bool (*cb)(int, int, void*), void* arg) {
  if (!c || !cb) return;
  const Polygon* p = c->polygons.data();
  const size_t n = c->polygons.size();
  for (size_t i = 0; i < n;) {
    const int32_t tag = p[i].tag;
    size_t end = i + 1;
    while (end < n && p[end].tag == tag) ++end;
    if (!cb(tag, int(end - i), arg)) return;
    i = end;
  }
}

int PolygonGetTag(const Polygon* p) { return p ? p->tag : 0; }
void PolygonSetTag(Polygon* p, int tag) {
  if (p) p->tag = tag;
}
void PolygonSetOpacity(Polygon* p, float opacity) {
  if (!p) return;
  // Clamping would let a NaN through, so a non-finite opacity is first replaced by fully opaque.
  if (!std::isfinite(opacity)) opacity = 1.0f;
  p->opacity = std::clamp(opacity, 0.0f, 1.0f);
}
float PolygonGetOpacity(const Polygon* p) { return p ? p->opacity : 0; }
// Undoes PackColour to within its rounding: 0.5 was stored as 128 and comes back as about 0.502.
// Each output pointer may be null.
void PolygonGetColour(const Polygon* p, float* r, float* g, float* b) {
  if (!p) return;
  if (r) *r = float((p->colour >> 16) & 255) / 255.0f;
  if (g) *g = float((p->colour >> 8) & 255) / 255.0f;
  if (b) *b = float(p->colour & 255) / 255.0f;
}
int PolygonVertexCount(const Polygon* p) { return p ? int(p->count) : 0; }

Light* LightCreate(int type) {
  if (type != LIGHT_DIRECTIONAL && type != LIGHT_AMBIENT && type != LIGHT_POINT) {
    SetError(ERROR_BAD_ARGUMENT);
    return nullptr;
  }
  Light* l = new (std::nothrow) Light;
  if (!l) {
    SetError(ERROR_OUT_OF_MEMORY);
    return nullptr;
  }
  l->type = type;
  l->transform = kIdentity;
  return l;
}

void SceneAddLight(Scene* s, Light* l) {
  if (!s || !l || l->scene) return;
  try {
    s->lights.push_back(l);
  } catch (const std::bad_alloc&) {
    SetError(ERROR_OUT_OF_MEMORY);
    return;
  }
  l->scene = s;
}

// Unlike ClumpDestroy, this accepts a light that is still in a scene and takes it out of the
// scene's list first, so SceneDestroy will not free it again.
void LightDestroy(Light* l) {
  if (!l) return;
  if (l->scene) {
    auto& v = l->scene->lights;
    v.erase(std::remove(v.begin(), v.end(), l), v.end());
  }
  delete[] l->name;
  delete l;
}

// The pointer belongs to the light and holds only until the next LightSetName or LightDestroy.
const char* LightGetName(const Light* l) { return l ? l->name : nullptr; }

void LightSetName(Light* l, const char* name) {
  if (!l) return;
  char* copy = nullptr;
  if (name) {
    size_t n = strlen(name);
    // The copy is made before the old name is freed, so the old name survives a failed allocation
    // and name may point into the light's current one. A null name clears it.
    copy = new (std::nothrow) char[n + 1];
    if (!copy) {
      SetError(ERROR_OUT_OF_MEMORY);
      return;
    }
    memcpy(copy, name, n + 1);
  }
  delete[] l->name;
  l->name = copy;
}

int LightGetType(const Light* l) { return l ? l->type : 0; }
void LightSetState(Light* l, int state) {
  if (l && (state == LIGHT_ON || state == LIGHT_OFF)) l->state = state;
}
int LightGetState(const Light* l) { return l ? l->state : 0; }
void LightSetColour(Light* l, float r, float g, float b) {
  if (!l) return;
  const float in[3] = {r, g, b};
  // There is no upper limit, so a light may be brighter than 1; negative and non-finite channels
  // become 0.
  for (int i = 0; i < 3; ++i) l->colour[i] = std::isfinite(in[i]) ? std::max(in[i], 0.0f) : 0.0f;
}
void LightGetColour(const Light* l, float* r, float* g, float* b) {
  if (!l) return;
  if (r) *r = l->colour[0];
  if (g) *g = l->colour[1];
  if (b) *b = l->colour[2];
}
void LightSetTransform(Light* l, const Matrix* t) {
  if (l && t) l->transform = *t;
}
void LightGetTransform(const Light* l, Matrix* out) {
  if (l && out) *out = l->transform;
}

}  // namespace r3d
