// Triangulation of one polygon outline in its own plane, in O(n log n): the
// outline is split into pieces monotone in y by a sweep line, and each piece
// is cut into triangles in one pass. Used when polygons are added or read,
// so that a polygon of any shape is drawn with no pixel outside it and no
// pixel twice, and its cost grows with its corners, not their square.
#pragma once

#include <cstdint>

namespace r3d {

struct Point2 {
  double x, y;
};

// Writes n - 2 triangles (three corner numbers 0 .. n - 1 each) to out, for
// the outline pts[0 .. n) given counter-clockwise (n >= 3). Collinear and
// repeated corners are allowed; triangles that would have no area are
// written as (0, 0, 0), so a polygon whose corners all lie on a line gets
// only those. For a simple outline (touching itself at most in shared
// corners) the triangles cover exactly its area. A self-crossing outline
// gets n - 2 triangles over its corners that cover part of it; the work
// stays O(n log n) whatever the shape.
// Failure: throws std::bad_alloc when memory runs out (out is then partly
// written); callers inside the library catch it.
void TriangulateOutline(const Point2* pts, uint32_t n, uint32_t* out);

}  // namespace r3d
