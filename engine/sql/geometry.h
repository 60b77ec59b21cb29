#pragma once
// Planar geometries: points, lines, polygons, their multi forms and collections.
#include "engine/sql/value_core.h"

namespace engine::sql {

// The coordinate pair; a point geometry is one of these.
struct Point {
  double x = 0;
  double y = 0;
  DESCRIBE_AS(Point, "Coord", FIELD(x), FIELD(y))
};
struct Line {
  std::vector<Point> points;
  DESCRIBE_TUPLE(Line, FIELD(points))
};
struct Polygon {
  Line exterior;
  std::vector<Line> interiors;
  DESCRIBE(Polygon, FIELD(exterior), FIELD(interiors))
};
struct MultiPoint {
  std::vector<Point> points;
  DESCRIBE_TUPLE(MultiPoint, FIELD(points))
};
struct MultiLine {
  std::vector<Line> lines;
  DESCRIBE_TUPLE(MultiLine, FIELD(lines))
};
struct MultiPolygon {
  std::vector<Polygon> polygons;
  DESCRIBE_TUPLE(MultiPolygon, FIELD(polygons))
};
struct Collection {
  std::vector<Geometry> geometries;
  DESCRIBE_TUPLE(Collection, FIELD(geometries))
};

struct Geometry {
  using Variant = std::variant<Point, Line, Polygon, MultiPoint, MultiLine, MultiPolygon, Collection>;
  Variant v;

  Geometry() = default;
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, Geometry>)
  Geometry(T&& alt) : v(std::forward<T>(alt)) {}
  // Collections nest without bound: copying and destroying them must not
  // recurse on one stack.
  Geometry(const Geometry& o);
  Geometry(Geometry&&) noexcept;
  Geometry& operator=(const Geometry& o);
  Geometry& operator=(Geometry&&) noexcept;
  ~Geometry();

  // Coordinates compare by their total order, so a NaN coordinate equals
  // itself and equality stays reflexive.
  bool eq(const Geometry& o) const;
  friend bool operator==(const Geometry& a, const Geometry& b) { return a.eq(b); }
  std::partial_ordering partial_cmp(const Geometry& o) const;
  void hash(base::hash::Sink& s) const;
  // "Point", "LineString", ..., "GeometryCollection".
  std::string_view type_name() const;
  // Two numbers as a coordinate pair, for the geometry readers.
  static std::optional<Point> point_from_array(const Value& v);
  // Readers of nested number arrays: nothing when the shape is wrong. The
  // polygon reader closes its rings.
  static std::optional<Line> array_to_line(const Value& v);
  static std::optional<Polygon> array_to_polygon(const Value& v);
  static std::optional<MultiPoint> array_to_multipoint(const Value& v);
  static std::optional<MultiLine> array_to_multiline(const Value& v);
  static std::optional<MultiPolygon> array_to_multipolygon(const Value& v);
  // Nested arrays of floats; a collection's members lose their variants.
  Value as_coordinates() const;
  // {"type": type_name(), "coordinates" (or "geometries"): as_coordinates()}.
  Object as_object() const;
  // DE-9IM relations of the point sets; never fail.
  bool contains(const Geometry& b) const;
  bool intersects(const Geometry& b) const;
  // Each variant around its primitive: Point(Point(Coord { x: 1.0, y: 2.0 })),
  // Line(LineString([...])), Collection([...]).
  void debug(base::DebugOut& o) const;

  DESCRIBE_VARIANTS(Geometry, v, ALTERNATIVE(Point, 0), ALTERNATIVE(Line, 1), ALTERNATIVE(Polygon, 2),
                    ALTERNATIVE(MultiPoint, 3), ALTERNATIVE(MultiLine, 4), ALTERNATIVE(MultiPolygon, 5),
                    ALTERNATIVE(Collection, 6))
};

}  // namespace engine::sql

#include "engine/sql/value.h"
