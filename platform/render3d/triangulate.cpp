// Polygon triangulation by monotone pieces (see triangulate.h).
//
// 1. Corners that add no area (a repeat of the corner before, or on the
//    line through their neighbours) are dropped; the triangles the outline
//    still needs are written as (0, 0, 0).
// 2. A convex outline (every turn to the left, one topmost corner) is cut
//    as a fan.
// 3. Otherwise a sweep from the top down, with the edges the sweep line
//    crosses kept in a balanced tree and a helper corner per edge, adds a
//    diagonal at every split and merge corner, so that every piece is
//    monotone in y. "Above" is y first, then smaller x, then the corner's
//    number, so horizontal edges and repeated points have one order.
// 4. The pieces are the faces of the outline with its diagonals, walked by
//    turning at each corner to the next edge clockwise; each is cut by the
//    usual stack walk down its two chains.
// Every step is O(n log n) or better; no step loops on bad input: a
// self-crossing outline only gets a poorer set of triangles.
#include "platform/render3d/triangulate.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <set>
#include <vector>

namespace r3d {

namespace {

double Orient(const Point2& a, const Point2& b, const Point2& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

struct Sweep {
  std::vector<Point2> q;       // kept corners in outline order
  std::vector<uint32_t> id;    // their corner numbers in the caller's outline
  std::vector<uint32_t> rank;  // place in the sweep order (0 = topmost)
  uint32_t m = 0;

  uint32_t Next(uint32_t k) const { return k + 1 == m ? 0 : k + 1; }
  uint32_t Prev(uint32_t k) const { return k == 0 ? m - 1 : k - 1; }
  // The edge k runs from corner k to corner k + 1; its upper and lower ends.
  uint32_t Upper(uint32_t e) const { return rank[e] < rank[Next(e)] ? e : Next(e); }
  uint32_t Lower(uint32_t e) const { return rank[e] < rank[Next(e)] ? Next(e) : e; }
  // > 0 when point p lies east of edge e (left of it walked downward).
  double Side(uint32_t e, const Point2& p) const { return Orient(q[Upper(e)], q[Lower(e)], p); }
};

// Order of the edges the sweep line crosses, west to east. Two such edges
// do not cross in a simple outline, so comparing one against the upper end
// of the other (the lower end where they share it) gives their order.
struct EdgeOrder {
  using is_transparent = void;
  const Sweep* s;
  struct PointKey {
    Point2 p;
  };
  bool operator()(uint32_t a, uint32_t b) const {
    if (a == b) return false;
    uint32_t au = s->Upper(a), bu = s->Upper(b);
    if (s->rank[bu] > s->rank[au]) {
      double o = s->Side(a, s->q[bu]);
      if (o == 0) o = s->Side(a, s->q[s->Lower(b)]);
      if (o != 0) return o > 0;
    } else {
      double o = s->Side(b, s->q[au]);
      if (o == 0) o = s->Side(b, s->q[s->Lower(a)]);
      if (o != 0) return o < 0;
    }
    return a < b;
  }
  // An edge is before a point when the point lies east of it.
  bool operator()(uint32_t e, const PointKey& k) const { return s->Side(e, k.p) > 0; }
  bool operator()(const PointKey& k, uint32_t e) const { return !(s->Side(e, k.p) > 0); }
};

enum class Kind { Start, Split, End, Merge, RegularDown, RegularUp };

// Drops corners that add no area, repeatedly, around the whole outline.
void KeepAreaCorners(const Point2* pts, uint32_t n, Sweep* s) {
  std::vector<uint32_t> keep;
  keep.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    while (keep.size() >= 2 && Orient(pts[keep[keep.size() - 2]], pts[keep.back()], pts[i]) == 0)
      keep.pop_back();
    keep.push_back(i);
  }
  // Around the join between the last corner and the first.
  size_t head = 0;
  for (bool changed = true; changed && keep.size() - head >= 3;) {
    changed = false;
    size_t sz = keep.size();
    if (Orient(pts[keep[sz - 2]], pts[keep[sz - 1]], pts[keep[head]]) == 0) {
      keep.pop_back();
      changed = true;
    } else if (Orient(pts[keep[sz - 1]], pts[keep[head]], pts[keep[head + 1]]) == 0) {
      ++head;
      changed = true;
    }
  }
  if (keep.size() - head < 3) return;
  for (size_t i = head; i < keep.size(); ++i) {
    s->id.push_back(keep[i]);
    s->q.push_back(pts[keep[i]]);
  }
  s->m = uint32_t(s->q.size());
}

// Writes triangles over kept corners as the caller's corner numbers,
// turning counter-clockwise like the outline.
struct Writer {
  const Sweep* s;
  uint32_t* out;
  uint32_t written = 0, capacity;
  void Tri(uint32_t a, uint32_t b, uint32_t c) {
    if (written == capacity) return;  // only a self-crossing outline gets here
    if (Orient(s->q[a], s->q[b], s->q[c]) < 0) std::swap(b, c);
    out[3 * written] = s->id[a];
    out[3 * written + 1] = s->id[b];
    out[3 * written + 2] = s->id[c];
    ++written;
  }
};

// Cuts one face (corners in counter-clockwise order, monotone in y for a
// simple outline) into triangles.
void CutMonotone(const Sweep& s, const std::vector<uint32_t>& face, Writer* w, std::vector<uint32_t>* sorted,
                 std::vector<uint8_t>* onLeft, std::vector<uint32_t>* stack) {
  const size_t f = face.size();
  if (f < 3) return;
  size_t top = 0, bottom = 0;
  for (size_t i = 1; i < f; ++i) {
    if (s.rank[face[i]] < s.rank[face[top]]) top = i;
    if (s.rank[face[i]] > s.rank[face[bottom]]) bottom = i;
  }
  // From the top forward to the bottom is the left chain; the rest the right.
  for (size_t i = top; i != bottom; i = (i + 1) % f) (*onLeft)[face[i]] = 1;
  for (size_t i = bottom; i != top; i = (i + 1) % f) (*onLeft)[face[i]] = 0;
  sorted->assign(face.begin(), face.end());
  std::sort(sorted->begin(), sorted->end(), [&](uint32_t a, uint32_t b) { return s.rank[a] < s.rank[b]; });
  const std::vector<uint32_t>& u = *sorted;
  std::vector<uint32_t>& st = *stack;
  st.clear();
  st.push_back(u[0]);
  st.push_back(u[1]);
  auto convex = [&](uint32_t t, uint32_t last, uint32_t v) {
    // Walked in face order: down the left chain, up the right chain.
    return (*onLeft)[v] ? Orient(s.q[t], s.q[last], s.q[v]) > 0 : Orient(s.q[v], s.q[last], s.q[t]) > 0;
  };
  for (size_t j = 2; j + 1 < f; ++j) {
    uint32_t v = u[j];
    if ((*onLeft)[v] != (*onLeft)[st.back()]) {
      for (size_t i = 0; i + 1 < st.size(); ++i) w->Tri(v, st[i], st[i + 1]);
      st.clear();
      st.push_back(u[j - 1]);
      st.push_back(v);
    } else {
      uint32_t last = st.back();
      st.pop_back();
      while (!st.empty() && convex(st.back(), last, v)) {
        w->Tri(v, last, st.back());
        last = st.back();
        st.pop_back();
      }
      st.push_back(last);
      st.push_back(v);
    }
  }
  uint32_t v = u[f - 1];
  for (size_t i = 0; i + 1 < st.size(); ++i) w->Tri(v, st[i], st[i + 1]);
}

void Partition(Sweep& s, Writer* w) {
  const uint32_t m = s.m;
  // Neighbours never share a corner's point (repeats are gone), so a
  // corner's kind needs no tie-break.
  auto above = [&](uint32_t a, uint32_t b) {
    const Point2 &pa = s.q[a], &pb = s.q[b];
    return pa.y != pb.y ? pa.y > pb.y : pa.x < pb.x;
  };
  auto kind = [&](uint32_t k) {
    uint32_t p = s.Prev(k), n = s.Next(k);
    bool pBelow = above(k, p), nBelow = above(k, n);
    bool left = Orient(s.q[p], s.q[k], s.q[n]) > 0;
    if (pBelow && nBelow) return left ? Kind::Start : Kind::Split;
    if (!pBelow && !nBelow) return left ? Kind::End : Kind::Merge;
    return pBelow ? Kind::RegularUp : Kind::RegularDown;
  };
  std::vector<Kind> kinds(m);
  for (uint32_t k = 0; k < m; ++k) kinds[k] = kind(k);
  // Corners on one point (an outline touching itself) are taken with the
  // edges that end there first, then those passing, then those starting.
  auto phase = [&](uint32_t k) {
    Kind c = kinds[k];
    return c == Kind::End || c == Kind::Merge ? 0 : c == Kind::Start || c == Kind::Split ? 2 : 1;
  };
  std::vector<uint32_t> order(m);
  for (uint32_t k = 0; k < m; ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const Point2 &pa = s.q[a], &pb = s.q[b];
    if (pa.y != pb.y) return pa.y > pb.y;
    if (pa.x != pb.x) return pa.x < pb.x;
    if (phase(a) != phase(b)) return phase(a) < phase(b);
    return a < b;
  });
  s.rank.resize(m);
  for (uint32_t r = 0; r < m; ++r) s.rank[order[r]] = r;

  // Convex: one start corner and no split, merge or right turn.
  bool convex = true;
  int starts = 0;
  for (uint32_t k = 0; k < m && convex; ++k) {
    if (kinds[k] == Kind::Start) ++starts;
    if (kinds[k] == Kind::Split || kinds[k] == Kind::Merge ||
        Orient(s.q[s.Prev(k)], s.q[k], s.q[s.Next(k)]) < 0)
      convex = false;
  }
  if (convex && starts == 1) {
    for (uint32_t k = 1; k + 1 < m; ++k) w->Tri(0, k, k + 1);
    return;
  }

  // The sweep: diagonals as corner pairs.
  std::vector<std::pair<uint32_t, uint32_t>> diagonals;
  EdgeOrder cmp{&s};
  std::set<uint32_t, EdgeOrder> status(cmp);
  std::vector<std::set<uint32_t, EdgeOrder>::iterator> where(m, status.end());
  std::vector<uint32_t> helper(m, 0);
  auto insert = [&](uint32_t e, uint32_t h) {
    where[e] = status.insert(e).first;
    helper[e] = h;
  };
  auto remove = [&](uint32_t e, uint32_t v) {
    if (where[e] == status.end()) return;  // never inserted: bad input
    if (kinds[helper[e]] == Kind::Merge) diagonals.push_back({v, helper[e]});
    status.erase(where[e]);
    where[e] = status.end();
  };
  // The edge directly west of corner v, or none.
  auto leftOf = [&](uint32_t v) -> uint32_t* {
    auto it = status.lower_bound(EdgeOrder::PointKey{s.q[v]});
    if (it == status.begin()) return nullptr;
    --it;
    return &helper[*it];
  };
  for (uint32_t r = 0; r < m; ++r) {
    uint32_t v = order[r], pe = s.Prev(v);
    switch (kinds[v]) {
      case Kind::Start: insert(v, v); break;
      case Kind::End: remove(pe, v); break;
      case Kind::Split:
        if (uint32_t* h = leftOf(v)) {
          diagonals.push_back({v, *h});
          *h = v;
        }
        insert(v, v);
        break;
      case Kind::Merge:
        remove(pe, v);
        if (uint32_t* h = leftOf(v)) {
          if (kinds[*h] == Kind::Merge) diagonals.push_back({v, *h});
          *h = v;
        }
        break;
      case Kind::RegularDown:  // the inside is east of v
        remove(pe, v);
        insert(v, v);
        break;
      case Kind::RegularUp:  // the inside is west of v
        if (uint32_t* h = leftOf(v)) {
          if (kinds[*h] == Kind::Merge) diagonals.push_back({v, *h});
          *h = v;
        }
        break;
    }
  }

  // Half-edges: 2k is the outline edge k -> k + 1 (inside on its left),
  // 2k + 1 its reverse (outside); then two per diagonal.
  const size_t hcount = 2 * size_t(m) + 2 * diagonals.size();
  std::vector<uint32_t> from(hcount), to(hcount);
  for (uint32_t k = 0; k < m; ++k) {
    from[2 * k] = k, to[2 * k] = s.Next(k);
    from[2 * k + 1] = s.Next(k), to[2 * k + 1] = k;
  }
  for (size_t d = 0; d < diagonals.size(); ++d) {
    size_t h = 2 * size_t(m) + 2 * d;
    from[h] = diagonals[d].first, to[h] = diagonals[d].second;
    from[h + 1] = diagonals[d].second, to[h + 1] = diagonals[d].first;
  }
  auto twin = [](size_t h) { return h ^ 1; };
  // Outgoing half-edges of each corner, counter-clockwise by direction.
  std::vector<uint32_t> firstOut(m + 1, 0), outs(hcount), slot(hcount);
  for (size_t h = 0; h < hcount; ++h) ++firstOut[from[h] + 1];
  for (uint32_t k = 0; k < m; ++k) firstOut[k + 1] += firstOut[k];
  {
    std::vector<uint32_t> fill(firstOut.begin(), firstOut.end() - 1);
    for (size_t h = 0; h < hcount; ++h) outs[fill[from[h]]++] = uint32_t(h);
  }
  std::vector<double> angle(hcount);
  auto direction = [&](uint32_t a, uint32_t b) {
    return std::atan2(s.q[b].y - s.q[a].y, s.q[b].x - s.q[a].x);
  };
  for (size_t h = 0; h < hcount; ++h) {
    uint32_t a = from[h], b = to[h];
    if (s.q[a].x != s.q[b].x || s.q[a].y != s.q[b].y) {
      angle[h] = direction(a, b);
    } else {
      // A diagonal between two corners on one point leaves along the
      // middle of its corner's inside angle.
      double toNext = direction(a, s.Next(a)), wedge = direction(a, s.Prev(a)) - toNext;
      if (wedge <= 0) wedge += 2 * M_PI;
      angle[h] = toNext + wedge / 2;
      if (angle[h] > M_PI) angle[h] -= 2 * M_PI;
    }
  }
  for (uint32_t k = 0; k < m; ++k) {
    auto b = outs.begin() + firstOut[k], e = outs.begin() + firstOut[k + 1];
    if (e - b > 2)
      std::sort(b, e, [&](uint32_t x, uint32_t y) {
        return angle[x] != angle[y] ? angle[x] < angle[y] : to[x] < to[y];
      });
    for (auto it = b; it != e; ++it) slot[*it] = uint32_t(it - outs.begin());
  }
  // Turning at corner v after arriving along h: the outgoing edge next
  // clockwise from h's reverse keeps the face on the left.
  auto next = [&](size_t h) -> size_t {
    size_t t = twin(h);
    uint32_t v = from[t], b = firstOut[v], e = firstOut[v + 1];
    uint32_t i = slot[t];
    return outs[i == b ? e - 1 : i - 1];
  };

  std::vector<uint8_t> seen(hcount, 0), onLeft(m, 0);
  std::vector<uint32_t> face, sorted, stack;
  for (size_t h0 = 0; h0 < hcount; ++h0) {
    if (seen[h0] || (h0 < 2 * size_t(m) && (h0 & 1))) continue;
    face.clear();
    bool inside = true;
    size_t h = h0;
    for (size_t steps = 0; steps <= hcount && !seen[h]; ++steps) {
      seen[h] = 1;
      if (h < 2 * size_t(m) && (h & 1)) inside = false;  // walked onto the outside
      face.push_back(from[h]);
      h = next(h);
    }
    if (inside && h == h0) CutMonotone(s, face, w, &sorted, &onLeft, &stack);
  }
}

}  // namespace

void TriangulateOutline(const Point2* pts, uint32_t n, uint32_t* out) {
  assert(n >= 3);
  Sweep s;
  KeepAreaCorners(pts, n, &s);
  Writer w{&s, out, 0, n - 2};
  if (s.m >= 3) Partition(s, &w);
  for (uint32_t t = w.written; t < n - 2; ++t) out[3 * t] = out[3 * t + 1] = out[3 * t + 2] = 0;
}

}  // namespace r3d
