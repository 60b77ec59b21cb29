/*
 * Reads an object whose first key hints at a geometry and decides, key by key, whether it is one.
 * The entry steps branch on that first key; when the names, their order and the shape of the value
 * all fit and the object then closes, the result is a geometry. At the first departure the entries
 * read so far move into the general object steps, so no token is read twice. The span of the
 * opening brace travels along for the error about a missing close.
 */
#include "engine/syn/geometry_literal.h"

#include "engine/syn/grammar.h"
#include "engine/syn/value_steps.h"

namespace engine::syn {
namespace {

constexpr std::string_view kCollection = "GeometryCollection";

PResult<void> colon(Parser& p) {
  TRY(expect_token(p, TokenTag::Colon, ":"));
  return {};
}

// Peeks without consuming, so when the value of `type` is not a plain string it is still unread
// for the general object step.
bool at_string(Parser& p) {
  TokenKind k = p.peek().kind;
  return k == TokenKind(QuoteKind::Plain) || k == TokenKind(QuoteKind::PlainDouble);
}

// The geometry of a coordinate type name, when `v` has its shape; nullopt
// for a name that is no coordinate type as well.
std::optional<sql::Geometry> read_coordinates(std::string_view type, const sql::Value& v) {
  // Each reader yields an optional of its own type; this turns a filled one into a Geometry and
  // passes an empty one on as a failed shape.
  auto wrap = [](auto o) -> std::optional<sql::Geometry> {
    if (!o) return std::nullopt;
    return sql::Geometry(std::move(*o));
  };
  if (type == "Point") return wrap(sql::Geometry::point_from_array(v));
  if (type == "LineString") return wrap(sql::Geometry::array_to_line(v));
  if (type == "Polygon") return wrap(sql::Geometry::array_to_polygon(v));
  if (type == "MultiPoint") return wrap(sql::Geometry::array_to_multipoint(v));
  if (type == "MultiLineString") return wrap(sql::Geometry::array_to_multiline(v));
  if (type == "MultiPolygon") return wrap(sql::Geometry::array_to_multipolygon(v));
  return std::nullopt;
}

// Must list the same names as read_coordinates. A name found here alone would always end as an
// object, and one found there alone would not be reached.
bool is_coordinate_type(std::string_view t) {
  return t == "Point" || t == "LineString" || t == "Polygon" || t == "MultiPoint" || t == "MultiLineString" ||
         t == "MultiPolygon";
}

// Every element already a geometry: the collection; otherwise nothing.
std::optional<sql::Geometry> read_collection(const sql::Value& v) {
  const sql::Array* a = v.get_if<sql::Array>();
  if (!a) return std::nullopt;
  // The whole array is checked before anything is copied, so one element that is no geometry
  // rejects it. An empty array passes and gives an empty collection.
  for (const sql::Value& e : *a)
    if (!e.get_if<sql::Geometry>()) return std::nullopt;
  sql::Collection c;
  c.geometries.reserve(a->size());
  for (const sql::Value& e : *a) c.geometries.push_back(e.get<sql::Geometry>());
  return sql::Geometry(std::move(c));
}

// The elements of an initializer list are const, so each value is copied into the object even when
// the caller moved it into the list. A repeated key would keep its last value.
sql::Object entries(std::initializer_list<std::pair<std::string_view, sql::Value>> kv) {
  sql::Object o;
  for (auto& [k, v] : kv) o.insert_or_assign(std::string(k), v);
  return o;
}

// This and the next two helpers are the ways back to an ordinary object, chosen by what has been
// consumed: a further key with its colon here, a comma for rest, and nothing after the last value
// for closed.
PResult<sql::Value> from_key(Parser& p, std::string key, sql::Object e, Span open) {
  return sql::Value(TRY(parse_object_from_key(p, std::move(key), std::move(e), open)));
}
PResult<sql::Value> rest(Parser& p, sql::Object e, Span open) {
  return sql::Value(TRY(parse_object(p, std::move(e), open)));
}
PResult<sql::Value> closed(Parser& p, sql::Object e, Span open) {
  TRY(p.expect_closing(kCloseBrace, open));
  return sql::Value(std::move(e));
}

// With `{ type: 'Point', id: 1 }` the key `id` is not the expected one, so the object continues
// from that key with `type` already entered.
PResult<sql::Value> after_coordinate_type(Parser& p, Span open, std::string type) {
  sql::Value t{sql::Strand(type)};
  if (!p.eat(TokenTag::Comma)) return closed(p, entries({{"type", t}}), open);
  // A trailing comma closes it like any other object.
  if (p.eat(kCloseBrace)) return sql::Value(entries({{"type", t}}));
  std::string key = TRY(parse_object_key(p));
  if (key != "coordinates") {
    TRY(colon(p));
    return from_key(p, std::move(key), entries({{"type", t}}), open);
  }
  TRY(colon(p));
  sql::Value v = TRY(parse_expression(p, 0));
  // The comma is remembered because a closing brace may follow with or without it; without a
  // brace, it tells a further entry from a missing delimiter.
  const bool comma = p.eat(TokenTag::Comma);
  if (p.eat(kCloseBrace)) {
    // A fitting name with an unfitting value is no error: `{ type: 'Point', coordinates: 'x' }`
    // stays an object with both entries.
    if (auto g = read_coordinates(type, v)) return sql::Value(std::move(*g));
    return sql::Value(entries({{"type", t}, {"coordinates", std::move(v)}}));
  }
  // A further key rules out a geometry, so the coordinates stay a plain value even if their shape
  // would fit.
  if (comma) return rest(p, entries({{"type", t}, {"coordinates", std::move(v)}}), open);
  return fail(
      error_at("Unexpected token, expected delimiter `}`", p.recent_span())
          .with_labeled_span(open, "expected this delimiter to close"));
}

PResult<sql::Value> after_collection_type(Parser& p, Span open) {
  sql::Value t{sql::Strand(kCollection)};
  if (!p.eat(TokenTag::Comma)) return closed(p, entries({{"type", t}}), open);
  // A trailing comma closes it like any other object.
  if (p.eat(kCloseBrace)) return sql::Value(entries({{"type", t}}));
  std::string key = TRY(parse_object_key(p));
  if (key != "geometries") {
    TRY(colon(p));
    return from_key(p, std::move(key), entries({{"type", t}}), open);
  }
  TRY(colon(p));
  sql::Value v = TRY(parse_expression(p, 0));
  if (p.eat(TokenTag::Comma)) {
    if (!p.eat(kCloseBrace)) return rest(p, entries({{"type", t}, {"geometries", std::move(v)}}), open);
  } else {
    TRY(p.expect_closing(kCloseBrace, open));
  }
  // Both branches above have consumed the closing brace by now. read_collection does not change
  // `v`, so it can still go into the object when the collection is refused.
  if (auto g = read_collection(v)) return sql::Value(std::move(*g));
  return sql::Value(entries({{"type", t}, {"geometries", std::move(v)}}));
}

}  // namespace

PResult<sql::Value> parse_object_from_type(Parser& p, Span open) {
  TRY(colon(p));
  // The colon is already consumed, as from_key expects, and no entry has been read yet.
  if (!at_string(p)) return from_key(p, "type", {}, open);
  std::string type = TRY(p.parse_strand());
  if (is_coordinate_type(type)) return after_coordinate_type(p, open, std::move(type));
  if (type == kCollection) return after_collection_type(p, open);
  sql::Object e = entries({{"type", sql::Value(sql::Strand(type))}});
  if (p.eat(TokenTag::Comma)) return rest(p, std::move(e), open);
  return closed(p, std::move(e), open);
}

// The value comes before the name that says how to read it, so it is kept as a plain value and
// tried as a geometry once `type` and the closing brace are read.
PResult<sql::Value> parse_object_from_coordinates(Parser& p, Span open) {
  TRY(colon(p));
  sql::Value v = TRY(parse_expression(p, 0));
  if (!p.eat(TokenTag::Comma)) return closed(p, entries({{"coordinates", std::move(v)}}), open);
  if (p.eat(kCloseBrace)) return sql::Value(entries({{"coordinates", std::move(v)}}));
  std::string key = TRY(parse_object_key(p));
  if (key != "type") {
    TRY(colon(p));
    return from_key(p, std::move(key), entries({{"coordinates", std::move(v)}}), open);
  }
  TRY(colon(p));
  if (!at_string(p)) return from_key(p, "type", entries({{"coordinates", std::move(v)}}), open);
  std::string type = TRY(p.parse_strand());
  const bool comma = p.eat(TokenTag::Comma);
  // The name is tested first so that the brace is consumed for a coordinate type alone; for
  // another name it must stay unread for rest or closed below.
  if (is_coordinate_type(type) && p.eat(kCloseBrace)) {
    if (auto g = read_coordinates(type, v)) return sql::Value(std::move(*g));
    return sql::Value(entries({{"coordinates", std::move(v)}, {"type", sql::Value(sql::Strand(type))}}));
  }
  sql::Object e = entries({{"coordinates", std::move(v)}, {"type", sql::Value(sql::Strand(type))}});
  if (comma) return rest(p, std::move(e), open);
  return closed(p, std::move(e), open);
}

PResult<sql::Value> parse_object_from_geometries(Parser& p, Span open) {
  TRY(colon(p));
  sql::Value v = TRY(parse_expression(p, 0));
  // The brace after a trailing comma is peeked and not eaten, because closed consumes it in both
  // cases.
  if (!p.eat(TokenTag::Comma) || p.peek().kind == kCloseBrace)
    return closed(p, entries({{"geometries", std::move(v)}}), open);
  std::string key = TRY(parse_object_key(p));
  if (key != "type") {
    TRY(colon(p));
    return from_key(p, std::move(key), entries({{"geometries", std::move(v)}}), open);
  }
  TRY(colon(p));
  if (!at_string(p)) return from_key(p, "type", entries({{"geometries", std::move(v)}}), open);
  std::string type = TRY(p.parse_strand());
  const bool comma = p.eat(TokenTag::Comma);
  // The same order matters here: a name other than the collection's leaves the brace for the
  // object steps below.
  if (type == kCollection && p.eat(kCloseBrace)) {
    if (auto g = read_collection(v)) return sql::Value(std::move(*g));
    return sql::Value(entries({{"geometries", std::move(v)}, {"type", sql::Value(sql::Strand(type))}}));
  }
  sql::Object e = entries({{"geometries", std::move(v)}, {"type", sql::Value(sql::Strand(type))}});
  if (comma) return rest(p, std::move(e), open);
  return closed(p, std::move(e), open);
}

}  // namespace engine::syn
