// The query and geometry forms, which name nodes their descriptions do not.
#include "engine/sql/geometry.h"
#include "engine/sql/stack.h"
#include "sdk/content/content_walks.h"

namespace sdk::content {

namespace {

namespace sql = engine::sql;

// Names the inner of the two newtype layers around a query's statement list; the outer one is the
// query marker.
constexpr std::string_view kStatementsName = "Statements";

Content coord_node(const sql::Point& p) {
  std::vector<Field> f;
  f.reserve(2);
  f.emplace_back("x", Content::f64(p.x));
  f.emplace_back("y", Content::f64(p.y));
  return Content::fields_struct("Coord", std::move(f));
}
// A point that stands alone or sits in a MultiPoint has this extra Point layer, while the
// positions inside a line or a polygon ring are bare Coord nodes.
Content point_node(const sql::Point& p) { return Content::newtype_struct("Point", coord_node(p)); }
Content coords_node(const std::vector<sql::Point>& ps) {
  std::vector<Content> items;
  items.reserve(ps.size());
  for (const auto& p : ps) items.push_back(coord_node(p));
  return Content::seq(std::move(items));
}
Content line_node(const sql::Line& l) { return Content::newtype_struct("LineString", coords_node(l.points)); }
Content lines_node(const std::vector<sql::Line>& ls) {
  std::vector<Content> items;
  items.reserve(ls.size());
  for (const auto& l : ls) items.push_back(line_node(l));
  return Content::seq(std::move(items));
}
Content polygon_node(const sql::Polygon& p) {
  std::vector<Field> f;
  f.reserve(2);
  f.emplace_back("exterior", line_node(p.exterior));
  f.emplace_back("interiors", lines_node(p.interiors));
  return Content::fields_struct("Polygon", std::move(f));
}

// Yields one enum node whose index is that of the held alternative. A MultiPoint of (1, 2), which
// the reader expects at position 3, becomes the variant names[3] around a MultiPoint struct,
// around a sequence, around Point, around Coord with x = 1 and y = 2.
Result<Content> geometry_body(const sql::Geometry& g, bool human) {
  static constexpr auto names = walk::variant_names<sql::Geometry>();
  const auto at = static_cast<std::uint32_t>(g.v.index());
  auto tagged = [&](Content&& c) {
    return Content::newtype_variant(kEnumMarkers[kGeometryM], at, names[at], std::move(c));
  };
  return std::visit(
      [&](const auto& s) -> Result<Content> {
        using S = std::remove_cvref_t<decltype(s)>;
        if constexpr (std::is_same_v<S, sql::Point>) {
          return tagged(point_node(s));
        } else if constexpr (std::is_same_v<S, sql::Line>) {
          return tagged(line_node(s));
        } else if constexpr (std::is_same_v<S, sql::Polygon>) {
          return tagged(polygon_node(s));
        } else if constexpr (std::is_same_v<S, sql::MultiPoint>) {
          std::vector<Content> items;
          items.reserve(s.points.size());
          for (const auto& p : s.points) items.push_back(point_node(p));
          return tagged(Content::newtype_struct("MultiPoint", Content::seq(std::move(items))));
        } else if constexpr (std::is_same_v<S, sql::MultiLine>) {
          return tagged(Content::newtype_struct("MultiLineString", lines_node(s.lines)));
        } else if constexpr (std::is_same_v<S, sql::MultiPolygon>) {
          std::vector<Content> items;
          items.reserve(s.polygons.size());
          for (const auto& p : s.polygons) items.push_back(polygon_node(p));
          return tagged(Content::newtype_struct("MultiPolygon", Content::seq(std::move(items))));
        } else {
          // What remains is the collection, whose sequence sits directly under the variant with no
          // named struct layer, unlike the Multi forms. Members go through the Hook so that each
          // nested level passes sql::deep again; a direct call to geometry_body would recurse
          // without it.
          std::vector<Content> items;
          items.reserve(s.geometries.size());
          for (const auto& m : s.geometries) {
            auto w = Hook<sql::Geometry>::write(m, human);
            if (!w) return w;
            items.push_back(std::move(*w));
          }
          return tagged(Content::seq(std::move(items)));
        }
      },
      g.v);
}

// A list of shapes: a sequence, each element read by `one`.
template <class E, class F>
Result<std::vector<E>> shape_list(Content&& c, F&& one) {
  if (c.kind != Kind::Seq) return std::unexpected(mismatch("a sequence", c));
  std::vector<E> out;
  // At most 65536 places are reserved up front, whatever the length of the node. A longer list is
  // still read in full and grows through push_back.
  out.reserve(std::min<std::size_t>(c.items.size(), 1 << 16));
  for (auto& e : c.items) {
    auto r = one(std::move(e));
    if (!r) return std::unexpected(std::move(r.error()));
    out.push_back(std::move(*r));
  }
  return out;
}

Result<sql::Geometry> geometry_read_body(Content&& c, Ctx& ctx) {
  static constexpr auto names = walk::variant_names<sql::Geometry>();
  auto o = open_enum(std::move(c), kEnumMarkers[kGeometryM], names);
  if (!o) return std::unexpected(std::move(o.error()));
  // Taken before *o is moved into newtype_payload, since the switch below still needs it.
  const std::size_t pos = o->pos;
  auto p = newtype_payload(std::move(*o), kEnumMarkers[kGeometryM]);
  if (!p) return std::unexpected(std::move(p.error()));
  auto coord = [&](Content&& n) { return content::read<sql::Point>(std::move(n), ctx); };
  // Lone points and MultiPoint items pass through this unwrapping, while the items of a line go to
  // coord directly. It is the same split that point_node and coords_node make when writing.
  auto point = [&](Content&& n) { return coord(unwrap_newtype(std::move(n))); };
  auto line = [&](Content&& n) -> Result<sql::Line> {
    auto ps = shape_list<sql::Point>(unwrap_newtype(std::move(n)), coord);
    if (!ps) return std::unexpected(std::move(ps.error()));
    return sql::Line{std::move(*ps)};
  };
  auto polygon = [&](Content&& n) { return content::read<sql::Polygon>(std::move(n), ctx); };
  auto as_geometry = [](auto&& r) -> Result<sql::Geometry> {
    if (!r) return std::unexpected(std::move(r.error()));
    return sql::Geometry(std::move(*r));
  };
  // The cases are positions in the variant of sql::Geometry, the same numbers geometry_body takes
  // from g.v.index(). Reordering the alternatives would break the match between a case and its
  // shape. A new alternative needs a case of its own, because default reads any position from 6 up
  // as a collection.
  switch (pos) {
    case 0: return as_geometry(point(std::move(*p)));
    case 1: return as_geometry(line(std::move(*p)));
    case 2: return as_geometry(polygon(std::move(*p)));
    case 3: {
      auto ps = shape_list<sql::Point>(unwrap_newtype(std::move(*p)), point);
      if (!ps) return std::unexpected(std::move(ps.error()));
      return sql::Geometry(sql::MultiPoint{std::move(*ps)});
    }
    case 4: {
      auto ls = shape_list<sql::Line>(unwrap_newtype(std::move(*p)), line);
      if (!ls) return std::unexpected(std::move(ls.error()));
      return sql::Geometry(sql::MultiLine{std::move(*ls)});
    }
    case 5: {
      auto ps = shape_list<sql::Polygon>(unwrap_newtype(std::move(*p)), polygon);
      if (!ps) return std::unexpected(std::move(ps.error()));
      return sql::Geometry(sql::MultiPolygon{std::move(*ps)});
    }
    default: {
      // The payload is not unwrapped first, as the writer puts no struct layer around a
      // collection. Reading members through the Hook makes each of them count a nesting level in
      // ctx.
      auto gs = shape_list<sql::Geometry>(std::move(*p), [&](Content&& n) {
        return Hook<sql::Geometry>::read(std::move(n), ctx);
      });
      if (!gs) return std::unexpected(std::move(gs.error()));
      return sql::Geometry(sql::Collection{std::move(*gs)});
    }
  }
}

}  // namespace

Result<Content> Hook<sql::Query>::write(const sql::Query& q, bool human) {
  auto w = content::write(q.statements, human);
  if (!w) return w;
  return Content::newtype_struct(kStructMarkers[kQueryM], Content::newtype_struct(kStatementsName, std::move(*w)));
}
Result<sql::Query> Hook<sql::Query>::read(Content&& c, Ctx& ctx) {
  // Takes off the query marker and then the Statements layer, the reverse of write, to reach the
  // list itself.
  Content list = unwrap_newtype(unwrap_newtype(std::move(c)));
  auto r = content::read<std::vector<sql::Statement>>(std::move(list), ctx);
  if (!r) return std::unexpected(std::move(r.error()));
  return sql::Query{std::move(*r)};
}

Result<Content> Hook<sql::Geometry>::write(const sql::Geometry& g, bool human) {
  return sql::deep([&] { return geometry_body(g, human); });
}
Result<sql::Geometry> Hook<sql::Geometry>::read(Content&& c, Ctx& ctx) {
  // The level is counted before the stack is looked at and stays counted until the body is done,
  // so a collection inside a collection holds two. The lambda may take c by reference because it
  // has run by the time deep returns its result.
  Nest nest(ctx);
  if (nest.too_deep()) return std::unexpected(too_deep());
  return sql::deep([&] { return geometry_read_body(std::move(c), ctx); });
}

}  // namespace sdk::content
