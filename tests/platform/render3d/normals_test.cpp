// Corner normals of a scene of many clumps of mixed sizes (more corners
// than are computed at once, clumps nested, shared and per-polygon
// vertices, creases, flipped polygons, vertices of hundreds of corners):
// word for word those of a plain one-corner-at-a-time computation of the
// same rule, on one thread and on every thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "platform/render3d/internal.h"
#include "tests/platform/render3d/test_scenes.h"

namespace {

using r3d::Vec3;

// ---- the reference: each corner summed over the corners at its position.

Vec3 Unit(Vec3 v) {
  float len = std::sqrt(r3d::Dot3(v, v));
  if (!(len > 0) || !std::isfinite(len)) return Vec3{0, 0, 0};
  return Vec3{v.x / len, v.y / len, v.z / len};
}

Vec3 Minus(Vec3 a, Vec3 b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }

float Angle(Vec3 prev, Vec3 cur, Vec3 next) {
  Vec3 a = Unit(Minus(prev, cur)), b = Unit(Minus(next, cur));
  if (r3d::Dot3(a, a) == 0 || r3d::Dot3(b, b) == 0) return 0;
  return std::acos(std::clamp(r3d::Dot3(a, b), -1.0f, 1.0f));
}

Vec3 PolygonNormal(const r3d::Clump* c, const r3d::Polygon& p) {
  const uint32_t* ix = c->indices.data() + p.first;
  const Vec3* v = c->vertices.data();
  if (p.count == 3) return Unit(r3d::Cross(Minus(v[ix[1]], v[ix[0]]), Minus(v[ix[2]], v[ix[0]])));
  double nx = 0, ny = 0, nz = 0;
  for (uint32_t i = 0; i < p.count; ++i) {
    const Vec3& a = v[ix[i]];
    const Vec3& b = v[ix[(i + 1) % p.count]];
    nx += (double(a.y) - b.y) * (double(a.z) + b.z);
    ny += (double(a.z) - b.z) * (double(a.x) + b.x);
    nz += (double(a.x) - b.x) * (double(a.y) + b.y);
  }
  return Unit(Vec3{float(nx), float(ny), float(nz)});
}

uint32_t Pack(Vec3 n) {
  auto field = [](float v) {
    if (!std::isfinite(v)) v = 0;
    return uint32_t(int32_t(std::lrint(std::clamp(v, -1.0f, 1.0f) * 511.0f))) & 1023u;
  };
  return field(n.x) | field(n.y) << 10 | field(n.z) << 20;
}

std::vector<uint32_t> ReferenceNormals(const r3d::Clump* c) {
  const float kCreaseCos = float(std::cos(30.0 * M_PI / 180.0)) - 1e-3f;
  auto bits = [](float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u == 0x80000000u ? 0u : u;
  };
  std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::vector<uint32_t>> at;  // corners by position
  std::vector<uint32_t> polygonOf(c->indices.size());
  std::vector<float> angle(c->indices.size());
  std::vector<Vec3> face(c->polygons.size());
  const Vec3* v = c->vertices.data();
  for (size_t i = 0; i < c->polygons.size(); ++i) {
    const r3d::Polygon& p = c->polygons[i];
    face[i] = PolygonNormal(c, p);
    for (uint32_t k = 0; k < p.count; ++k) {
      const uint32_t* ix = c->indices.data() + p.first;
      polygonOf[p.first + k] = uint32_t(i);
      angle[p.first + k] = Angle(v[ix[(k + p.count - 1) % p.count]], v[ix[k]], v[ix[(k + 1) % p.count]]);
    }
  }
  for (size_t k = 0; k < c->indices.size(); ++k) {
    const Vec3 pos = v[c->indices[k]];
    at[{bits(pos.x), bits(pos.y), bits(pos.z)}].push_back(uint32_t(k));
  }
  std::vector<uint32_t> out(c->indices.size());
  for (const auto& [key, corners] : at)
    for (uint32_t k : corners) {
      const Vec3 own = face[polygonOf[k]];
      Vec3 sum{0, 0, 0};
      for (uint32_t d : corners) {
        const Vec3 n = face[polygonOf[d]];
        const float cosine = r3d::Dot3(own, n);
        if (std::fabs(cosine) < kCreaseCos) continue;
        const float w = cosine < 0 ? -angle[d] : angle[d];
        sum = Vec3{sum.x + n.x * w, sum.y + n.y * w, sum.z + n.z * w};
      }
      Vec3 n = Unit(sum);
      if (r3d::Dot3(n, n) == 0) n = own;
      out[k] = Pack(n);
    }
  return out;
}

// ---- the scene

// A bumpy sphere of slices x stacks: triangle fans at the poles (a pole
// vertex has slices corners, of unequal angles), triangles or quads between, the radius varied
// so that some neighbours meet at creases, every seventh polygon wound the
// other way; own: every polygon with vertices of its own.
r3d::Clump* BumpySphere(int slices, int stacks, bool quads, bool own, float shift) {
  r3d::Clump* c = r3d::ClumpCreate();
  std::vector<Vec3> pos;
  auto at = [&](int i, int j) {  // stack i in 0 .. stacks, slice j
    if (i == 0) return 0;
    if (i == stacks) return 1;
    return 2 + (i - 1) * slices + (j % slices);
  };
  pos.push_back({shift, 0, 1});
  pos.push_back({shift, 0, -1});
  for (int i = 1; i < stacks; ++i)
    for (int j = 0; j < slices; ++j) {
      // Slices unevenly spaced: the corners at a pole have unequal angles.
      float t = float(M_PI) * float(i) / float(stacks);
      float p = 2 * float(M_PI) * (float(j) + 0.35f * float((j * 5) % 3 - 1)) / float(slices);
      float r = 1 + ((i * 7 + j * 13) % 5 == 0 ? 0.25f : 0.0f);
      pos.push_back({shift + r * std::sin(t) * std::cos(p), r * std::sin(t) * std::sin(p), r * std::cos(t)});
    }
  if (!own)
    for (const Vec3& p : pos) r3d::ClumpAddVertex(c, p);
  int made = 0;
  auto add = [&](std::vector<int> ids) {
    if (++made % 7 == 0) std::reverse(ids.begin(), ids.end());
    for (int& i : ids) i = own ? r3d::ClumpAddVertex(c, pos[size_t(i)]) : i;
    r3d::ClumpAddPolygon(c, ids.data(), int(ids.size()), 0.8f, 0.8f, 0.8f, 0);
  };
  for (int i = 0; i < stacks; ++i)
    for (int j = 0; j < slices; ++j) {
      int a = at(i, j), b = at(i, j + 1), d = at(i + 1, j), e = at(i + 1, j + 1);
      if (i == 0)
        add({a, d, e});
      else if (i == stacks - 1)
        add({a, d, b});
      else if (quads)
        add({a, d, e, b});
      else
        add({a, d, e}), add({a, e, b});
    }
  return c;
}

r3d::Clump* Remember(r3d::Clump* c, void* all) {
  static_cast<std::vector<r3d::Clump*>*>(all)->push_back(c);
  return c;
}

TEST(Normals, ManyClumpsOfMixedSizesMatchTheReferenceOnAnyThreadCount) {
  LibraryScope lib;
  r3d::Scene* scene = r3d::SceneCreate();
  // About 350 000 corners: two big clumps, a middle one, many small ones,
  // some nested, some with vertices per polygon.
  r3d::SceneAddClump(scene, BumpySphere(300, 200, false, false, 0));
  r3d::Clump* parent = BumpySphere(200, 80, true, true, 3);
  r3d::SceneAddClump(scene, parent);
  r3d::SceneAddClump(scene, BumpySphere(90, 40, false, false, 6));
  for (int i = 0; i < 60; ++i) {
    r3d::Clump* c = BumpySphere(4 + i % 13, 3 + i % 5, i % 3 == 0, i % 2 == 0, float(i));
    if (i % 4 == 0)
      ASSERT_TRUE(r3d::ClumpAddChild(parent, c));
    else
      r3d::SceneAddClump(scene, c);
  }
  std::vector<r3d::Clump*> clumps;
  r3d::SceneForAllClumps(scene, Remember, &clumps);
  ASSERT_EQ(clumps.size(), 63u);
  size_t corners = 0;
  std::vector<std::vector<uint32_t>> expected;
  for (r3d::Clump* c : clumps) {
    corners += c->indices.size();
    expected.push_back(ReferenceNormals(c));
  }
  EXPECT_GT(corners, size_t(300000));
  for (int threads : {1, 0, 3}) {
    SCOPED_TRACE(threads);
    for (r3d::Clump* c : clumps) c->normals.clear();
    r3d::SetRenderThreads(threads);
    ASSERT_TRUE(r3d::SceneComputeNormals(scene));
    for (size_t i = 0; i < clumps.size(); ++i) {
      ASSERT_TRUE(r3d::ClumpNormalsCurrent(clumps[i])) << i;
      std::vector<uint32_t> got(clumps[i]->normals.begin(), clumps[i]->normals.end());
      ASSERT_EQ(got, expected[i]) << "clump " << i;
    }
  }
  r3d::SetRenderThreads(0);
  r3d::SceneDestroy(scene);
}

}  // namespace
