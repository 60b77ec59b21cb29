// Geometry readers from nested arrays, the coordinate and object forms, and
// the relation tests.
//
// The relations are DE-9IM relations of point sets: a collection is the
// union of its members, an empty geometry contains, is contained by and
// intersects nothing, and a multi-line's boundary follows the mod-2 rule.
// Tests with a point on either side are decided here with robust
// predicates; the rest go to the planar platform.
#include <span>
#include <vector>

#include "base/geo/planar.h"
#include "base/geo/shape.h"
#include "engine/sql/stack.h"
#include "engine/sql/value.h"

namespace engine::sql {

using base::describe::index_of;

namespace geo = base::geo;
using geo::Coord;
using geo::Position;

// ---------------------------------------------------------------- readers

std::optional<Line> Geometry::array_to_line(const Value& v) {
  // An empty array reads as a line with no points, while a single element that is not a point
  // refuses the whole value. The polygon, multi-point and multi-line readers call this one, so the
  // same two rules hold for their rings, points and lines.
  const Array* a = v.get_if<Array>();
  if (!a) return std::nullopt;
  Line line;
  line.points.reserve(a->size());
  for (const Value& e : *a) {
    auto p = point_from_array(e);
    if (!p) return std::nullopt;
    line.points.push_back(*p);
  }
  return line;
}

std::optional<Polygon> Geometry::array_to_polygon(const Value& v) {
  const Array* a = v.get_if<Array>();
  // An empty array is refused here, unlike in the other readers, because the first element has to
  // supply the exterior ring. That ring may itself be empty: [[]] reads as a polygon with an empty
  // exterior.
  if (!a || a->empty()) return std::nullopt;
  Polygon poly;
  for (std::size_t i = 0; i < a->size(); ++i) {
    auto ring = array_to_line((*a)[i]);
    if (!ring) return std::nullopt;
    auto& pts = ring->points;
    // An open ring is closed by repeating its first point, so (0 0), (1 0), (1 1) gains a fourth
    // point (0 0), while a ring that already ends where it starts is left alone. The emptiness
    // test has to come first, since front and back are undefined on an empty vector.
    if (!pts.empty() && !geo::equal(geo::coord(pts.front()), geo::coord(pts.back()))) pts.push_back(pts.front());
    if (i == 0) poly.exterior = std::move(*ring);
    else poly.interiors.push_back(std::move(*ring));
  }
  return poly;
}

std::optional<MultiPoint> Geometry::array_to_multipoint(const Value& v) {
  // A multi-point is written exactly like a line, as an array of points, so the line reader does
  // the checking and its points are moved over.
  auto line = array_to_line(v);
  if (!line) return std::nullopt;
  return MultiPoint{std::move(line->points)};
}

std::optional<MultiLine> Geometry::array_to_multiline(const Value& v) {
  const Array* a = v.get_if<Array>();
  if (!a) return std::nullopt;
  MultiLine out;
  out.lines.reserve(a->size());
  for (const Value& e : *a) {
    auto l = array_to_line(e);
    if (!l) return std::nullopt;
    out.lines.push_back(std::move(*l));
  }
  return out;
}

std::optional<MultiPolygon> Geometry::array_to_multipolygon(const Value& v) {
  const Array* a = v.get_if<Array>();
  if (!a) return std::nullopt;
  MultiPolygon out;
  out.polygons.reserve(a->size());
  for (const Value& e : *a) {
    // An empty member array is refused by the polygon reader and so refuses the whole value: []
    // gives a multi-polygon without members, [[]] gives nothing.
    auto p = array_to_polygon(e);
    if (!p) return std::nullopt;
    out.polygons.push_back(std::move(*p));
  }
  return out;
}

// ---------------------------------------------------------------- forms

namespace {

Value point_form(const Point& p) { return Value(Array{Value(p.x), Value(p.y)}); }

Value points_form(const std::vector<Point>& pts) {
  Array a;
  a.reserve(pts.size());
  for (const Point& p : pts) a.push_back(point_form(p));
  return Value(std::move(a));
}

Value polygon_form(const Polygon& p) {
  Array a;
  a.reserve(1 + p.interiors.size());
  // The exterior goes first and the holes follow, the order in which array_to_polygon tells them
  // apart.
  a.push_back(points_form(p.exterior.points));
  for (const Line& r : p.interiors) a.push_back(points_form(r.points));
  return Value(std::move(a));
}

}  // namespace

Value Geometry::as_coordinates() const {
  switch (v.index()) {
    case index_of<Geometry::Variant, Point>:
      return point_form(std::get<Point>(v));
    case index_of<Geometry::Variant, Line>:
      return points_form(std::get<Line>(v).points);
    case index_of<Geometry::Variant, Polygon>:
      return polygon_form(std::get<Polygon>(v));
    case index_of<Geometry::Variant, MultiPoint>:
      return points_form(std::get<MultiPoint>(v).points);
    case index_of<Geometry::Variant, MultiLine>: {
      Array a;
      for (const Line& l : std::get<MultiLine>(v).lines) a.push_back(points_form(l.points));
      return Value(std::move(a));
    }
    case index_of<Geometry::Variant, MultiPolygon>: {
      Array a;
      for (const Polygon& p : std::get<MultiPolygon>(v).polygons) a.push_back(polygon_form(p));
      return Value(std::move(a));
    }
    default:
      // Only a collection recurses, once for each level of nesting, so only this case runs inside
      // deep_copy.
      return deep_copy([&] {
        Array a;
        for (const Geometry& g : std::get<Collection>(v).geometries) a.push_back(g.as_coordinates());
        return Value(std::move(a));
      });
  }
}

Object Geometry::as_object() const {
  Object o;
  o.emplace("type", Value(type_name()));
  // The members of a collection appear as bare coordinate arrays, without a type of their own: a
  // collection holding POINT (1 2) gives "geometries": [[1, 2]].
  o.emplace(std::holds_alternative<Collection>(v) ? "geometries" : "coordinates", as_coordinates());
  return o;
}

// ---------------------------------------------------------------- relations

namespace {

// These are compile-time constants so that they can serve as case labels below; they follow the
// order of the variant's alternatives by themselves.
constexpr std::size_t kPoint = index_of<Geometry::Variant, Point>;
constexpr std::size_t kLine = index_of<Geometry::Variant, Line>;
constexpr std::size_t kPolygon = index_of<Geometry::Variant, Polygon>;
constexpr std::size_t kMultiPoint = index_of<Geometry::Variant, MultiPoint>;
constexpr std::size_t kMultiLine = index_of<Geometry::Variant, MultiLine>;
constexpr std::size_t kMultiPolygon = index_of<Geometry::Variant, MultiPolygon>;
constexpr std::size_t kCollection = index_of<Geometry::Variant, Collection>;

Coord coord(const Point& p) { return Coord{p.x, p.y}; }
std::span<const Point> span(const Line& l) { return l.points; }

bool point_like(const Geometry& g) { return g.v.index() == kPoint || g.v.index() == kMultiPoint; }
bool line_like(const Geometry& g) { return g.v.index() == kLine || g.v.index() == kMultiLine; }
bool area_like(const Geometry& g) { return g.v.index() == kPolygon || g.v.index() == kMultiPolygon; }

// The points of a point or multi-point.
std::span<const Point> points_of(const Geometry& g) {
  // The span points into g, as does the one for a multi-point, so it must not outlive the
  // geometry. Call this only after point_like has answered true, since std::get throws for the
  // other alternatives.
  if (const auto* p = std::get_if<Point>(&g.v)) return std::span<const Point>(p, 1);
  return std::get<MultiPoint>(g.v).points;
}

// A line string of one coordinate has no segments, so it meets nothing, yet
// counts as closed and holds its coordinate; the platform cannot hold it and
// gets an empty line string instead.
bool line_empty(const Line& l) { return l.points.size() < 2; }
// Only the exterior decides: a polygon with an empty exterior is empty whatever holes it lists.
bool polygon_empty(const Polygon& p) { return p.exterior.points.empty(); }

// Emptiness here goes by coordinates, not segments. A line string of one coordinate is therefore
// not empty, although line_empty says so for the platform's sake. A multi-geometry is empty when
// it has no members or when all of them are empty.
bool is_empty(const Geometry& g) {
  switch (g.v.index()) {
    case kPoint:
      return false;
    case kLine:
      return std::get<Line>(g.v).points.empty();
    case kPolygon:
      return polygon_empty(std::get<Polygon>(g.v));
    case kMultiPoint:
      return std::get<MultiPoint>(g.v).points.empty();
    case kMultiLine:
      for (const Line& l : std::get<MultiLine>(g.v).lines)
        if (!l.points.empty()) return false;
      return true;
    case kMultiPolygon:
      for (const Polygon& p : std::get<MultiPolygon>(g.v).polygons)
        if (!polygon_empty(p)) return false;
      return true;
    default:
      for (const Geometry& m : std::get<Collection>(g.v).geometries)
        if (!deep_or(true, [&] { return is_empty(m); })) return false;
      return true;
  }
}

// The non-collection members of a geometry, nested collections flattened
// without recursion; empty ones are left out.
std::vector<const Geometry*> leaves(const Geometry& g) {
  // The result holds pointers into g, so g has to stay alive and unchanged while they are used.
  std::vector<const Geometry*> out, stack{&g};
  while (!stack.empty()) {
    const Geometry* x = stack.back();
    stack.pop_back();
    if (const auto* c = std::get_if<Collection>(&x->v)) {
      // Members are pushed last to first, so that they are popped, and reach the result, in their
      // original order.
      for (auto it = c->geometries.rbegin(); it != c->geometries.rend(); ++it) stack.push_back(&*it);
    } else if (!is_empty(*x)) {
      out.push_back(x);
    }
  }
  return out;
}

// ---- points against single shapes

bool polygon_contains_point(const Polygon& poly, Coord p) {
  if (poly.exterior.points.empty()) return false;
  // The interior is what lies strictly inside the exterior and strictly outside each hole. A point
  // on the edge of a hole is on the polygon's boundary and is not contained.
  if (geo::position_in_ring(span(poly.exterior), p) != Position::Inside) return false;
  for (const Line& hole : poly.interiors)
    if (geo::position_in_ring(span(hole), p) != Position::Outside) return false;
  return true;
}

// Same walk as polygon_contains_point, but edges count as part of the polygon. With a square from
// 0 to 4 and a hole from 1 to 2, the point (1, 1.5) on the hole's edge is touched but not
// contained, and (1.5, 1.5) inside the hole is neither.
bool polygon_touches_point(const Polygon& poly, Coord p) {
  if (poly.exterior.points.empty()) return false;
  switch (geo::position_in_ring(span(poly.exterior), p)) {
    case Position::Outside:
      return false;
    case Position::Boundary:
      return true;
    case Position::Inside:
      break;
  }
  for (const Line& hole : poly.interiors) {
    switch (geo::position_in_ring(span(hole), p)) {
      case Position::Outside:
        // Being outside this hole settles nothing about the next one; the other two positions
        // decide the answer at once.
        continue;
      case Position::Boundary:
        return true;
      case Position::Inside:
        return false;
    }
  }
  return true;
}

// Lines of one coordinate count as closed, as for a single line string.
bool multiline_contains_point(const MultiLine& ml, Coord p) {
  // Counts how many line ends fall on p. For the lines (0 0, 1 0) and (1 0, 2 0), the point (1 0)
  // gets 2 and is interior, while (0 0) gets 1 and is boundary. A closed line adds 2 at its start,
  // which leaves that point interior.
  int ends = 0;
  bool on = false;
  for (const Line& l : ml.lines) {
    if (l.points.empty()) continue;
    ends += geo::equal(coord(l.points.front()), p);
    ends += geo::equal(coord(l.points.back()), p);
    // The touch test finds nothing on a line of one coordinate, so that coordinate is compared
    // directly. It matched as both front and back above, so it added 2 and keeps the count even.
    on = on || geo::line_touches_point(span(l), p) || (l.points.size() == 1 && geo::equal(coord(l.points[0]), p));
  }
  // An end point shared by an even number of line ends is interior.
  return on && ends % 2 == 0;
}

// Whether p lies in the interior of a (not a collection).
bool contains_point(const Geometry& a, Coord p) {
  switch (a.v.index()) {
    case kPoint:
      return geo::equal(coord(std::get<Point>(a.v)), p);
    case kLine:
      return geo::line_contains_point(span(std::get<Line>(a.v)), p);
    case kPolygon:
      return polygon_contains_point(std::get<Polygon>(a.v), p);
    case kMultiPoint:
      for (const Point& q : std::get<MultiPoint>(a.v).points)
        if (geo::equal(coord(q), p)) return true;
      return false;
    case kMultiLine:
      return multiline_contains_point(std::get<MultiLine>(a.v), p);
    case kMultiPolygon:
      for (const Polygon& poly : std::get<MultiPolygon>(a.v).polygons)
        if (polygon_contains_point(poly, p)) return true;
      return false;
    default:
      return false;
  }
}

bool line_covers_point(const Line& l, Coord p) {
  // Both tests are needed: the first misses a line of one coordinate, the second leaves out the
  // end points of an open line.
  return geo::line_touches_point(span(l), p) || geo::line_contains_point(span(l), p);
}

// Whether p lies in a, boundary included (a is not a collection).
bool covers_point(const Geometry& a, Coord p) {
  switch (a.v.index()) {
    case kLine:
      return line_covers_point(std::get<Line>(a.v), p);
    case kPolygon:
      return polygon_touches_point(std::get<Polygon>(a.v), p);
    case kMultiLine:
      for (const Line& l : std::get<MultiLine>(a.v).lines)
        if (line_covers_point(l, p)) return true;
      return false;
    case kMultiPolygon:
      for (const Polygon& poly : std::get<MultiPolygon>(a.v).polygons)
        if (polygon_touches_point(poly, p)) return true;
      return false;
    default:
      // Points have no boundary, so covering and containing are the same for them.
      return contains_point(a, p);
  }
}

// Whether p meets a by the intersection primitives: a line string of fewer
// than two coordinates meets nothing.
bool touches_point(const Geometry& a, Coord p) {
  switch (a.v.index()) {
    case kLine:
      return geo::line_touches_point(span(std::get<Line>(a.v)), p);
    case kMultiLine:
      for (const Line& l : std::get<MultiLine>(a.v).lines)
        if (geo::line_touches_point(span(l), p)) return true;
      return false;
    default:
      // Only the line forms differ from covers_point, which would also accept the coordinate of a
      // one-coordinate line.
      return covers_point(a, p);
  }
}

// ---- the platform

base::Result<geo::Shape> ring_shape(const Line& l) { return geo::Shape::ring(span(l)); }

base::Result<geo::Shape> line_shape(const Line& l) {
  if (line_empty(l)) return geo::Shape::line(std::span<const Coord>());
  return geo::Shape::line(span(l));
}

base::Result<geo::Shape> polygon_shape(const Polygon& p) {
  // TRY hands a refusal straight to the caller, so one refused ring, exterior or hole, refuses the
  // whole polygon.
  geo::Shape exterior = TRY(ring_shape(p.exterior));
  std::vector<geo::Shape> holes;
  holes.reserve(p.interiors.size());
  for (const Line& r : p.interiors) holes.push_back(TRY(ring_shape(r)));
  return geo::Shape::polygon(std::move(exterior), std::move(holes));
}

// Declared ahead because shape and collection_shape call each other.
base::Result<geo::Shape> shape(const Geometry& g);

base::Result<geo::Shape> collection_shape(const std::vector<const Geometry*>& members) {
  std::vector<geo::Shape> ms;
  ms.reserve(members.size());
  for (const Geometry* m : members) ms.push_back(TRY(shape(*m)));
  return geo::Shape::multi(geo::Shape::Multi::Collection, std::move(ms));
}

base::Result<geo::Shape> shape(const Geometry& g) {
  using Multi = geo::Shape::Multi;
  switch (g.v.index()) {
    case kPoint:
      return geo::Shape::point(coord(std::get<Point>(g.v)));
    case kLine:
      return line_shape(std::get<Line>(g.v));
    case kPolygon:
      return polygon_shape(std::get<Polygon>(g.v));
    case kMultiPoint: {
      std::vector<geo::Shape> ms;
      for (const Point& p : std::get<MultiPoint>(g.v).points) ms.push_back(TRY(geo::Shape::point(coord(p))));
      return geo::Shape::multi(Multi::Points, std::move(ms));
    }
    case kMultiLine: {
      std::vector<geo::Shape> ms;
      for (const Line& l : std::get<MultiLine>(g.v).lines) ms.push_back(TRY(line_shape(l)));
      return geo::Shape::multi(Multi::Lines, std::move(ms));
    }
    case kMultiPolygon: {
      std::vector<geo::Shape> ms;
      for (const Polygon& p : std::get<MultiPolygon>(g.v).polygons) ms.push_back(TRY(polygon_shape(p)));
      return geo::Shape::multi(Multi::Polygons, std::move(ms));
    }
    default:
      // The leaves are never collections, so shape calls itself at most one level deep through
      // collection_shape, however deeply g is nested.
      return collection_shape(leaves(g));
  }
}

// A geometry converted on first use, so loops over members convert each
// member once.
class Lazy {
 public:
  // Only the address is kept, so the geometry has to outlive this object.
  explicit Lazy(const Geometry& g) : g_(&g) {}
  const Geometry* geometry() const { return g_; }
  // Nothing when the platform refuses the shape.
  const geo::Shape* get() {
    // failed_ records a refusal, so a refused shape is not converted again on each later call. The
    // pointer returned below is into this object and stays good only as long as the object is
    // neither moved nor destroyed.
    if (!s_ && !failed_) {
      auto r = shape(*g_);
      if (r) s_.emplace(std::move(*r));
      else failed_ = true;
    }
    return s_ ? &*s_ : nullptr;
  }

 private:
  const Geometry* g_;
  std::optional<geo::Shape> s_;
  bool failed_ = false;
};

// A refused shape or a platform failure answers false.
template <class F>
bool platform(Lazy& a, Lazy& b, F f) {
  const geo::Shape* sa = a.get();
  // b is not converted when a was already refused, since the answer is false either way.
  const geo::Shape* sb = sa ? b.get() : nullptr;
  if (!sb) return false;
  auto r = f(*sa, *sb);
  return r && *r;
}

// Both operands non-empty and not collections.
bool contains_member(Lazy& la, Lazy& lb) {
  const Geometry& a = *la.geometry();
  const Geometry& b = *lb.geometry();
  // A single point has to lie in a's interior; one on the boundary is covered but not contained.
  if (b.v.index() == kPoint) return contains_point(a, coord(std::get<Point>(b.v)));
  if (b.v.index() == kMultiPoint) {
    // Each point must lie in a, boundary included, and at least one in its interior. LINESTRING (0
    // 0, 4 0) contains the points (0 0) and (2 0) together, but not (0 0) and (4 0), which are
    // both on its boundary.
    bool inner = false;
    for (const Point& p : std::get<MultiPoint>(b.v).points) {
      if (!covers_point(a, coord(p))) return false;
      inner = inner || contains_point(a, coord(p));
    }
    return inner;
  }
  // b is a line or an area from here on. Points cannot hold either and a line cannot hold an area,
  // so these pairs are answered without converting anything.
  if (point_like(a) || (line_like(a) && area_like(b))) return false;
  return platform(la, lb, [](const geo::Shape& x, const geo::Shape& y) { return geo::contains(x, y); });
}

bool covers_member(Lazy& la, Lazy& lb) {
  // Follows contains_member without asking for a point in a's interior. contains_all needs this
  // weaker test for members that lie wholly on a's boundary.
  const Geometry& a = *la.geometry();
  const Geometry& b = *lb.geometry();
  if (point_like(b)) {
    for (const Point& p : points_of(b))
      if (!covers_point(a, coord(p))) return false;
    return true;
  }
  if (point_like(a) || (line_like(a) && area_like(b))) return false;
  return platform(la, lb, [](const geo::Shape& x, const geo::Shape& y) { return geo::covers(x, y); });
}

bool intersects_member(Lazy& la, Lazy& lb) {
  const Geometry& a = *la.geometry();
  const Geometry& b = *lb.geometry();
  // Intersection is symmetric, so the point side is picked out whichever operand it is; when both
  // are points, those of a are tested against b.
  if (point_like(a) || point_like(b)) {
    const Geometry& pts = point_like(a) ? a : b;
    const Geometry& other = point_like(a) ? b : a;
    // touches_point is used rather than covers_point, so a line of one coordinate meets nothing,
    // not even the point it contains.
    for (const Point& p : points_of(pts))
      if (touches_point(other, coord(p))) return true;
    return false;
  }
  return platform(la, lb, [](const geo::Shape& x, const geo::Shape& y) { return geo::intersects(x, y); });
}

// b's members all lie in a and one of them meets a's interior: exactly the
// containment of their union.
template <class Covers, class Contains>
bool contains_all(std::vector<Lazy>& members, Covers covers_one, Contains contains_one) {
  // The list is empty when b is a collection without any non-empty member, and such a b is not
  // contained.
  if (members.empty()) return false;
  // Containment implies cover.
  if (members.size() == 1) return contains_one(members[0]);
  // Take a square from 0 to 4 and a collection of LINESTRING (0 0, 4 0) and POINT (2 2). The line
  // runs along the edge, so it is covered but not contained; the point is interior, so the
  // collection as a whole is contained. Once inner is true, contains_one is not called again.
  bool inner = false;
  for (Lazy& m : members) {
    if (!covers_one(m)) return false;
    inner = inner || contains_one(m);
  }
  return inner;
}

std::vector<Lazy> lazies(const std::vector<const Geometry*>& gs) {
  std::vector<Lazy> out;
  out.reserve(gs.size());
  for (const Geometry* g : gs) out.emplace_back(*g);
  return out;
}

}  // namespace

bool Geometry::contains(const Geometry& b) const {
  const std::vector<const Geometry*> as = leaves(*this);
  if (as.empty()) return false;
  const bool b_collection = b.v.index() == kCollection;
  // leaves drops the empty members of a collection, so they do not stop the others from being
  // contained.
  std::vector<Lazy> bs = lazies(b_collection ? leaves(b) : std::vector<const Geometry*>{&b});
  // A b that is not a collection did not go through leaves, so its emptiness is checked here; the
  // member tests rely on both operands being non-empty.
  if (!b_collection && is_empty(b)) return false;

  if (as.size() == 1) {
    // One Lazy serves all members of b, so a is converted at most once, and not at all if each
    // test is settled by the point predicates.
    Lazy la(*as[0]);
    return contains_all(
        bs, [&](Lazy& m) { return covers_member(la, m); }, [&](Lazy& m) { return contains_member(la, m); });
  }
  // Members of a may overlap or share boundaries, so they are joined first.
  auto joined = collection_shape(as);
  if (!joined) return false;
  auto u = joined->unary_union();
  if (!u) return false;
  const geo::Shape whole = std::move(*u);
  // Points in b go through the platform here too, because the union exists only as a platform
  // shape. A refused member or a failed call counts as false, as in platform.
  auto test = [&](Lazy& m, auto pred) {
    const geo::Shape* s = m.get();
    if (!s) return false;
    auto r = pred(whole, *s);
    return r && *r;
  };
  return contains_all(
      bs, [&](Lazy& m) { return test(m, [](auto& x, auto& y) { return geo::covers(x, y); }); },
      [&](Lazy& m) { return test(m, [](auto& x, auto& y) { return geo::contains(x, y); }); });
}

bool Geometry::intersects(const Geometry& b) const {
  std::vector<Lazy> as = lazies(leaves(*this));
  if (as.empty()) return false;
  std::vector<Lazy> bs = lazies(leaves(b));
  // Two unions meet exactly when some pair of their members meets, so nothing has to be joined.
  // The Lazy lists live outside the loops, so a member is converted once however many pairs it is
  // in. With no leaves in b the inner loop does not run and the answer is false.
  for (Lazy& x : as)
    for (Lazy& y : bs)
      if (intersects_member(x, y)) return true;
  return false;
}

}  // namespace engine::sql
