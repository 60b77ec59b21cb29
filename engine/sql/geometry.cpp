/*
 * Copies, compares, orders, hashes and prints geometries by switching on the variant they hold.
 * Equality and hashing both fold the two zeros together, so equal geometries feed the same
 * coordinates to the hash. Ordering goes by variant first and then by one flat run of coordinates.
 * Collections can nest without bound, so each walk into their members goes through one of the
 * deep_ helpers, and destruction through teardown.
 */
#include <bit>
#include <cmath>

#include "base/debug_text.h"
#include "base/hash/hash.h"
#include "engine/sql/stack.h"
#include "engine/sql/teardown.h"
#include "engine/sql/value.h"

namespace engine::sql {

using base::describe::index_of;

namespace {

// −0 equals +0; a NaN equals only the same NaN.
bool coord_eq(double a, double b) {
  // The zeros have different bits, so they must be matched before the comparison below. For other
  // numbers equal bits and equal values are the same thing, and a NaN matches when its payload
  // does too.
  if (a == 0 && b == 0) return true;
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}
bool point_eq(const Point& a, const Point& b) { return coord_eq(a.x, b.x) && coord_eq(a.y, b.y); }

bool points_eq(const std::vector<Point>& a, const std::vector<Point>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!point_eq(a[i], b[i])) return false;
  return true;
}
bool polygon_eq(const Polygon& a, const Polygon& b) {
  // Rings are compared by position: the same outline started at another vertex, or the same holes
  // listed in another order, is not equal.
  if (!points_eq(a.exterior.points, b.exterior.points) || a.interiors.size() != b.interiors.size()) return false;
  for (std::size_t i = 0; i < a.interiors.size(); ++i)
    if (!points_eq(a.interiors[i].points, b.interiors[i].points)) return false;
  return true;
}

// The flat coordinate sequence that orders geometries of one variant.
void flatten(const Polygon& p, std::vector<const Point*>& out) {
  // Holes come before the exterior, so they decide the order of two polygons first. The pointers
  // refer into the geometry, which must outlive `out` unchanged.
  for (const auto& ring : p.interiors)
    for (const auto& pt : ring.points) out.push_back(&pt);
  for (const auto& pt : p.exterior.points) out.push_back(&pt);
}
void flatten(const Geometry& g, std::vector<const Point*>& out) {
  switch (g.v.index()) {
    case index_of<Geometry::Variant, Point>:
      out.push_back(&std::get<Point>(g.v));
      break;
    case index_of<Geometry::Variant, Line>:
      for (const auto& p : std::get<Line>(g.v).points) out.push_back(&p);
      break;
    case index_of<Geometry::Variant, Polygon>:
      flatten(std::get<Polygon>(g.v), out);
      break;
    case index_of<Geometry::Variant, MultiPoint>:
      for (const auto& p : std::get<MultiPoint>(g.v).points) out.push_back(&p);
      break;
    case index_of<Geometry::Variant, MultiLine>:
      for (const auto& l : std::get<MultiLine>(g.v).lines)
        for (const auto& p : l.points) out.push_back(&p);
      break;
    case index_of<Geometry::Variant, MultiPolygon>:
      for (const auto& poly : std::get<MultiPolygon>(g.v).polygons) flatten(poly, out);
      break;
    // Collections add nothing; partial_cmp deals with them before it flattens.
    default:
      break;
  }
}

std::partial_ordering point_cmp(const Point& a, const Point& b) {
  // An unordered result also counts as != 0, so a NaN in x is returned at once and y is not looked
  // at.
  auto r = a.x <=> b.x;
  return r != 0 ? r : a.y <=> b.y;
}

// Turns -0 into +0, as coord_eq holds them equal and equal values must hash alike. A NaN fails the
// test and keeps its bits.
double canonical(double c) { return c == 0 ? 0.0 : c; }

void hash_points(base::hash::Sink& s, const std::vector<Point>& pts) {
  for (const auto& p : pts) {
    s.f64_bits(canonical(p.x));
    s.f64_bits(canonical(p.y));
  }
}
void hash_polygon(base::hash::Sink& s, const Polygon& p) {
  hash_points(s, p.exterior.points);
  for (const auto& r : p.interiors) hash_points(s, r.points);
}

}  // namespace

Geometry::Geometry(const Geometry& o) : v(deep_copy([&] { return Variant(o.v); })) {}
Geometry& Geometry::operator=(const Geometry& o) {
  // Copies into a temporary and then moves it in, so a copy that throws leaves this object as it
  // was.
  if (this != &o) *this = Geometry(o);
  return *this;
}
Geometry::Geometry(Geometry&&) noexcept = default;
Geometry& Geometry::operator=(Geometry&&) noexcept = default;
Geometry::~Geometry() {
  // Only a collection can nest; the other variants hold flat vectors that the default destruction
  // handles. A moved-from collection keeps its alternative, so this also runs on an emptied one.
  if (std::holds_alternative<Collection>(v)) teardown::geometry(*this);
}

bool Geometry::eq(const Geometry& o) const {
  // Makes each std::get on `o.v` below valid.
  if (v.index() != o.v.index()) return false;
  switch (v.index()) {
    case index_of<Geometry::Variant, Point>:
      return point_eq(std::get<Point>(v), std::get<Point>(o.v));
    case index_of<Geometry::Variant, Line>:
      return points_eq(std::get<Line>(v).points, std::get<Line>(o.v).points);
    case index_of<Geometry::Variant, Polygon>:
      return polygon_eq(std::get<Polygon>(v), std::get<Polygon>(o.v));
    case index_of<Geometry::Variant, MultiPoint>:
      return points_eq(std::get<MultiPoint>(v).points, std::get<MultiPoint>(o.v).points);
    case index_of<Geometry::Variant, MultiLine>: {
      const auto &a = std::get<MultiLine>(v).lines, &b = std::get<MultiLine>(o.v).lines;
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!points_eq(a[i].points, b[i].points)) return false;
      return true;
    }
    case index_of<Geometry::Variant, MultiPolygon>: {
      const auto &a = std::get<MultiPolygon>(v).polygons, &b = std::get<MultiPolygon>(o.v).polygons;
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!polygon_eq(a[i], b[i])) return false;
      return true;
    }
    // Stands for Collection alone. A new alternative needs its own case, or std::get throws here.
    default: {
      const auto &a = std::get<Collection>(v).geometries, &b = std::get<Collection>(o.v).geometries;
      if (a.size() != b.size()) return false;
      // Members may be collections themselves, so eq comes back here once for each level of
      // nesting.
      return deep_or(false, [&] {
        for (std::size_t i = 0; i < a.size(); ++i)
          if (!a[i].eq(b[i])) return false;
        return true;
      });
    }
  }
}

std::partial_ordering Geometry::partial_cmp(const Geometry& o) const {
  // The order of the alternatives in Variant is the sort order: each point sorts before each line,
  // whatever their coordinates.
  if (v.index() != o.v.index()) return v.index() <=> o.v.index();
  if (std::holds_alternative<Collection>(v)) {
    const auto &a = std::get<Collection>(v).geometries, &b = std::get<Collection>(o.v).geometries;
    return deep_or(std::partial_ordering::unordered, [&] {
      const std::size_t n = std::min(a.size(), b.size());
      for (std::size_t i = 0; i < n; ++i)
        if (auto r = a[i].partial_cmp(b[i]); r != 0) return r;
      // The explicit type is needed because the lambda also returns a partial_ordering above, and
      // its return type must be deduced the same from both.
      return std::partial_ordering(a.size() <=> b.size());
    });
  }
  std::vector<const Point*> a, b;
  flatten(*this, a);
  flatten(o, b);
  // The first differing point decides, and otherwise the shorter sequence is less: (1,1),(2,2)
  // sorts before (1,1),(2,2),(3,0). Where one line or ring ends is not seen here, so two
  // multi-lines that split the same points differently come out equivalent, though eq tells them
  // apart.
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i)
    if (auto r = point_cmp(*a[i], *b[i]); r != 0) return r;
  return a.size() <=> b.size();
}

void Geometry::hash(base::hash::Sink& s) const {
  switch (v.index()) {
    case index_of<Geometry::Variant, Point>: {
      const auto& p = std::get<Point>(v);
      // The leading tag keeps variants with the same points apart, such as a line and a
      // multi-point. These tags are separate from the names type_name gives.
      s.str("Point");
      s.f64_bits(canonical(p.x));
      s.f64_bits(canonical(p.y));
      break;
    }
    case index_of<Geometry::Variant, Line>:
      s.str("Line");
      hash_points(s, std::get<Line>(v).points);
      break;
    case index_of<Geometry::Variant, Polygon>:
      s.str("Polygon");
      hash_polygon(s, std::get<Polygon>(v));
      break;
    case index_of<Geometry::Variant, MultiPoint>:
      s.str("MultiPoint");
      hash_points(s, std::get<MultiPoint>(v).points);
      break;
    case index_of<Geometry::Variant, MultiLine>:
      s.str("MultiLine");
      // No counts are written between the lines, so the same points split differently hash alike;
      // eq separates them.
      for (const auto& l : std::get<MultiLine>(v).lines) hash_points(s, l.points);
      break;
    case index_of<Geometry::Variant, MultiPolygon>:
      s.str("MultiPolygon");
      for (const auto& p : std::get<MultiPolygon>(v).polygons) hash_polygon(s, p);
      break;
    default:
      s.str("GeometryCollection");
      deep_or_stop([&] {
        for (const auto& g : std::get<Collection>(v).geometries) g.hash(s);
      });
      break;
  }
}

std::string_view Geometry::type_name() const {
  // Indexed by the variant, so the entries must keep the order of the alternatives in
  // Geometry::Variant.
  static constexpr std::string_view kNames[] = {"Point",      "LineString",      "Polygon",           "MultiPoint",
                                                "MultiLineString", "MultiPolygon", "GeometryCollection"};
  return kNames[v.index()];
}

// The primitives write their own names (Coord, LineString, ...), which are
// not the variants' names.
namespace geometry_debug {

void coord(base::DebugOut& o, const Point& p) {
  base::DebugStruct s(o, "Coord");
  s.field("x", [&] { o.f64(p.x); }).field("y", [&] { o.f64(p.y); });
  s.finish();
}

void point(base::DebugOut& o, const Point& p) {
  base::DebugTuple t(o, "Point");
  t.item([&] { coord(o, p); });
  t.finish();
}

// `one` writes a single element, which lets lines, polygons and multi forms share this and nest
// it.
template <class T, class F>
void list(base::DebugOut& o, const std::vector<T>& items, F&& one) {
  base::DebugSeq s(o, base::DebugSeq::List);
  for (const auto& e : items) s.item([&] { one(o, e); });
  s.finish();
}

void line(base::DebugOut& o, const Line& l) {
  base::DebugTuple t(o, "LineString");
  t.item([&] { list(o, l.points, coord); });
  t.finish();
}

void polygon(base::DebugOut& o, const Polygon& p) {
  base::DebugStruct s(o, "Polygon");
  s.field("exterior", [&] { line(o, p.exterior); }).field("interiors", [&] { list(o, p.interiors, line); });
  s.finish();
}

template <class T, class F>
void multi(base::DebugOut& o, std::string_view name, const std::vector<T>& items, F&& one) {
  base::DebugTuple t(o, name);
  t.item([&] { list(o, items, one); });
  t.finish();
}

}  // namespace geometry_debug

void Geometry::debug(base::DebugOut& o) const {
  namespace gd = geometry_debug;
  deep_or_stop([&] {
    // Writes the variant's name around the primitive's own, so a line comes out as
    // Line(LineString([...])). A collection has no inner name and lists its members directly, each
    // through its own debug.
    base::DebugTuple t(o, base::describe::variant_desc(*this).name);
    t.item([&] {
      std::visit(
          [&](const auto& g) {
            using G = std::remove_cvref_t<decltype(g)>;
            if constexpr (std::is_same_v<G, Point>) gd::point(o, g);
            else if constexpr (std::is_same_v<G, Line>) gd::line(o, g);
            else if constexpr (std::is_same_v<G, Polygon>) gd::polygon(o, g);
            else if constexpr (std::is_same_v<G, MultiPoint>) gd::multi(o, "MultiPoint", g.points, gd::point);
            else if constexpr (std::is_same_v<G, MultiLine>) gd::multi(o, "MultiLineString", g.lines, gd::line);
            else if constexpr (std::is_same_v<G, MultiPolygon>) gd::multi(o, "MultiPolygon", g.polygons, gd::polygon);
            else gd::list(o, g.geometries, [](base::DebugOut& out, const Geometry& m) { m.debug(out); });
          },
          v);
    });
    t.finish();
  });
}

std::optional<Point> Geometry::point_from_array(const Value& v) {
  const Array* a = v.get_if<Array>();
  // The size is checked before the elements are read, so an array of three numbers is refused, not
  // cut. Any kind of number is converted to a float: [1, 2] gives x = 1.0 and y = 2.0.
  if (!a || a->size() != 2 || !(*a)[0].is_number() || !(*a)[1].is_number()) return std::nullopt;
  return Point{(*a)[0].as_number().to_float(), (*a)[1].as_number().to_float()};
}

}  // namespace engine::sql
