// Outlines for the triangulation tests and benchmark (see outline_shapes.h).
#include "tests/platform/render3d/outline_shapes.h"

#include <cmath>
#include <random>

Outline Comb(int teeth, double cell, double height, double base) {
  // Tooth i spans x in [2i, 2i + 1] cells; the outline runs along the
  // bottom, then up and down every tooth from the right, and closes down
  // the first tooth's left side.
  Outline o;
  o.push_back({0, 0});
  o.push_back({(2 * teeth - 1) * cell, 0});
  for (int i = teeth - 1; i >= 0; --i) {
    o.push_back({(2 * i + 1) * cell, base + height});
    o.push_back({2 * i * cell, base + height});
    if (i > 0) {
      o.push_back({2 * i * cell, base});
      o.push_back({(2 * i - 1) * cell, base});
    }
  }
  return o;
}

Outline Spiral(int corners, double turns, double inner, double pitch) {
  Outline outer, in;
  int k = corners / 2;
  for (int i = 0; i < k; ++i) {
    double t = turns * double(i) / (k - 1);
    double a = 2 * M_PI * t, r = inner + pitch * t;
    outer.push_back({(r + pitch / 4) * std::cos(a), (r + pitch / 4) * std::sin(a)});
    in.push_back({(r - pitch / 4) * std::cos(a), (r - pitch / 4) * std::sin(a)});
  }
  // Out along the outer side (counter-clockwise), back along the inner one.
  Outline o = outer;
  for (int i = k - 1; i >= 0; --i) o.push_back(in[size_t(i)]);
  return o;
}

Outline RandomStar(int corners, double rMin, double rMax, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> r(rMin, rMax);
  Outline o;
  for (int i = 0; i < corners; ++i) {
    double a = 2 * M_PI * i / corners, rad = r(rng);
    o.push_back({rad * std::cos(a), rad * std::sin(a)});
  }
  return o;
}

Outline Degenerate(const Outline& shape, int corners) {
  // The extra corners are shared out over the edges; on each edge they
  // alternate between a repeat of the corner before and a point further
  // along the edge.
  const size_t n = shape.size();
  const size_t extra = corners > int(n) ? size_t(corners) - n : 0;
  Outline o;
  for (size_t i = 0; i < n; ++i) {
    const Corner& a = shape[i];
    const Corner& b = shape[(i + 1) % n];
    size_t e = extra / n + (i < extra % n ? 1 : 0);
    o.push_back(a);
    for (size_t j = 0; j < e; ++j) {
      if (j % 2 == 0) {
        o.push_back(o.back());
      } else {
        double t = double(j + 1) / double(e + 1);
        o.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
      }
    }
  }
  return o;
}

Outline Folded(int corners, double side) {
  Outline o;
  o.push_back({0, side});
  o.push_back({0, 0});
  for (int i = 0; int(o.size()) + 1 < corners; ++i) o.push_back({i % 2 ? 0 : side, 0});
  if (o.back().x != side) o.push_back({side, 0});
  o.push_back({side, side});
  return o;
}

Outline Placed(const Outline& shape, double k, double dx, double dy) {
  Outline o;
  for (const Corner& c : shape) o.push_back({c.x * k + dx, c.y * k + dy});
  return o;
}

double OutlineArea(const Outline& s) {
  double a = 0;
  for (size_t i = 0, j = s.size() - 1; i < s.size(); j = i++) a += s[j].x * s[i].y - s[i].x * s[j].y;
  return a / 2;
}

bool OutlineContains(const Outline& s, double x, double y) {
  bool in = false;
  for (size_t i = 0, j = s.size() - 1; i < s.size(); j = i++)
    if ((s[i].y > y) != (s[j].y > y) && x < (s[j].x - s[i].x) * (y - s[i].y) / (s[j].y - s[i].y) + s[i].x)
      in = !in;
  return in;
}
