// The geometry family: lengths and angles on a sphere, areas on the
// equatorial sphere, centroids in the plane, and geohashes.
#include <cmath>
#include <span>

#include "engine/fnc/builtin.h"

namespace engine::fnc::body {

using sql::Geometry;
using sql::Point;
using sql::Value;

namespace {

// Points are in degrees and the trigonometric functions take radians: kRad converts on the way in,
// kDeg on the way out.
constexpr double kRad = 0.017453292519943295;
constexpr double kDeg = 57.29577951308232;
// The two radii are in metres and not interchangeable: ring_area uses this one and geo_distance
// the mean one, so swapping them changes results.
constexpr double kEquatorialRadius = 6378137.0;
constexpr double kMeanRadius = 6371008.8;
constexpr std::string_view kAlphabet = "0123456789bcdefghjkmnpqrstuvwxyz";

using Coords = std::span<const Point>;

// Sums over each vertex the longitude span of its two neighbours times the sine of its own
// latitude. The sign follows the direction of the ring, counter-clockwise being positive.
double ring_area(Coords c) {
  const std::size_t n = c.size();
  if (n < 3) return 0.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    // The indexes wrap, so a ring needn't repeat its first point. If it does, the two terms for
    // that point add up to the single term it would otherwise have.
    const std::size_t lower = i, middle = (i + 1) % n, upper = (i + 2) % n;
    sum += (c[upper].x * kRad - c[lower].x * kRad) * std::sin(c[middle].y * kRad);
  }
  return sum * kEquatorialRadius * kEquatorialRadius * -0.5;
}

double polygon_area(const sql::Polygon& p) {
  double a = ring_area(p.exterior.points);
  for (const sql::Line& hole : p.interiors) a -= ring_area(hole.points);
  return std::fabs(a);
}

// Collections nest without bound, so walks keep their own stack.
template <class F>
void each_member(const Geometry& g, F visit) {
  // Holds pointers into g, which must stay unchanged during the walk. Collections are opened here,
  // so visit never receives one.
  std::vector<const Geometry*> todo{&g};
  while (!todo.empty()) {
    const Geometry* cur = todo.back();
    todo.pop_back();
    if (const auto* c = std::get_if<sql::Collection>(&cur->v)) {
      // Pushed in reverse because the stack pops from the back: for members A, B, C it receives C,
      // B, A and visits A first.
      for (auto it = c->geometries.rbegin(); it != c->geometries.rend(); ++it) todo.push_back(&*it);
    } else {
      visit(*cur);
    }
  }
}

// The limits themselves are allowed. A NaN coordinate fails its comparisons and so is out of
// range.
bool in_range(const Point& p) { return p.x >= -180 && p.x <= 180 && p.y >= -90 && p.y <= 90; }

bool line_valid(Coords c) {
  for (std::size_t i = 0; i + 1 < c.size(); ++i)
    if (!in_range(c[i]) || !in_range(c[i + 1])) return false;
  return true;
}

bool polygon_valid(const sql::Polygon& p) {
  if (!line_valid(p.exterior.points)) return false;
  for (const sql::Line& hole : p.interiors)
    if (!line_valid(hole.points)) return false;
  return true;
}

// Weighted contributions of one dimension: 0 points, 1 segments, 2 areas.
// A higher dimension discards what a lower one gathered.
struct Centroid {
  // -1 means nothing gathered yet; as it is below every real dimension, the first contribution
  // replaces it.
  int dim = -1;
  double weight = 0, sx = 0, sy = 0;

  void add(int d, double w, double x, double y) {
    if (d < dim) return;
    if (d > dim) *this = Centroid{d, 0, 0, 0};
    weight += w;
    sx += w * x;
    sy += w * y;
  }
  // Merges another accumulator by the same rule of dimensions. Its sums are already weighted, so
  // they are added as they are.
  void add(const Centroid& o) {
    if (o.dim < 0 || o.dim < dim) return;
    if (o.dim > dim) *this = Centroid{o.dim, 0, 0, 0};
    weight += o.weight;
    sx += o.sx;
    sy += o.sy;
  }

  void line(Coords c) {
    if (c.empty()) return;
    if (c.size() == 1) return add(0, 1, c[0].x, c[0].y);
    for (std::size_t i = 0; i + 1 < c.size(); ++i) {
      const Point& u = c[i];
      const Point& v = c[i + 1];
      // A repeated point has no length and counts as a point. It matters only if nothing longer
      // turns up: for (0,0), (0,0), (2,0) the segment of weight 2 about (1,0) discards it.
      if (u.x == v.x && u.y == v.y) {
        add(0, 1, u.x, u.y);
      } else {
        const double dx = v.x - u.x, dy = v.y - u.y;
        add(1, std::sqrt(dx * dx + dy * dy), (u.x + v.x) / 2, (u.y + v.y) / 2);
      }
    }
  }

  // A closed ring of some area by the shoelace formula about its first
  // coordinate; any other ring as a line.
  void ring(Coords c) {
    if (c.size() > 2 && c.front().x == c.back().x && c.front().y == c.back().y) {
      const Point p0 = c.front();
      double twice = 0, cx = 0, cy = 0;
      // For the closed triangle (0,0), (3,0), (0,3) only the middle edge has a cross product, 9.
      // That makes the area 4.5 and cx and cy 27, so the centre is 27 / (6 * 4.5) = 1 on both
      // axes.
      for (std::size_t i = 0; i + 1 < c.size(); ++i) {
        const double ux = c[i].x - p0.x, uy = c[i].y - p0.y;
        const double vx = c[i + 1].x - p0.x, vy = c[i + 1].y - p0.y;
        const double cross = ux * vy - vx * uy;
        twice += cross;
        cx += cross * (ux + vx);
        cy += cross * (uy + vy);
      }
      const double area = twice / 2;
      // The signed area is kept in the divisions, where it cancels the sign of cx and cy, so
      // direction doesn't move the centre. The weight must be positive and takes the absolute
      // value. A ring of zero area falls through to line.
      if (area != 0) return add(2, std::fabs(area), p0.x + cx / (6 * area), p0.y + cy / (6 * area));
    }
    line(c);
  }

  void polygon(const sql::Polygon& p) {
    Centroid outer;
    outer.ring(p.exterior.points);
    Centroid holes;
    for (const sql::Line& h : p.interiors) holes.ring(h.points);
    // Holes are taken off as negative weight, and only at the same dimension. A square of area 16
    // about (2,2) with a hole of area 4 about (1,1) leaves weight 12 and sx 32 - 4 = 28, so x is
    // about 2.33.
    if (holes.dim == outer.dim && outer.dim >= 0) {
      outer.weight -= holes.weight;
      outer.sx -= holes.sx;
      outer.sy -= holes.sy;
      // Holes that use up the whole area would leave a weight of 0 for geo_centroid to divide by,
      // so the exterior's outline stands in for it.
      if (outer.dim == 2 && outer.weight == 0) {
        outer = Centroid{};
        outer.line(p.exterior.points);
      }
    }
    add(outer);
  }

  void geometry(const Geometry& g) {
    struct Visit {
      Centroid& c;
      void operator()(const Point& p) { c.add(0, 1, p.x, p.y); }
      void operator()(const sql::Line& l) { c.line(l.points); }
      void operator()(const sql::Polygon& p) { c.polygon(p); }
      void operator()(const sql::MultiPoint& m) {
        for (const Point& p : m.points) c.add(0, 1, p.x, p.y);
      }
      void operator()(const sql::MultiLine& m) {
        for (const sql::Line& l : m.lines) c.line(l.points);
      }
      void operator()(const sql::MultiPolygon& m) {
        for (const sql::Polygon& p : m.polygons) c.polygon(p);
      }
      // Needed only because std::visit wants an overload for every alternative; each_member has
      // already opened collections.
      void operator()(const sql::Collection&) {}
    };
    each_member(g, [&](const Geometry& m) { std::visit(Visit{*this}, m.v); });
  }
};

}  // namespace

Result<Value> geo_area(Call&, Args& a) {
  // Shapes other than polygons and multipolygons add nothing, so a point or a line gives 0.
  double total = 0.0;
  each_member(a.get<Geometry>(0), [&](const Geometry& g) {
    if (const auto* p = std::get_if<sql::Polygon>(&g.v)) total += polygon_area(*p);
    if (const auto* m = std::get_if<sql::MultiPolygon>(&g.v))
      for (const sql::Polygon& p : m->polygons) total += polygon_area(p);
  });
  return Value(total);
}

Result<Value> geo_bearing(Call&, Args& a) {
  const auto* p = std::get_if<Point>(&a.get<Geometry>(0).v);
  const auto* q = std::get_if<Point>(&a.get<Geometry>(1).v);
  if (!p || !q) return Value();
  const double phi1 = p->y * kRad, phi2 = q->y * kRad, dl = (q->x - p->x) * kRad;
  // The angle is measured from north, clockwise positive, and lies between -180 and 180 degrees:
  // from (0,0), a point due east gives 90 and one due west -90.
  const double theta = std::atan2(std::sin(dl) * std::cos(phi2),
                                  std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(dl));
  return Value(theta * kDeg);
}

Result<Value> geo_distance(Call&, Args& a) {
  const auto* p = std::get_if<Point>(&a.get<Geometry>(0).v);
  const auto* q = std::get_if<Point>(&a.get<Geometry>(1).v);
  if (!p || !q) return Value();
  const double dphi = (q->y - p->y) * kRad, dl = (q->x - p->x) * kRad;
  const double s1 = std::sin(dphi / 2), s2 = std::sin(dl / 2);
  // The haversine formula. One degree along the equator comes to about 111195 metres.
  const double h = s1 * s1 + std::cos(p->y * kRad) * std::cos(q->y * kRad) * s2 * s2;
  return Value(2 * std::asin(std::sqrt(h)) * kMeanRadius);
}

Result<Value> geo_centroid(Call&, Args& a) {
  Centroid c;
  c.geometry(a.get<Geometry>(0));
  // Nothing was gathered, as for an empty collection, so there is no weight to divide by.
  if (c.dim < 0) return Value();
  return Value(Geometry(Point{c.sx / c.weight, c.sy / c.weight}));
}

Result<Value> geo_is_valid(Call&, Args& a) {
  bool ok = true;
  each_member(a.get<Geometry>(0), [&](const Geometry& g) {
    struct Visit {
      bool operator()(const Point& p) const { return in_range(p); }
      bool operator()(const sql::Line& l) const { return line_valid(l.points); }
      bool operator()(const sql::Polygon& p) const { return polygon_valid(p); }
      bool operator()(const sql::MultiPoint& m) const {
        for (const Point& p : m.points)
          if (!in_range(p)) return false;
        return true;
      }
      bool operator()(const sql::MultiLine& m) const {
        for (const sql::Line& l : m.lines)
          if (!line_valid(l.points)) return false;
        return true;
      }
      bool operator()(const sql::MultiPolygon& m) const {
        for (const sql::Polygon& p : m.polygons)
          if (!polygon_valid(p)) return false;
        return true;
      }
      bool operator()(const sql::Collection&) const { return true; }
    };
    // Once one member has failed, the walk goes on but no further member is examined. A geometry
    // with no members stays valid.
    ok = ok && std::visit(Visit{}, g.v);
  });
  return Value(ok);
}

Result<Value> geo_hash_encode(Call&, Args& a) {
  // The precision is checked before the geometry, so a bad one fails even when argument 0 is no
  // point.
  const std::uint64_t precision = a.opt<std::uint64_t>(1).value_or(12);
  if (precision < 1 || precision > 12)
    return fail(invalid_arguments("geo::encode",
                                  "The second argument must be an integer greater than 0 and less than or equal to 12."));
  const auto* p = std::get_if<Point>(&a.get<Geometry>(0).v);
  if (!p) return Value();
  double lon[2] = {-180, 180}, lat[2] = {-90, 90};
  // Kept across characters for the same reason as in geo_hash_decode: each character begins on the
  // axis where the one before didn't end.
  bool even = true;
  std::string out;
  while (out.size() < precision) {
    unsigned bits = 0;
    for (int i = 0; i < 5; ++i) {
      double* r = even ? lon : lat;
      const double c = even ? p->x : p->y;
      const double mid = (r[0] + r[1]) / 2;
      bits <<= 1;
      // A coordinate exactly on the midpoint goes to the lower half. The point 0, 0 therefore
      // starts with bits 00111, which is 7 and gives the character '7'.
      if (c > mid) {
        bits |= 1;
        r[0] = mid;
      } else {
        r[1] = mid;
      }
      even = !even;
    }
    // Five bits can't exceed 31, so the index stays within the 32 characters.
    out += kAlphabet[bits];
  }
  return Value(sql::Strand(std::move(out)));
}

}  // namespace engine::fnc::body
