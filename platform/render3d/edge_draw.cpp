// Drawing a scene's edges over the frame SceneRender has just rasterized:
// thin dark lines, depth tested against the polygons' depth with a bias of
// a few pixels' depth so that lines on the surface show and hidden ones do
// not. Like the polygons, edges are cut by the near and far planes in
// camera space, then by the viewport on the screen, and drawn in two phases
// on the render pool: jobs of edge ranges put segments into bands of rows,
// then each band draws its segments. A line's pixels are chosen from the
// segment alone (one per column or row along its longer direction), so the
// image does not depend on the number of threads.
#include <algorithm>
#include <cmath>

#include "platform/render3d/internal.h"

namespace r3d {

namespace {

constexpr int kBandRows = 16;
constexpr size_t kEdgeJob = 16384;
constexpr size_t kParallelEdges = 4096;
// Depth bias in pixels: a surface tilted steeply away from the eye changes
// depth by several pixel widths per pixel, and a line's pixel centre sits up
// to half a pixel off the line.
constexpr double kBiasPixels = 4.0;

struct Seg {
  float x0, y0, q0, x1, y1, q1;  // screen pixels (y down); depth keys, larger nearer, bias applied
};

struct EdgeClump {
  const Clump* clump;
  Matrix modelView;
};

struct EdgeJob {
  int clump;
  size_t first, last;
  std::vector<Seg> segs;
  std::vector<std::vector<uint32_t>> bins;  // per band, indexes into segs
};

struct EdgeFrame {
  int W, H, stride, bands;
  bool perspective;
  double ww, wh, ox, oy, nearZ, farZ, qScale, qAdd;
  std::vector<EdgeClump> clumps;
  std::vector<EdgeJob> jobs;
};

EdgeFrame edgeFrame;  // buffers kept from one frame to the next

struct P3 {
  double x, y, z;
};

void Collect(EdgeFrame& f, Clump* c, const Matrix& parentWorld, const Matrix& view) {
  Matrix world;
  MatrixMultiply(&world, &c->transform, &parentWorld);
  EnsureClumpEdges(c);
  if (!c->edges.empty()) {
    EdgeClump e;
    e.clump = c;
    MatrixMultiply(&e.modelView, &world, &view);
    f.clumps.push_back(e);
  }
  for (Clump* child : c->children) Collect(f, child, world, view);
}

P3 ToCamera(const Matrix& m, Vec3 p) {
  return P3{double(p.x) * m.m[0][0] + double(p.y) * m.m[1][0] + double(p.z) * m.m[2][0] + m.m[3][0],
            double(p.x) * m.m[0][1] + double(p.y) * m.m[1][1] + double(p.z) * m.m[2][1] + m.m[3][1],
            double(p.x) * m.m[0][2] + double(p.y) * m.m[1][2] + double(p.z) * m.m[2][2] + m.m[3][2]};
}

// Screen position and biased depth key of a camera-space point between the
// near and far planes.
void ToScreen(const EdgeFrame& f, const P3& p, double* sx, double* sy, double* q) {
  double u = p.x, v = p.y;
  if (f.perspective) {
    u /= p.z;
    v /= p.z;
    *q = f.qScale / p.z;
  } else {
    *q = -p.z + f.qAdd;
  }
  *sx = ((u + f.ox) / f.ww + 1.0) * 0.5 * f.W;
  *sy = (1.0 - (v + f.oy) / f.wh) * 0.5 * f.H;
}

// Cuts the segment a-b to the near and far planes; false if nothing is left.
bool ClipDepth(const EdgeFrame& f, P3* a, P3* b) {
  const double planes[2] = {f.nearZ, f.farZ};
  for (int k = 0; k < 2; ++k) {
    const double s = k == 0 ? 1.0 : -1.0;  // inside: s * (z - plane) >= 0
    const double da = s * (a->z - planes[k]), db = s * (b->z - planes[k]);
    if (da < 0 && db < 0) return false;
    if (da < 0 || db < 0) {
      const double t = da / (da - db);
      P3 cut{a->x + (b->x - a->x) * t, a->y + (b->y - a->y) * t, planes[k]};
      if (da < 0)
        *a = cut;
      else
        *b = cut;
    }
  }
  return true;
}

// Cuts the screen segment to the viewport, [0, W] x [0, H] (Liang-Barsky);
// false if nothing is left.
bool ClipScreen(const EdgeFrame& f, double s[6]) {
  double t0 = 0, t1 = 1;
  const double dx = s[3] - s[0], dy = s[4] - s[1];
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {s[0], f.W - s[0], s[1], f.H - s[1]};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double r = q[i] / p[i];
    if (p[i] < 0)
      t0 = std::max(t0, r);
    else
      t1 = std::min(t1, r);
    if (t0 > t1) return false;
  }
  double out[6];
  for (int i = 0; i < 3; ++i) {
    out[i] = s[i] + (s[i + 3] - s[i]) * t0;
    out[i + 3] = s[i] + (s[i + 3] - s[i]) * t1;
  }
  std::copy(out, out + 6, s);
  return true;
}

void RunEdgeJob(EdgeFrame& f, EdgeJob& job) {
  job.segs.clear();
  job.bins.resize(size_t(f.bands));
  for (auto& b : job.bins) b.clear();
  const EdgeClump& ec = f.clumps[size_t(job.clump)];
  const Clump* c = ec.clump;
  for (size_t i = job.first; i < job.last; ++i) {
    const EdgeRef& e = c->edges[i];
    const Polygon& p = c->polygons[e.polygon];
    if (!(p.opacity >= 1.0f)) continue;  // its level is off or see-through
    const uint32_t* ix = c->indices.data() + p.first;
    P3 a = ToCamera(ec.modelView, c->vertices[ix[e.corner]]);
    P3 b = ToCamera(ec.modelView, c->vertices[ix[e.corner + 1 == p.count ? 0 : e.corner + 1]]);
    if (!ClipDepth(f, &a, &b)) continue;
    double s[6];
    ToScreen(f, a, &s[0], &s[1], &s[2]);
    ToScreen(f, b, &s[3], &s[4], &s[5]);
    if (!ClipScreen(f, s)) continue;
    const int r0 = std::clamp(int(std::floor(std::min(s[1], s[4]))), 0, f.H - 1);
    const int r1 = std::clamp(int(std::floor(std::max(s[1], s[4]))), 0, f.H - 1);
    const uint32_t index = uint32_t(job.segs.size());
    job.segs.push_back(Seg{float(s[0]), float(s[1]), float(s[2]), float(s[3]), float(s[4]), float(s[5])});
    for (int band = r0 / kBandRows; band <= r1 / kBandRows; ++band) job.bins[size_t(band)].push_back(index);
  }
}

// Draws the pixels of s in rows [y0, y1]: one pixel per column (a line
// more wide than tall) or per row, the pixel whose column or row centre the
// line crosses, where its depth key is at least the surface's.
void DrawSeg(const EdgeFrame& f, uint32_t* pixels, const float* depth, const Seg& s, int y0, int y1) {
  const float dx = s.x1 - s.x0, dy = s.y1 - s.y0, dq = s.q1 - s.q0;
  auto plot = [&](int x, int y, float t) {
    if (x < 0 || x >= f.W || y < y0 || y > y1) return;
    const size_t i = size_t(y) * size_t(f.stride) + size_t(x);
    if (s.q0 + dq * t >= depth[i]) pixels[i] = kEdgeColour;
  };
  if (std::fabs(dx) >= std::fabs(dy)) {
    if (dx == 0) return;  // no length on the screen
    // The columns whose line point lies in these rows (one column spare
    // each way; plot checks the row exactly).
    float xa = std::min(s.x0, s.x1), xb = std::max(s.x0, s.x1);
    if (dy != 0) {
      const float ta = (float(y0) - s.y0) / dy, tb = (float(y1 + 1) - s.y0) / dy;
      const float xl = s.x0 + dx * std::min(ta, tb), xr = s.x0 + dx * std::max(ta, tb);
      xa = std::max(xa, std::min(xl, xr) - 1.0f);
      xb = std::min(xb, std::max(xl, xr) + 1.0f);
    }
    const int c0 = std::max(int(std::ceil(xa - 0.5f)), 0), c1 = std::min(int(std::floor(xb - 0.5f)), f.W - 1);
    for (int x = c0; x <= c1; ++x) {
      const float t = (float(x) + 0.5f - s.x0) / dx;
      plot(x, int(std::floor(s.y0 + dy * t)), t);
    }
  } else {
    const int r0 = std::max(int(std::ceil(std::min(s.y0, s.y1) - 0.5f)), y0);
    const int r1 = std::min(int(std::floor(std::max(s.y0, s.y1) - 0.5f)), y1);
    for (int y = r0; y <= r1; ++y) {
      const float t = (float(y) + 0.5f - s.y0) / dy;
      plot(int(std::floor(s.x0 + dx * t)), y, t);
    }
  }
}

}  // namespace

void DrawSceneEdges(Scene* scene, Camera* cam, const Matrix& view) {
  EdgeFrame& f = edgeFrame;
  f.W = cam->vpW;
  f.H = cam->vpH;
  f.stride = cam->image.width;
  f.bands = (f.H + kBandRows - 1) / kBandRows;
  f.perspective = cam->projection == PROJECTION_PERSPECTIVE;
  f.ww = cam->windowW;
  f.wh = cam->windowH;
  f.ox = cam->offsetX;
  f.oy = cam->offsetY;
  f.nearZ = cam->nearClip;
  f.farZ = cam->farClip;
  if (f.W < 1 || f.H < 1) return;
  // A pixel's size in view-plane units (at distance 1 in perspective).
  const double pixel = std::max(2.0 * f.ww / f.W, 2.0 * f.wh / f.H);
  f.qScale = f.perspective ? 1.0 / (1.0 - std::min(kBiasPixels * pixel, 0.05)) : 1.0;
  f.qAdd = f.perspective ? 0.0 : kBiasPixels * pixel;
  f.clumps.clear();
  for (Clump* c : scene->clumps) Collect(f, c, kIdentity, view);
  size_t jobCount = 0, edges = 0;
  for (const EdgeClump& ec : f.clumps) {
    jobCount += (ec.clump->edges.size() + kEdgeJob - 1) / kEdgeJob;
    edges += ec.clump->edges.size();
  }
  if (jobCount == 0) return;
  if (f.jobs.size() < jobCount) f.jobs.resize(jobCount);
  size_t j = 0;
  for (size_t i = 0; i < f.clumps.size(); ++i)
    for (size_t a = 0; a < f.clumps[i].clump->edges.size(); a += kEdgeJob, ++j) {
      f.jobs[j].clump = int(i);
      f.jobs[j].first = a;
      f.jobs[j].last = std::min(a + kEdgeJob, f.clumps[i].clump->edges.size());
    }
  const int threads = edges >= kParallelEdges ? RenderThreads() : 1;
  RunRenderJobs(threads, int(jobCount), [&](int k) { RunEdgeJob(f, f.jobs[size_t(k)]); });
  uint32_t* pixels = cam->image.pixels.data();
  const float* depth = cam->depth.data();
  RunRenderJobs(threads, f.bands, [&](int band) {
    const int y0 = band * kBandRows, y1 = std::min(y0 + kBandRows, f.H) - 1;
    for (size_t k = 0; k < jobCount; ++k) {
      const EdgeJob& job = f.jobs[k];
      if (size_t(band) >= job.bins.size()) continue;  // a job skipped by an abandoned frame
      for (uint32_t idx : job.bins[size_t(band)]) DrawSeg(f, pixels, depth, job.segs[idx], y0, y1);
    }
  });
}

}  // namespace r3d
