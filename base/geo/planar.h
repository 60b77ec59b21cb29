#pragma once
// Planar predicates on points, segments, rings and line strings. They take
// any contiguous sequence of points with `x` and `y` members, so callers
// need not copy their coordinates. Coordinates compare with floating-point
// equality: 0.0 equals -0.0 and a NaN equals nothing.
#include <algorithm>
#include <cstddef>
#include <span>

namespace base::geo {

struct Coord {
  double x = 0;
  double y = 0;
};

template <class P>
Coord coord(const P& p) {
  return Coord{p.x, p.y};
}

inline bool equal(Coord a, Coord b) { return a.x == b.x && a.y == b.y; }

enum class Orientation { Clockwise, Collinear, CounterClockwise };

// Side of p relative to the directed segment a -> b, exact for every finite
// input: a floating estimate, redone in exact arithmetic when the estimate
// lies within its error bound. A NaN anywhere gives Collinear.
Orientation orient2d(Coord a, Coord b, Coord p);

// Whether p is collinear with the segment a–b and within its bounding box.
// A segment whose ends are equal holds only the point equal to them.
inline bool on_segment(Coord a, Coord b, Coord p) {
  if (equal(a, b)) return equal(a, p);
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y) && orient2d(a, b, p) == Orientation::Collinear;
}

enum class Position { Outside, Inside, Boundary };

// Position of p against a ring taken as given (no closing edge is added), by
// winding number. Empty ring: outside; one coordinate: boundary when equal.
template <class P>
Position position_in_ring(std::span<const P> ring, Coord p) {
  if (ring.empty()) return Position::Outside;
  if (ring.size() == 1) return equal(coord(ring[0]), p) ? Position::Boundary : Position::Outside;
  auto between = [](double v, double a, double b) { return std::min(a, b) <= v && v <= std::max(a, b); };
  long winding = 0;
  for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
    const Coord s = coord(ring[i]), e = coord(ring[i + 1]);
    if (s.y <= p.y && p.y <= e.y) {
      const Orientation o = orient2d(s, e, p);
      if (o == Orientation::Collinear && between(p.x, s.x, e.x)) return Position::Boundary;
      if (o == Orientation::CounterClockwise && e.y != p.y) ++winding;
    } else if (s.y > p.y && p.y >= e.y) {
      const Orientation o = orient2d(s, e, p);
      if (o == Orientation::Collinear && between(p.x, s.x, e.x)) return Position::Boundary;
      if (o == Orientation::Clockwise) --winding;
    }
  }
  return winding == 0 ? Position::Outside : Position::Inside;
}

// Whether p lies on some segment of the line string, end points included.
// Fewer than two coordinates: no segment, never.
template <class P>
bool line_touches_point(std::span<const P> line, Coord p) {
  for (std::size_t i = 0; i + 1 < line.size(); ++i)
    if (on_segment(coord(line[i]), coord(line[i + 1]), p)) return true;
  return false;
}

// Whether the line string holds p in its interior. An end point counts only
// when the line is closed (first equals last; a single coordinate is closed).
template <class P>
bool line_contains_point(std::span<const P> line, Coord p) {
  if (line.empty()) return false;
  const Coord first = coord(line.front()), last = coord(line.back());
  if (equal(p, first) || equal(p, last)) return equal(first, last);
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    const Coord s = coord(line[i]), e = coord(line[i + 1]);
    if (on_segment(s, e, p) && !equal(p, s) && !equal(p, e)) return true;
    if (i > 0 && equal(p, s)) return true;
  }
  return false;
}

}  // namespace base::geo
