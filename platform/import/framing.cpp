// View framing: the model's extents along the view's right, up and look-at
// axes decide where the camera stands; the look-at axis goes through the
// middle of those extents, so the model is centred in the image.
#include "platform/import/framing.h"

#include <algorithm>
#include <cassert>
#include <cmath>

// 50 mm: the half-diagonal 21.2 mm / 50 mm spread over a square.
const float kFramingHalfWindow = 0.3f;

namespace {

const double kMargin = 1.06;  // 3 % free on every side
const double kFloor = 1e-5;

void Normalise(double v[3]) {
  double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (int i = 0; i < 3; i++) v[i] /= l;
}

double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

void FrameView(const ViewRequest &view, const std::vector<float> &points, FramedView *out) {
  FrameViewForViewport(view, points, kViewerViewportWidth, kViewerViewportHeight, out);
}

void FrameViewForViewport(const ViewRequest &view, const std::vector<float> &points, int width, int height,
                          FramedView *out) {
  assert(width > 0 && height > 0);
  // The viewer keeps the longer side's half extent and shortens the other
  // to the viewport's shape; frame for the window it will really show.
  double aspect = double(height) / double(width);
  double halfW = kFramingHalfWindow, halfH = kFramingHalfWindow;
  if (aspect < 1)
    halfH *= aspect;
  else
    halfW /= aspect;
  double a[3] = {view.lookAt[0], view.lookAt[1], view.lookAt[2]};
  Normalise(a);
  double u[3] = {view.lookUp[0], view.lookUp[1], view.lookUp[2]};
  double ua = Dot(u, a);
  for (int i = 0; i < 3; i++) u[i] -= ua * a[i];
  Normalise(u);
  // look-right = look-at x look-up
  double r[3] = {a[1] * u[2] - a[2] * u[1], a[2] * u[0] - a[0] * u[2], a[0] * u[1] - a[1] * u[0]};

  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  const double *axes[3] = {r, u, a};
  size_t n = points.size() / 3;
  static const float kCube[8 * 3] = {-0.5f, -0.5f, -0.5f, 0.5f, -0.5f, -0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f,
                                     -0.5f, -0.5f, 0.5f,  0.5f, -0.5f, 0.5f,  -0.5f, 0.5f, 0.5f,  0.5f, 0.5f, 0.5f};
  const float *p = n ? points.data() : kCube;
  if (!n) n = 8;
  for (size_t i = 0; i < n; i++) {
    double q[3] = {p[i * 3], p[i * 3 + 1], p[i * 3 + 2]};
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
  double c[3];
  for (int i = 0; i < 3; i++) c[i] = centre[0] * r[i] + centre[1] * u[i] + centre[2] * a[i];

  double distance, nearest;
  if (view.perspective) {
    // The least distance from the centre at which every point is inside
    // the window (shrunk by the margin): a point at depth pa from the
    // centre's plane needs |pr - cr| / (distance + pa - ca) <= w.
    double w = halfW / kMargin, h = halfH / kMargin;
    distance = 0;
    for (size_t i = 0; i < n; i++) {
      double q[3] = {p[i * 3], p[i * 3 + 1], p[i * 3 + 2]};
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
  for (int i = 0; i < 3; i++) {
    out->lookAt[i] = (float)a[i];
    out->lookUp[i] = (float)u[i];
    out->position[i] = (float)(c[i] - distance * a[i]);
  }
  out->viewOffset[0] = out->viewOffset[1] = 0;
  out->nearClip = (float)nearest;
  out->farClip = (float)(distance + extent[2] / 2);
  out->perspective = view.perspective;
}

#include "platform/import/model.h"

namespace {

void WorldWalk(const Model &model, int n, const double parent[4][4], std::vector<float> *out) {
  const ModelNode &node = model.nodes[n];
  double world[4][4];
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      double s = 0;
      for (int k = 0; k < 4; k++) s += node.transform[i][k] * parent[k][j];
      world[i][j] = s;
    }
  for (int mi : node.meshes) {
    const std::vector<float> &p = model.meshes[mi].positions;
    for (size_t v = 0; v + 2 < p.size(); v += 3) {
      for (int j = 0; j < 3; j++)
        out->push_back((float)(p[v] * world[0][j] + p[v + 1] * world[1][j] + p[v + 2] * world[2][j] + world[3][j]));
    }
  }
  for (int c : node.children) WorldWalk(model, c, world, out);
}

}  // namespace

std::vector<float> ModelWorldPoints(const Model &model) {
  std::vector<float> out;
  static const double kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  for (int r : model.roots) WorldWalk(model, r, kIdentity, &out);
  return out;
}
