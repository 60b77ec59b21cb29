#pragma once
// Geometries of the planar platform and its DE-9IM predicates. A Shape
// belongs to the thread that made it: build, test and drop it there.
#include <span>
#include <vector>

#include "base/geo/planar.h"
#include "base/result.h"

namespace base::geo {

class Shape {
 public:
  enum class Multi { Points, Lines, Polygons, Collection };

  Shape(Shape&& o) noexcept : g_(o.g_) { o.g_ = nullptr; }
  Shape& operator=(Shape&& o) noexcept;
  Shape(const Shape&) = delete;
  Shape& operator=(const Shape&) = delete;
  ~Shape();

  // Each builder fails on a non-finite coordinate or a shape the platform
  // refuses (a ring that is not closed, a line string of one coordinate).
  static Result<Shape> point(Coord c);
  static Result<Shape> line(std::span<const Coord> pts);
  static Result<Shape> ring(std::span<const Coord> pts);
  static Result<Shape> polygon(Shape exterior, std::vector<Shape> holes);
  // Points, Lines and Polygons take members of that one kind.
  static Result<Shape> multi(Multi kind, std::vector<Shape> members);

  template <class P>
  static Result<Shape> line(std::span<const P> pts) {
    return line(std::span<const Coord>(coords(pts)));
  }
  template <class P>
  static Result<Shape> ring(std::span<const P> pts) {
    return ring(std::span<const Coord>(coords(pts)));
  }

  // The point set of all members as one valid geometry, so that overlapping
  // members of a collection can be tested as a whole.
  Result<Shape> unary_union() const;

  // DE-9IM predicates: a contains b (interiors meet, nothing of b outside a),
  // a covers b (nothing of b outside a, b not empty), a intersects b.
  friend Result<bool> contains(const Shape& a, const Shape& b);
  friend Result<bool> covers(const Shape& a, const Shape& b);
  friend Result<bool> intersects(const Shape& a, const Shape& b);

 private:
  explicit Shape(void* g) : g_(g) {}
  template <class P>
  static std::vector<Coord> coords(std::span<const P> pts) {
    std::vector<Coord> out;
    out.reserve(pts.size());
    for (const auto& p : pts) out.push_back(coord(p));
    return out;
  }
  void* g_;  // GEOSGeometry, kept opaque here
};

Result<bool> contains(const Shape& a, const Shape& b);
Result<bool> covers(const Shape& a, const Shape& b);
Result<bool> intersects(const Shape& a, const Shape& b);

}  // namespace base::geo
