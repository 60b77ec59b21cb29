/*
 * Checks containment, intersection, the array readers and the coordinate and object forms of
 * Geometry. A small recursive reader turns well-known text into geometries, both for the rows of
 * an oracle table loaded from disk and for shapes written inline. Shapes that text cannot express,
 * such as open rings or NaN points, are built directly from the structs. The table test needs the
 * source directory, taken from an environment variable or else the working directory.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "engine/sql/value.h"

namespace engine::sql {
namespace {

// A reader of the well-known text the oracle table is written in.
class Wkt {
 public:
  // Only a view is kept, so the text has to outlive the reader; the geometries it returns hold
  // their own numbers.
  explicit Wkt(std::string_view s) : s_(s) {}

  Geometry geometry() {
    const std::string w = word();
    if (w == "POINT") {
      expect('(');
      Point p = point();
      expect(')');
      return Geometry{p};
    }
    if (w == "LINESTRING") return Geometry{line()};
    if (w == "POLYGON") return Geometry{polygon()};
    if (w == "MULTIPOINT") {
      // Each point stands in its own parentheses, as in MULTIPOINT ((1 2), (3 4)); the shorter
      // form without them is reported as a failure.
      MultiPoint m;
      list([&] {
        expect('(');
        m.points.push_back(point());
        expect(')');
      });
      return Geometry{m};
    }
    if (w == "MULTILINESTRING") {
      MultiLine m;
      list([&] { m.lines.push_back(line()); });
      return Geometry{m};
    }
    if (w == "MULTIPOLYGON") {
      MultiPolygon m;
      list([&] { m.polygons.push_back(polygon()); });
      return Geometry{m};
    }
    if (w == "GEOMETRYCOLLECTION") {
      Collection c;
      // Members are read by the same method, so collections can nest, one level of recursion for
      // each.
      list([&] { c.geometries.push_back(geometry()); });
      return Geometry{c};
    }
    ADD_FAILURE() << "unknown geometry " << w;
    return Geometry{};
  }

  bool done() {
    skip();
    return i_ == s_.size();
  }

 private:
  void skip() {
    while (i_ < s_.size() && s_[i_] == ' ') ++i_;
  }
  std::string word() {
    skip();
    std::size_t j = i_;
    while (j < s_.size() && std::isalpha(static_cast<unsigned char>(s_[j]))) ++j;
    std::string w(s_.substr(i_, j - i_));
    i_ = j;
    return w;
  }
  bool peek(char c) {
    skip();
    return i_ < s_.size() && s_[i_] == c;
  }
  void expect(char c) {
    if (!peek(c)) {
      ADD_FAILURE() << "expected " << c << " at " << i_ << " in " << s_;
      // Jumping to the end makes the following reads find nothing, so the open lists stop at their
      // next comma test instead of working through text that is already out of step.
      i_ = s_.size();
      return;
    }
    ++i_;
  }
  double number() {
    skip();
    // strtod needs a terminated string, which a string_view does not promise, so the rest of the
    // text is copied first. If no number is found, end stays at the start, the position does not
    // move and the value is 0.
    const std::string rest(s_.substr(i_));
    char* end = nullptr;
    const double v = std::strtod(rest.c_str(), &end);
    i_ += static_cast<std::size_t>(end - rest.c_str());
    return v;
  }
  Point point() {
    // x is read in a statement of its own, before the second call to number() advances to y.
    const double x = number();
    return Point{x, number()};
  }
  // "EMPTY" or "(" item, ... ")".
  template <class F>
  void list(F item) {
    // Without a parenthesis the word has to be EMPTY, and item is then not called, which leaves
    // the caller's container empty.
    if (!peek('(')) {
      EXPECT_EQ(word(), "EMPTY");
      return;
    }
    expect('(');
    // An opening parenthesis promises at least one item. The condition steps over a comma when it
    // finds one and then yields true, so the next item is read right after it.
    do item();
    while (peek(',') && (++i_, true));
    expect(')');
  }
  Line line() {
    Line l;
    list([&] { l.points.push_back(point()); });
    return l;
  }
  Polygon polygon() {
    Polygon p;
    // The first ring is the exterior and later ones are holes, the same order as in the array
    // form.
    bool first = true;
    list([&] {
      if (first) p.exterior = line();
      else p.interiors.push_back(line());
      first = false;
    });
    return p;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

Geometry wkt(std::string_view s) {
  Wkt r(s);
  Geometry g = r.geometry();
  // Text left over after the geometry is an error; otherwise a mistyped shape could pass as a
  // shorter one.
  EXPECT_TRUE(r.done()) << s;
  return g;
}

std::string source_dir() {
  const char* d = std::getenv("PINEBOX_SOURCE_DIR");
  return d ? d : ".";
}

// Every variant pair, random and boundary cases, answered by an independent
// implementation of the same point-set relations.
TEST(GeometryRelation, AgreesWithOracleTable) {
  std::ifstream in(source_dir() + "/engine/sql/testdata/geometry_relation.txt");
  ASSERT_TRUE(in) << "missing geometry_relation.txt";
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // A row is flags, a and b, parted by " | ". If the first bar is missing, bar1 + 3 wraps round
    // to 2, but the second search then finds nothing either, so checking bar2 covers both.
    const auto bar1 = line.find(" | "), bar2 = line.find(" | ", bar1 + 3);
    ASSERT_NE(bar2, std::string::npos) << line;
    // The flags are single characters at positions 0 and 2: a row starting "1 1" expects both
    // relations to hold, one starting "0 1" only intersection.
    const bool contains = line[0] == '1', intersects = line[2] == '1';
    const Geometry a = wkt(std::string_view(line).substr(bar1 + 3, bar2 - bar1 - 3));
    const Geometry b = wkt(std::string_view(line).substr(bar2 + 3));
    EXPECT_EQ(a.contains(b), contains) << "contains: " << line;
    EXPECT_EQ(a.intersects(b), intersects) << "intersects: " << line;
    ++n;
  }
  // A table that is cut short or holds only comments would otherwise pass without testing much.
  EXPECT_GT(n, 700);
}

// Shapes the oracle cannot build: points with NaN, line strings of one
// coordinate, rings left open, and refused shapes.
TEST(GeometryRelation, DegenerateShapes) {
  const double nan = std::nan("");
  const Geometry p12{Point{1, 2}}, pnan{Point{nan, 2}};
  // NaN equals nothing, itself included, so such a point does not even contain or meet itself.
  EXPECT_FALSE(pnan.contains(pnan));
  EXPECT_FALSE(pnan.intersects(pnan));
  EXPECT_FALSE(p12.intersects(pnan));
  const Geometry sq = wkt("POLYGON ((0 0, 4 0, 4 4, 0 4, 0 0))");
  EXPECT_FALSE(sq.contains(pnan));
  // The answer is false although the line's other point, (2, 2), lies inside the square.
  EXPECT_FALSE(sq.intersects(Geometry{Line{{Point{nan, 1}, Point{2, 2}}}}));

  // One coordinate: no segments, so it meets nothing, yet closed, so it
  // holds its own coordinate.
  const Geometry one{Line{{Point{1, 2}}}};
  // The two answers differ because containment accepts the lone coordinate, whereas intersection
  // goes by segments and there are none.
  EXPECT_TRUE(one.contains(p12));
  EXPECT_FALSE(one.intersects(p12));
  EXPECT_FALSE(one.intersects(sq));
  // The platform is given an empty line string in place of this one, so the square does not
  // contain it even though (1, 2) lies inside.
  EXPECT_FALSE(sq.contains(one));
  EXPECT_FALSE(wkt("LINESTRING (0 0, 4 0)").contains(wkt("LINESTRING EMPTY")));
  EXPECT_FALSE(wkt("LINESTRING EMPTY").intersects(wkt("POINT (0 0)")));

  // Relation tests take rings as they are: an open ring has no closing edge.
  Polygon open;
  // Built directly, because array_to_polygon would add the closing point.
  open.exterior.points = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  // A point is decided by the ring predicate without converting the polygon, so the open ring
  // still gives an answer.
  EXPECT_TRUE(Geometry{open}.contains(Geometry{Point{2, 2}}));
  EXPECT_FALSE(Geometry{open}.intersects(Geometry{Point{-1, 5}}));
  // The platform refuses an open ring: false rather than a failure.
  EXPECT_FALSE(Geometry{open}.contains(wkt("LINESTRING (1 1, 2 2)")));
  // The line lies well inside the square, so with a closed ring both this and the containment
  // above would be true.
  EXPECT_FALSE(Geometry{open}.intersects(wkt("LINESTRING (1 1, 2 2)")));
}

TEST(GeometryRelation, DeepCollectionsDoNotOverflow) {
  Geometry g{Point{1, 1}};
  for (int i = 0; i < 100000; ++i) {
    Collection c;
    // Moving g keeps each step cheap; copying would repeat the whole nest on each of the 100000
    // rounds.
    c.geometries.push_back(std::move(g));
    g = Geometry{std::move(c)};
  }
  EXPECT_TRUE(g.contains(Geometry{Point{1, 1}}));
  // The extra parentheses keep the comma inside the braces from splitting the macro's argument.
  EXPECT_TRUE((Geometry{Point{1, 1}}.contains(g)));
  EXPECT_TRUE(g.intersects(g));
  EXPECT_TRUE(g.as_coordinates().is_array());
  // Copying, comparing and finally destroying both nests have to cope with the same depth as the
  // relations.
  Geometry copy = g;
  EXPECT_TRUE(copy.eq(g));
}

// ---------------------------------------------------------------- readers

Value arr(std::initializer_list<Value> v) { return Value(Array(v)); }
Value pt(Value x, Value y) { return arr({std::move(x), std::move(y)}); }

TEST(GeometryReaders, ShapesAndRefusals) {
  EXPECT_EQ(Geometry::point_from_array(pt(1, 2))->y, 2.0);
  EXPECT_FALSE(Geometry::point_from_array(arr({1, 2, 3})));
  EXPECT_FALSE(Geometry::point_from_array(pt(1, "2")));

  const Value empty = arr({});
  EXPECT_TRUE((Geometry::array_to_line(empty)->points.empty()));
  EXPECT_TRUE(Geometry::array_to_multipoint(empty)->points.empty());
  EXPECT_TRUE(Geometry::array_to_multiline(empty)->lines.empty());
  EXPECT_TRUE(Geometry::array_to_multipolygon(empty)->polygons.empty());
  // The one reader that refuses an empty array, as a polygon needs an entry for its exterior.
  EXPECT_FALSE(Geometry::array_to_polygon(empty));

  const Value tri = arr({pt(0, 0), pt(1, 0), pt(1, 1)});
  struct Case {
    const char* name;
    Value input;
    std::optional<Geometry> got;
    std::optional<Geometry> want;
  };
  auto g = [](auto x) { return std::optional<Geometry>(Geometry{std::move(x)}); };
  // Turns each reader's own optional type into an optional Geometry, so that all cases fit one
  // table; a refusal stays empty.
  auto lift = [&](auto r) { return r ? g(std::move(*r)) : std::nullopt; };
  const Value closed = arr({pt(0, 0), pt(1, 0), pt(1, 1), pt(0, 0)});
  // The refused rows fail at different depths: [1, 2] is an array but its elements are not points,
  // and an empty polygon inside a multi-polygon refuses the outer value. An empty hole, by
  // contrast, is kept as a line without points.
  Case cases[] = {
      {"ring closed", arr({tri}), lift(Geometry::array_to_polygon(arr({tri}))),
       g(Polygon{Line{{{0, 0}, {1, 0}, {1, 1}, {0, 0}}}, {}})},
      {"closed ring kept", arr({closed}), lift(Geometry::array_to_polygon(arr({closed}))),
       g(Polygon{Line{{{0, 0}, {1, 0}, {1, 1}, {0, 0}}}, {}})},
      {"holes closed, empty ring kept", arr({tri, tri, empty}),
       lift(Geometry::array_to_polygon(arr({tri, tri, empty}))),
       g(Polygon{Line{{{0, 0}, {1, 0}, {1, 1}, {0, 0}}}, {Line{{{0, 0}, {1, 0}, {1, 1}, {0, 0}}}, Line{}}})},
      {"bad ring", arr({tri, arr({1, 2})}), lift(Geometry::array_to_polygon(arr({tri, arr({1, 2})}))),
       std::nullopt},
      {"line of mixed numbers", arr({pt(1, 2.5), pt(Value(Decimal::from_i64(3)), -1)}),
       lift(Geometry::array_to_line(arr({pt(1, 2.5), pt(Value(Decimal::from_i64(3)), -1)}))),
       g(Line{{{1, 2.5}, {3, -1}}})},
      {"line with a bad point", arr({pt(1, 2), arr({1})}), lift(Geometry::array_to_line(arr({pt(1, 2), arr({1})}))),
       std::nullopt},
      {"not an array", Value(1), lift(Geometry::array_to_multiline(Value(1))), std::nullopt},
      {"multi-line with a bad member", arr({tri, pt(1, 2)}), lift(Geometry::array_to_multiline(arr({tri, pt(1, 2)}))),
       std::nullopt},
      {"multi-polygon", arr({arr({tri})}), lift(Geometry::array_to_multipolygon(arr({arr({tri})}))),
       g(MultiPolygon{{Polygon{Line{{{0, 0}, {1, 0}, {1, 1}, {0, 0}}}, {}}}})},
      {"multi-polygon with an empty polygon", arr({arr({})}), lift(Geometry::array_to_multipolygon(arr({arr({})}))),
       std::nullopt},
      {"multi-point", tri, lift(Geometry::array_to_multipoint(tri)), g(MultiPoint{{{0, 0}, {1, 0}, {1, 1}}})},
  };
  for (const auto& c : cases) {
    // Stops the test when only one side has a value, so the comparison below does not read an
    // empty optional.
    ASSERT_EQ(c.got.has_value(), c.want.has_value()) << c.name;
    if (c.want) {
      EXPECT_EQ(*c.got, *c.want) << c.name;
    }
  }
}

// ---------------------------------------------------------------- forms

// Every number of a coordinate form is a Float.
bool all_floats(const Value& v) {
  if (v.is_number()) return v.as_number().v.index() == 1;
  // Anything that is neither a number nor an array fails, while an empty array passes, as an empty
  // geometry has no numbers to check.
  if (!v.is_array()) return false;
  for (const Value& e : v.as_array())
    if (!all_floats(e)) return false;
  return true;
}

TEST(GeometryForms, CoordinatesAndObjects) {
  const Geometry point{Point{1, 2}};
  const Object po = point.as_object();
  EXPECT_EQ(po.size(), 2u);
  EXPECT_EQ(po.at("type"), Value("Point"));
  EXPECT_EQ(po.at("coordinates"), pt(1.0, 2.0));

  const Geometry gc = wkt("GEOMETRYCOLLECTION (POINT (1 2), LINESTRING (0 0, 1 1))");
  const Object go = gc.as_object();
  EXPECT_EQ(go.size(), 2u);
  EXPECT_EQ(go.at("type"), Value("GeometryCollection"));
  // The members are plain coordinate arrays, with no type or keys of their own.
  EXPECT_EQ(go.at("geometries"), arr({pt(1.0, 2.0), arr({pt(0.0, 0.0), pt(1.0, 1.0)})}));
  EXPECT_FALSE(go.contains("coordinates"));

  struct Case {
    const char* wkt;
    const char* type;
    Value coords;
  } cases[] = {
      {"LINESTRING (0 0, 1 1)", "LineString", arr({pt(0, 0), pt(1, 1)})},
      {"POLYGON ((0 0, 1 0, 1 1, 0 0), (0 0, 1 0, 1 1, 0 0))", "Polygon",
       arr({arr({pt(0, 0), pt(1, 0), pt(1, 1), pt(0, 0)}), arr({pt(0, 0), pt(1, 0), pt(1, 1), pt(0, 0)})})},
      {"MULTIPOINT ((1 2), (3 4))", "MultiPoint", arr({pt(1, 2), pt(3, 4)})},
      {"MULTILINESTRING ((1 2, 3 4), EMPTY)", "MultiLineString", arr({arr({pt(1, 2), pt(3, 4)}), arr({})})},
      {"MULTIPOLYGON (((0 0, 1 0, 1 1, 0 0)))", "MultiPolygon", arr({arr({arr({pt(0, 0), pt(1, 0), pt(1, 1), pt(0, 0)})})})},
      {"GEOMETRYCOLLECTION EMPTY", "GeometryCollection", arr({})},
  };
  for (const auto& c : cases) {
    const Geometry g = wkt(c.wkt);
    EXPECT_EQ(g.as_coordinates(), c.coords) << c.wkt;
    // Checked apart from the comparison above, whose expected values are written with integer
    // literals.
    EXPECT_TRUE(all_floats(g.as_coordinates())) << c.wkt;
    EXPECT_EQ(g.as_object().at("type"), Value(c.type)) << c.wkt;
  }
  // The coordinate form reads back through the matching reader.
  const Geometry poly = wkt("POLYGON ((0 0, 4 0, 4 4, 0 0), (1 1, 2 1, 2 2, 1 1))");
  // The rings are already closed, so the reader adds no point and the result equals the original
  // exactly.
  EXPECT_EQ(Geometry{*Geometry::array_to_polygon(poly.as_coordinates())}, poly);
}

}  // namespace
}  // namespace engine::sql
