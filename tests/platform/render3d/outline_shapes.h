// Polygon outlines that are hard to triangulate, made in code for the
// triangulation tests and the drawing benchmark: combs, spirals, random
// star shapes, and the same with repeated and collinear corners. Every
// outline is counter-clockwise in (x, y).
#pragma once

#include <cstdint>
#include <vector>

struct Corner {
  double x, y;
};
using Outline = std::vector<Corner>;

// A comb of `teeth` teeth pointing up (+y), each `cell` wide with gaps as
// wide, `height` high over a base bar `base` high; 4 * teeth corners.
Outline Comb(int teeth, double cell, double height, double base);
// A spiral band of `turns` turns, `corners` corners in all (even), from
// radius `inner` growing by `pitch` a turn, the band half the pitch wide.
Outline Spiral(int corners, double turns, double inner, double pitch);
// A star-shaped outline around the origin: `corners` corners at random
// radii between rMin and rMax (fixed seed), evenly spaced in angle.
Outline RandomStar(int corners, double rMin, double rMax, uint32_t seed);
// A square of side `side` whose bottom edge is run back and forth until the
// outline has `corners` corners (at least 4): the folds add no area, but a
// fan from the first corner covers half the square once per fold.
Outline Folded(int corners, double side);
// The outline with every corner repeated and a collinear corner inserted
// halfway along every edge, until it has `corners` corners (at least
// shape.size()); the area and the shape are unchanged.
Outline Degenerate(const Outline& shape, int corners);
// The outline moved by (dx, dy) and scaled by k about the origin first.
Outline Placed(const Outline& shape, double k, double dx, double dy);
// Signed area (positive for counter-clockwise).
double OutlineArea(const Outline& shape);
// Even-odd test of a point.
bool OutlineContains(const Outline& shape, double x, double y);
