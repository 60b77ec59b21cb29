/*
 * Checks the point, ring and line predicates, then the Shape builders and predicates that run on
 * GEOS. The orientation test reads its points and expected signs from a text table on disk, while
 * the other tests carry their data inline. Ring and line cases point at local vectors, so those
 * vectors must outlive the loop that reads them. The last Shape test consumes what it builds:
 * rings go into polygons, polygons into a collection, and the collection's union is tested at the
 * end.
 */
#include "base/geo/planar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/geo/shape.h"

namespace base::geo {
namespace {

// Without the variable the path is relative to the working directory, so the test then has to
// start in the source root.
std::string source_dir() {
  const char* d = std::getenv("PINEBOX_SOURCE_DIR");
  return d ? d : ".";
}

// Uses the sign of the determinant computed below: for a = (0, 0), b = (1, 0), p = (0, 1) that is
// 1, counterclockwise.
int as_int(Orientation o) {
  return o == Orientation::CounterClockwise ? 1 : o == Orientation::Clockwise ? -1 : 0;
}

// Exact signs from rational arithmetic; many of these points fool the plain
// floating determinant.
TEST(Orient2d, AgreesWithExactArithmetic) {
  std::ifstream in(source_dir() + "/base/geo/testdata/orient.txt");
  ASSERT_TRUE(in) << "missing orient.txt";
  std::string line;
  int n = 0, naive_wrong = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ss(line);
    std::string t[6];
    int want;
    ss >> t[0] >> t[1] >> t[2] >> t[3] >> t[4] >> t[5] >> want;
    double v[6];
    for (int i = 0; i < 6; ++i) v[i] = std::strtod(t[i].c_str(), nullptr);
    const Coord a{v[0], v[1]}, b{v[2], v[3]}, p{v[4], v[5]};
    EXPECT_EQ(as_int(orient2d(a, b, p)), want) << line;
    const double naive = (a.x - p.x) * (b.y - p.y) - (a.y - p.y) * (b.x - p.x);
    // The two comparisons yield a sign of -1, 0 or 1; a mismatch with want adds one.
    naive_wrong += ((naive > 0) - (naive < 0)) != want;
    ++n;
  }
  // An empty or truncated table would otherwise pass, with little or nothing compared.
  EXPECT_GT(n, 500);
  EXPECT_GT(naive_wrong, 20) << "the table no longer exercises the exact path";
}

// Collinear alone does not put p on a segment: on_segment and position_in_ring compare coordinates
// too, and a NaN in p fails those comparisons.
TEST(Orient2d, NonFiniteInputIsCollinear) {
  const double nan = std::nan("");
  EXPECT_EQ(orient2d({0, 0}, {1, 1}, {nan, 0}), Orientation::Collinear);
  EXPECT_EQ(orient2d({nan, nan}, {1, 1}, {2, 2}), Orientation::Collinear);
}

TEST(PositionInRing, WindingAndBoundary) {
  const std::vector<Coord> square{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}};
  const std::vector<Coord> clockwise{{0, 0}, {0, 4}, {4, 4}, {4, 0}, {0, 0}};
  // No closing edge is added: (0, 2) is not on this ring.
  const std::vector<Coord> open{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  const std::vector<Coord> one{{1, 1}};
  const std::vector<Coord> none;
  // The case (-1, 0) on the square is level with the bottom edge, which adds nothing because it
  // ends at p's height. The right edge then counts +1 and the left edge -1, so the winding is 0:
  // outside. A clockwise ring winds to -1 around (2, 2), which is still inside.
  struct Case {
    const std::vector<Coord>* ring;
    Coord p;
    Position want;
  } cases[] = {
      {&square, {2, 2}, Position::Inside},     {&square, {5, 2}, Position::Outside},
      {&square, {4, 2}, Position::Boundary},   {&square, {0, 0}, Position::Boundary},
      {&square, {2, 4}, Position::Boundary},   {&square, {-1, 0}, Position::Outside},
      {&square, {2, 0}, Position::Boundary},   {&clockwise, {2, 2}, Position::Inside},
      {&clockwise, {0, 2}, Position::Boundary}, {&open, {0, 2}, Position::Inside},
      {&open, {2, 2}, Position::Inside},       {&one, {1, 1}, Position::Boundary},
      {&one, {1, 2}, Position::Outside},       {&none, {0, 0}, Position::Outside},
      {&square, {std::nan(""), 2}, Position::Outside},
  };
  for (const auto& c : cases)
    EXPECT_EQ(position_in_ring(std::span<const Coord>(*c.ring), c.p), c.want) << c.p.x << " " << c.p.y;
}

TEST(LinePredicates, EndPointsSegmentsAndClosedLines) {
  const std::vector<Coord> open{{0, 0}, {2, 0}, {2, 2}};
  const std::vector<Coord> closed{{0, 0}, {2, 0}, {2, 2}, {0, 0}};
  // One coordinate forms no segment, so nothing touches it, yet it counts as closed and contains
  // its point. Two equal coordinates do form a segment, so both predicates hold.
  const std::vector<Coord> one{{1, 1}};
  const std::vector<Coord> zero{{1, 1}, {1, 1}};
  struct Case {
    const std::vector<Coord>* line;
    Coord p;
    bool contains, touches;
  } cases[] = {
      {&open, {0, 0}, false, true},  {&open, {2, 2}, false, true},  {&open, {1, 0}, true, true},
      {&open, {2, 0}, true, true},   {&open, {2, 1}, true, true},   {&open, {1, 1}, false, false},
      {&open, {3, 0}, false, false}, {&closed, {0, 0}, true, true}, {&closed, {1, 1}, true, true},
      {&one, {1, 1}, true, false},   {&one, {0, 0}, false, false},  {&zero, {1, 1}, true, true},
  };
  for (const auto& c : cases) {
    const std::span<const Coord> l(*c.line);
    EXPECT_EQ(line_contains_point(l, c.p), c.contains) << c.p.x << " " << c.p.y;
    EXPECT_EQ(line_touches_point(l, c.p), c.touches) << c.p.x << " " << c.p.y;
  }
  // Collinear but beyond the bounding box, and a near miss resolved exactly.
  const std::vector<Coord> diag{{0, 0}, {0.3, 0.9}};
  EXPECT_FALSE(on_segment({0, 0}, {1, 1}, {2, 2}));
  // Inside the bounding box, so only the orientation test can reject this point.
  EXPECT_FALSE(on_segment(diag[0], diag[1], {0.1, 0.30000000000000004}));
  EXPECT_TRUE(on_segment({0, 0}, {4, 2}, {2, 1}));
}

TEST(Shape, PlatformRefusalsAreErrors) {
  const double nan = std::nan("");
  // GEOS refuses this ring and the single-point line below; the NaN and infinity are stopped
  // earlier, by the finiteness check in point().
  const std::vector<Coord> unclosed{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const std::vector<Coord> single{{0, 0}};
  EXPECT_FALSE(Shape::point({nan, 0}));
  EXPECT_FALSE(Shape::point({INFINITY, 0}));
  EXPECT_FALSE(Shape::ring(std::span<const Coord>(unclosed)));
  EXPECT_FALSE(Shape::line(std::span<const Coord>(single)));
  // The temporary vector lives until the end of this statement, which is enough because ring()
  // copies the points.
  auto ok = Shape::ring(std::span<const Coord>(std::vector<Coord>{{0, 0}, {4, 0}, {4, 4}, {0, 0}}));
  ASSERT_TRUE(ok);
  EXPECT_TRUE(Shape::polygon(std::move(*ok), {}));
}

TEST(Shape, Predicates) {
  const std::vector<Coord> sq{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}};
  auto poly = Shape::polygon(*Shape::ring(std::span<const Coord>(sq)), {});
  ASSERT_TRUE(poly);
  auto edge = Shape::line(std::span<const Coord>(std::vector<Coord>{{0, 0}, {4, 0}}));
  auto diag = Shape::line(std::span<const Coord>(std::vector<Coord>{{0, 0}, {4, 4}}));
  ASSERT_TRUE(edge && diag);
  // The edge lies wholly on the polygon's boundary, so the interiors never meet: covered but not
  // contained. The diagonal runs through the interior and passes both.
  EXPECT_FALSE(*contains(*poly, *edge));
  EXPECT_TRUE(*covers(*poly, *edge));
  EXPECT_TRUE(*contains(*poly, *diag));
  EXPECT_TRUE(*intersects(*edge, *diag));
  std::vector<Shape> two;
  // Leaves poly without a geometry, so its predicates have to be tested before this.
  two.push_back(std::move(*poly));
  two.push_back(*Shape::polygon(*Shape::ring(std::span<const Coord>(std::vector<Coord>{
                                    {2, 2}, {6, 2}, {6, 6}, {2, 6}, {2, 2}})),
                                {}));
  auto gc = Shape::multi(Shape::Multi::Collection, std::move(two));
  ASSERT_TRUE(gc);
  auto u = gc->unary_union();
  ASSERT_TRUE(u);
  // Neither square holds this line alone: (5, 5) is outside the first and (1, 1) outside the
  // second.
  auto across = Shape::line(std::span<const Coord>(std::vector<Coord>{{1, 1}, {5, 5}}));
  EXPECT_TRUE(*contains(*u, *across));
}

}  // namespace
}  // namespace base::geo
