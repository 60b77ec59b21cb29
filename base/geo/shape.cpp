/*
 * Builds and tests geometries through the GEOS C API, with each Shape owning one GEOS pointer.
 * Coordinates are checked, copied into a GEOS sequence and turned into a geometry; polygons and
 * collections then take over the pointers of the shapes passed in. Calls go through a context
 * private to the calling thread. When GEOS reports a failure, its handler stores the message there
 * and platform_error() moves it into the returned error.
 */
#include "base/geo/shape.h"

#include <geos_c.h>

#include <cmath>
#include <limits>
#include <string>

namespace base::geo {

namespace {

// One platform context per thread; its last error message is kept for the
// failure text.
struct Context {
  GEOSContextHandle_t h;
  std::string last_error;
  Context() : h(GEOS_init_r()) {
    // The captureless lambda converts to a plain function pointer, so the object reaches it as
    // user data through this.
    GEOSContext_setErrorMessageHandler_r(
        h, [](const char* msg, void* self) { static_cast<Context*>(self)->last_error = msg ? msg : ""; }, this);
    GEOSContext_setNoticeMessageHandler_r(h, [](const char*, void*) {}, nullptr);
  }
  ~Context() { GEOS_finish_r(h); }
  // GEOS keeps this object's address for the error handler, and h must be finished exactly once,
  // so the object can be neither copied nor moved.
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
};

// Created on a thread's first call and destroyed when that thread ends.
Context& context() {
  thread_local Context c;
  return c;
}
GEOSContextHandle_t ctx() { return context().h; }

// Uses up the stored message: without the clear, a later failure that reports no text would repeat
// an old one.
std::unexpected<std::string> platform_error(std::string_view what) {
  std::string msg(what);
  auto& c = context();
  if (!c.last_error.empty()) {
    msg += ": ";
    msg += c.last_error;
    c.last_error.clear();
  }
  return std::unexpected(std::move(msg));
}

GEOSGeometry* geom(void* g) { return static_cast<GEOSGeometry*>(g); }

Result<GEOSCoordSequence*> sequence(std::span<const Coord> pts) {
  // GEOS counts in unsigned, so a larger size would wrap in the cast below.
  if (pts.size() > std::numeric_limits<unsigned>::max()) return fail("too many coordinates");
  // Runs before the allocation, so a rejected point leaves nothing to free.
  for (const Coord& c : pts)
    if (!std::isfinite(c.x) || !std::isfinite(c.y)) return fail("non-finite coordinate");
  GEOSCoordSequence* s = GEOSCoordSeq_create_r(ctx(), static_cast<unsigned>(pts.size()), 2);
  if (!s) return platform_error("coordinate sequence");
  for (unsigned i = 0; i < pts.size(); ++i) GEOSCoordSeq_setXY_r(ctx(), s, i, pts[i].x, pts[i].y);
  // The caller owns s until it hands it to a geometry constructor.
  return s;
}

// GEOS predicates return 0 for false, 1 for true and 2 for an exception. Testing for 2 first keeps
// an error from passing as false.
Result<bool> predicate(char r, std::string_view what) {
  if (r == 2) return platform_error(what);
  return r == 1;
}

}  // namespace

Shape& Shape::operator=(Shape&& o) noexcept {
  // On self-assignment the destroy below would free the very geometry being kept.
  if (this != &o) {
    if (g_) GEOSGeom_destroy_r(ctx(), geom(g_));
    g_ = o.g_;
    o.g_ = nullptr;
  }
  return *this;
}

Shape::~Shape() {
  // g_ is null once a shape has been moved from or its geometry handed to a polygon or collection.
  if (g_) GEOSGeom_destroy_r(ctx(), geom(g_));
}

Result<Shape> Shape::point(Coord c) {
  if (!std::isfinite(c.x) || !std::isfinite(c.y)) return fail("non-finite coordinate");
  GEOSGeometry* g = GEOSGeom_createPointFromXY_r(ctx(), c.x, c.y);
  if (!g) return platform_error("point");
  return Shape(g);
}

Result<Shape> Shape::line(std::span<const Coord> pts) {
  if (pts.empty()) {
    GEOSGeometry* g = GEOSGeom_createEmptyLineString_r(ctx());
    if (!g) return platform_error("line string");
    return Shape(g);
  }
  GEOSCoordSequence* s = TRY(sequence(pts));
  GEOSGeometry* g = GEOSGeom_createLineString_r(ctx(), s);  // takes s, also on failure
  if (!g) return platform_error("line string");
  return Shape(g);
}

Result<Shape> Shape::ring(std::span<const Coord> pts) {
  GEOSCoordSequence* s = TRY(sequence(pts));
  // As in line(), GEOS takes s even on failure, so the error path frees nothing.
  GEOSGeometry* g = GEOSGeom_createLinearRing_r(ctx(), s);
  if (!g) return platform_error("ring");
  return Shape(g);
}

Result<Shape> Shape::polygon(Shape exterior, std::vector<Shape> holes) {
  // Returns before any pointer is handed over, so the parameters' destructors still free the
  // rings.
  if (holes.size() > std::numeric_limits<unsigned>::max()) return fail("too many rings");
  std::vector<GEOSGeometry*> hs;
  hs.reserve(holes.size());
  for (auto& h : holes) hs.push_back(geom(h.g_));
  GEOSGeometry* g = GEOSGeom_createPolygon_r(ctx(), geom(exterior.g_), hs.data(), static_cast<unsigned>(hs.size()));
  // The platform takes the rings whether or not it succeeds.
  exterior.g_ = nullptr;
  // A pointer left in place would be destroyed twice, once by GEOS and once by the Shape.
  for (auto& h : holes) h.g_ = nullptr;
  if (!g) return platform_error("polygon");
  return Shape(g);
}

Result<Shape> Shape::multi(Multi kind, std::vector<Shape> members) {
  if (members.size() > std::numeric_limits<unsigned>::max()) return fail("too many members");
  int type = GEOS_GEOMETRYCOLLECTION;
  switch (kind) {
    case Multi::Points:
      type = GEOS_MULTIPOINT;
      break;
    case Multi::Lines:
      type = GEOS_MULTILINESTRING;
      break;
    case Multi::Polygons:
      type = GEOS_MULTIPOLYGON;
      break;
    case Multi::Collection:
      break;
  }
  std::vector<GEOSGeometry*> ms;
  ms.reserve(members.size());
  for (auto& m : members) ms.push_back(geom(m.g_));
  GEOSGeometry* g = GEOSGeom_createCollection_r(ctx(), type, ms.data(), static_cast<unsigned>(ms.size()));
  // The same handover as in polygon(): the members must not free what GEOS now owns.
  for (auto& m : members) m.g_ = nullptr;
  if (!g) return platform_error("collection");
  return Shape(g);
}

Result<Shape> Shape::unary_union() const {
  // Creates a separate geometry; this shape keeps its own.
  GEOSGeometry* g = GEOSUnaryUnion_r(ctx(), geom(g_));
  if (!g) return platform_error("union");
  return Shape(g);
}

// The outer result tells whether GEOS could answer, the inner bool is the answer, so callers need
// to check both.
Result<bool> contains(const Shape& a, const Shape& b) {
  return predicate(GEOSContains_r(ctx(), geom(a.g_), geom(b.g_)), "contains");
}
Result<bool> covers(const Shape& a, const Shape& b) {
  return predicate(GEOSCovers_r(ctx(), geom(a.g_), geom(b.g_)), "covers");
}
Result<bool> intersects(const Shape& a, const Shape& b) {
  return predicate(GEOSIntersects_r(ctx(), geom(a.g_), geom(b.g_)), "intersects");
}

}  // namespace base::geo
