// View framing: the model's extents along the view's right, up and look-at
// axes decide where the camera stands; the look-at axis goes through the
// middle of those extents, so the model is centred in the image.
#include "platform/import/framing.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "platform/system/vec3d.h"

// 50 mm: the half-diagonal 21.2 mm / 50 mm spread over a square.
const float kFramingHalfWindow = 0.3f;

namespace {

const double kMargin = 1.06;  // 3 % free on every side
const double kFloor = 1e-5;

void Normalise(Vec3d& v) {
  double l = Length(v);
  v = {v.x / l, v.y / l, v.z / l};
}

Vec3d Point(const float* p) { return {p[0], p[1], p[2]}; }

}  // namespace

void FrameView(const ViewRequest& view, const std::vector<float>& points, FramedView* out) {
  FrameViewForViewport(view, points, kViewerViewportWidth, kViewerViewportHeight, out);
}

void FrameViewForViewport(const ViewRequest& view, const std::vector<float>& points, int width, int height,
                          FramedView* out) {
  assert(width > 0 && height > 0);
  // The viewer keeps the longer side's half extent and shortens the other
  // to the viewport's shape; frame for the window it will really show.
  double aspect = double(height) / double(width);
  double halfW = kFramingHalfWindow, halfH = kFramingHalfWindow;
  if (aspect < 1)
    halfH *= aspect;
  else
    halfW /= aspect;
  Vec3d a = {view.lookAt[0], view.lookAt[1], view.lookAt[2]};
  Normalise(a);
  Vec3d u = {view.lookUp[0], view.lookUp[1], view.lookUp[2]};
  u = u - Dot(u, a) * a;
  Normalise(u);
  const Vec3d r = Cross(a, u);  // look-right = look-at x look-up

  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  const Vec3d axes[3] = {r, u, a};
  size_t n = points.size() / 3;
  static const float kCube[8 * 3] = {-0.5f, -0.5f, -0.5f, 0.5f,  -0.5f, -0.5f, -0.5f, 0.5f,
                                     -0.5f, 0.5f,  0.5f,  -0.5f, -0.5f, -0.5f, 0.5f,  0.5f,
                                     -0.5f, 0.5f,  -0.5f, 0.5f,  0.5f,  0.5f,  0.5f,  0.5f};
  const float* p = n ? points.data() : kCube;
  if (!n) n = 8;
  for (size_t i = 0; i < n; i++) {
    const Vec3d q = Point(p + i * 3);
    for (int k = 0; k < 3; k++) {
      double d = Dot(q, axes[k]);
      lo[k] = std::min(lo[k], d);
      hi[k] = std::max(hi[k], d);
    }
  }
  double centre[3], extent[3];
  for (int k = 0; k < 3; k++) {
    centre[k] = (lo[k] + hi[k]) / 2;
    extent[k] = std::max((hi[k] - lo[k]) * kMargin, kFloor);
  }
  const Vec3d c = centre[0] * r + centre[1] * u + centre[2] * a;

  double distance, nearest;
  if (view.perspective) {
    // The least distance from the centre at which every point is inside
    // the window (shrunk by the margin): a point at depth pa from the
    // centre's plane needs |pr - cr| / (distance + pa - ca) <= w.
    double w = halfW / kMargin, h = halfH / kMargin;
    distance = 0;
    for (size_t i = 0; i < n; i++) {
      const Vec3d q = Point(p + i * 3);
      double need = std::max(std::fabs(Dot(q, r) - centre[0]) / w, std::fabs(Dot(q, u) - centre[1]) / h) -
                    (Dot(q, a) - centre[2]);
      distance = std::max(distance, need);
    }
    // never closer than the front of the model plus a little
    distance = std::max(distance, extent[2] / 2 + std::max(extent[0], extent[1]) * 0.05);
    nearest = distance - extent[2] / 2;
    out->viewWindow[0] = (float)halfW;
    out->viewWindow[1] = (float)halfH;
  } else {
    distance = extent[2] / 2 + std::max({extent[0], extent[1], extent[2]}) / 2;
    nearest = distance - extent[2] / 2;
    // the smallest window of the viewport's shape that holds the extents
    double wx = extent[0] / 2, wy = extent[1] / 2;
    if (wy < wx * aspect)
      wy = wx * aspect;
    else
      wx = wy / aspect;
    out->viewWindow[0] = (float)wx;
    out->viewWindow[1] = (float)wy;
  }
  const Vec3d position = c - distance * a;
  const Vec3d* outs[3] = {&a, &u, &position};
  float* fields[3] = {out->lookAt, out->lookUp, out->position};
  for (int k = 0; k < 3; k++) {
    fields[k][0] = (float)outs[k]->x;
    fields[k][1] = (float)outs[k]->y;
    fields[k][2] = (float)outs[k]->z;
  }
  out->viewOffset[0] = out->viewOffset[1] = 0;
  out->nearClip = (float)nearest;
  out->farClip = (float)(distance + extent[2] / 2);
  out->perspective = view.perspective;
}

#include "platform/import/model.h"

namespace {

void WorldWalk(const Model& model, int n, const double parent[4][4], std::vector<float>* out) {
  const ModelNode& node = model.nodes[n];
  double world[4][4];
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      double s = 0;
      for (int k = 0; k < 4; k++) s += node.transform[i][k] * parent[k][j];
      world[i][j] = s;
    }
  for (int mi : node.meshes) {
    const std::vector<float>& p = model.meshes[mi].positions;
    for (size_t v = 0; v + 2 < p.size(); v += 3) {
      for (int j = 0; j < 3; j++)
        out->push_back(
            (float)(p[v] * world[0][j] + p[v + 1] * world[1][j] + p[v + 2] * world[2][j] + world[3][j]));
    }
  }
  for (int c : node.children) WorldWalk(model, c, world, out);
}

}  // namespace

std::vector<float> ModelWorldPoints(const Model& model) {
  std::vector<float> out;
  static const double kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  for (int r : model.roots) WorldWalk(model, r, kIdentity, &out);
  return out;
}
