// The compact MarqueeQL text of values, record ids, paths, kinds and
// operators.
#include <cstdio>

#include "base/debug_text.h"
#include "engine/sql/clause.h"
#include "engine/sql/escape.h"
#include "engine/sql/fmt.h"
#include "engine/sql/stack.h"
#include "engine/sql/statement_ops.h"

namespace engine::sql {

using base::describe::index_of;

namespace {

void join_values(std::string& out, const std::vector<Value>& vs, std::string_view sep) {
  for (std::size_t i = 0; i < vs.size(); ++i) {
    if (i) out += sep;
    vs[i].fmt(out);
  }
}

void object_text(std::string& out, const Object& o) {
  out += "{ ";
  bool first = true;
  for (const auto& [k, e] : o) {
    if (!first) out += ", ";
    first = false;
    out += escape::quote_object_key(k);
    out += ": ";
    e.fmt(out);
  }
  out += " }";
}


void coord(std::string& out, double c) { base::append_f64(out, c); }

void pair(std::string& out, const Point& p) {
  out += '[';
  coord(out, p.x);
  out += ", ";
  coord(out, p.y);
  out += ']';
}

void coords(std::string& out, const std::vector<Point>& pts) {
  for (std::size_t i = 0; i < pts.size(); ++i) {
    if (i) out += ", ";
    pair(out, pts[i]);
  }
}

void rings(std::string& out, const Polygon& p) {
  out += '[';
  coords(out, p.exterior.points);
  out += ']';
  for (const auto& r : p.interiors) {
    out += ", [";
    coords(out, r.points);
    out += ']';
  }
}

void geometry_text(std::string& out, const Geometry& g) {
  switch (g.v.index()) {
    case index_of<Geometry::Variant, Point>: {
      const auto& p = std::get<Point>(g.v);
      out += '(';
      coord(out, p.x);
      out += ", ";
      coord(out, p.y);
      out += ')';
      return;
    }
    case index_of<Geometry::Variant, Line>:
      out += "{ type: 'LineString', coordinates: [";
      coords(out, std::get<Line>(g.v).points);
      out += "] }";
      return;
    case index_of<Geometry::Variant, Polygon>:
      out += "{ type: 'Polygon', coordinates: [";
      rings(out, std::get<Polygon>(g.v));
      out += "] }";
      return;
    case index_of<Geometry::Variant, MultiPoint>:
      out += "{ type: 'MultiPoint', coordinates: [";
      coords(out, std::get<MultiPoint>(g.v).points);
      out += "] }";
      return;
    case index_of<Geometry::Variant, MultiLine>: {
      out += "{ type: 'MultiLineString', coordinates: [";
      const auto& ls = std::get<MultiLine>(g.v).lines;
      for (std::size_t i = 0; i < ls.size(); ++i) {
        if (i) out += ", ";
        out += '[';
        coords(out, ls[i].points);
        out += ']';
      }
      out += "] }";
      return;
    }
    case index_of<Geometry::Variant, MultiPolygon>: {
      out += "{ type: 'MultiPolygon', coordinates: [";
      const auto& ps = std::get<MultiPolygon>(g.v).polygons;
      for (std::size_t i = 0; i < ps.size(); ++i) {
        if (i) out += ", ";
        out += '[';
        rings(out, ps[i]);
        out += ']';
      }
      out += "] }";
      return;
    }
    default: {
      out += "{ type: 'GeometryCollection', geometries: [";
      const auto& gs = std::get<Collection>(g.v).geometries;
      for (std::size_t i = 0; i < gs.size(); ++i) {
        if (i) out += ", ";
        deep_or_stop([&] { geometry_text(out, gs[i]); });
      }
      out += "] }";
      return;
    }
  }
}

void base64(std::string& out, const std::vector<std::uint8_t>& b) {
  static constexpr char kAlpha[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  for (; i + 3 <= b.size(); i += 3) {
    const std::uint32_t n = (b[i] << 16) | (b[i + 1] << 8) | b[i + 2];
    out += kAlpha[n >> 18];
    out += kAlpha[(n >> 12) & 63];
    out += kAlpha[(n >> 6) & 63];
    out += kAlpha[n & 63];
  }
  if (b.size() - i == 1) {
    const std::uint32_t n = b[i] << 16;
    out += kAlpha[n >> 18];
    out += kAlpha[(n >> 12) & 63];
  } else if (b.size() - i == 2) {
    const std::uint32_t n = (b[i] << 16) | (b[i + 1] << 8);
    out += kAlpha[n >> 18];
    out += kAlpha[(n >> 12) & 63];
    out += kAlpha[(n >> 6) & 63];
  }
}

// Kinds written bare as a range bound; others go in parentheses.
bool bare_bound(const Value& v) { return traits(v.kind()).bare_bound; }

template <class T, class F>
void bounds_text(std::string& out, const Bound<T>& beg, const Bound<T>& end, F&& item) {
  if (auto* v = beg.value()) {
    item(*v);
    if (beg.is_excluded()) out += '>';
  }
  if (end.is_unbounded()) {
    out += "..";
  } else {
    out += end.is_excluded() ? ".." : "..=";
    item(*end.value());
  }
}

void arrow(std::string& out, Dir d) {
  out += d == Dir::In ? "<-" : d == Dir::Out ? "->" : "<->";
}

void tables_joined(std::string& out, const Tables& ts, std::string_view sep) {
  for (std::size_t i = 0; i < ts.size(); ++i) {
    if (i) out += sep;
    out += escape::ident_text(ts[i].name);
  }
}

void idioms_joined(std::string& out, const auto& items) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    fmt(out, items[i].path);
  }
}

void graph_text(std::string& out, const Graph& g) {
  arrow(out, g.dir);
  if (g.what.size() <= 1 && !g.cond && !g.alias) {
    if (g.what.empty()) out += '?';
    else out += escape::ident_text(g.what[0].name);
    return;
  }
  out += '(';
  if (g.what.empty()) out += '?';
  else tables_joined(out, g.what, ", ");
  if (g.cond) {
    out += " WHERE ";
    g.cond->v.fmt(out);
  }
  if (g.split) {
    out += " SPLIT ON ";
    idioms_joined(out, g.split->splits);
  }
  if (g.group) {
    if (g.group->groups.empty()) {
      out += " GROUP ALL";
    } else {
      out += " GROUP BY ";
      idioms_joined(out, g.group->groups);
    }
  }
  if (g.order) {
    out += " ORDER BY ";
    if (std::holds_alternative<Ordering::Random>(g.order->v)) {
      out += "RAND()";
    } else {
      const auto& os = std::get<OrderList>(g.order->v).orders;
      for (std::size_t i = 0; i < os.size(); ++i) {
        if (i) out += ", ";
        fmt(out, os[i].value);
        if (os[i].collate) out += " COLLATE";
        if (os[i].numeric) out += " NUMERIC";
        if (!os[i].direction) out += " DESC";
      }
    }
  }
  if (g.limit) {
    out += " LIMIT ";
    g.limit->v.fmt(out);
  }
  if (g.start) {
    out += " START ";
    g.start->v.fmt(out);
  }
  if (g.alias) {
    out += " AS ";
    fmt(out, *g.alias);
  }
  out += ')';
}

void destructure_text(std::string& out, const std::vector<DestructurePart>& parts);

void destructure_part_text(std::string& out, const DestructurePart& p) {
  out += escape::ident_text(p.name());
  switch (p.v.index()) {
    case index_of<decltype(DestructurePart::v), DestructurePart::All>:
      out += ".*";
      break;
    case index_of<decltype(DestructurePart::v), DestructurePart::Field>:
      break;
    case index_of<decltype(DestructurePart::v), DestructurePart::Aliased>:
      out += ": ";
      fmt(out, std::get<DestructurePart::Aliased>(p.v).path);
      break;
    default:
      destructure_text(out, std::get<DestructurePart::Destructure>(p.v).parts);
      break;
  }
}

void destructure_text(std::string& out, const std::vector<DestructurePart>& parts) {
  out += ".{ ";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += ", ";
    deep_or_stop([&] { destructure_part_text(out, parts[i]); });
  }
  out += " }";
}

void part_text(std::string& out, const Part& p, bool first) {
  std::visit(
      [&](const auto& x) {
        using X = std::remove_cvref_t<decltype(x)>;
        if constexpr (std::is_same_v<X, Part::All>) out += "[*]";
        else if constexpr (std::is_same_v<X, Part::Flatten>) out += "\u2026";
        else if constexpr (std::is_same_v<X, Part::Last>) out += "[$]";
        else if constexpr (std::is_same_v<X, Part::First>) out += "[0]";
        else if constexpr (std::is_same_v<X, Part::Field>) {
          if (!first) out += '.';
          out += escape::ident_text(x.name);
        } else if constexpr (std::is_same_v<X, Part::Index>) {
          out += '[';
          x.n.fmt(out);
          out += ']';
        } else if constexpr (std::is_same_v<X, Part::Where>) {
          out += "[WHERE ";
          x.cond.fmt(out);
          out += ']';
        } else if constexpr (std::is_same_v<X, Part::Graph>) {
          graph_text(out, *x.g);
        } else if constexpr (std::is_same_v<X, Part::Value>) {
          out += '[';
          x.v.fmt(out);
          out += ']';
        } else if constexpr (std::is_same_v<X, Part::Start>) {
          x.v.fmt(out);
        } else if constexpr (std::is_same_v<X, Part::Method>) {
          out += '.';
          out += x.name;
          out += '(';
          join_values(out, x.args, ", ");
          out += ')';
        } else if constexpr (std::is_same_v<X, Part::Destructure>) {
          destructure_text(out, x.parts);
        } else if constexpr (std::is_same_v<X, Part::Optional>) {
          out += '?';
        } else if constexpr (std::is_same_v<X, Part::Recurse>) {
          out += ".{";
          if (auto* f = std::get_if<Recurse::Fixed>(&x.depth.v)) {
            out += std::to_string(f->depth);
          } else {
            const auto& r = std::get<Recurse::Range>(x.depth.v);
            if (r.min) out += std::to_string(*r.min);
            out += "..";
            if (r.max) out += std::to_string(*r.max);
          }
          out += '}';
          if (x.path) {
            out += '(';
            fmt(out, *x.path);
            out += ')';
          }
        } else if constexpr (std::is_same_v<X, Part::Doc>) {
          out += '@';
        } else {
          out += ".@";
        }
      },
      p.v);
}

void duration_text(std::string& out, const Duration& d) {
  const std::uint64_t s = d.secs();
  const std::uint32_t n = d.subsec_nanos();
  if (s == 0 && n == 0) {
    out += "0ns";
    return;
  }
  auto unit = [&](std::uint64_t count, std::string_view u) {
    if (count) {
      out += std::to_string(count);
      out += u;
    }
  };
  const std::uint64_t r = s % 31'536'000, r2 = r % 604'800;
  unit(s / 31'536'000, "y");
  unit(r / 604'800, "w");
  unit(r2 / 86'400, "d");
  unit((r2 % 86'400) / 3'600, "h");
  unit((r2 % 3'600) / 60, "m");
  unit(s % 60, "s");
  unit(n / 1'000'000, "ms");
  unit((n % 1'000'000) / 1'000, "\u00b5s");
  unit(n % 1'000, "ns");
}

void literal_text(std::string& out, const Literal& l);

void kind_map_text(std::string& out, const std::map<std::string, Kind, std::less<>>& m) {
  out += "{ ";
  bool firstp = true;
  for (const auto& [k, v] : m) {
    if (!firstp) out += ", ";
    firstp = false;
    out += escape::quote_object_key(k);
    out += ": ";
    fmt(out, v);
  }
  out += " }";
}

void literal_text(std::string& out, const Literal& l) {
  switch (l.v.index()) {
    case index_of<decltype(Literal::v), Literal::String>:
      out += escape::quote_str(std::get<Literal::String>(l.v).s);
      return;
    case index_of<decltype(Literal::v), Literal::Number>:
      std::get<Literal::Number>(l.v).n.fmt(out);
      return;
    case index_of<decltype(Literal::v), Literal::Duration>:
      duration_text(out, std::get<Literal::Duration>(l.v).d);
      return;
    case index_of<decltype(Literal::v), Literal::Array>: {
      const auto& ks = std::get<Literal::Array>(l.v).kinds;
      out += '[';
      for (std::size_t i = 0; i < ks.size(); ++i) {
        if (i) out += ", ";
        fmt(out, ks[i]);
      }
      out += ']';
      return;
    }
    case index_of<decltype(Literal::v), Literal::Object>:
      kind_map_text(out, std::get<Literal::Object>(l.v).fields);
      return;
    default: {
      const auto& os = std::get<Literal::DiscriminatedObject>(l.v).objects;
      for (std::size_t i = 0; i < os.size(); ++i) {
        if (i) out += " | ";
        kind_map_text(out, os[i]);
      }
      return;
    }
  }
}

void closure_text(std::string& out, const Closure& c) {
  out += '|';
  for (std::size_t i = 0; i < c.args.size(); ++i) {
    if (i) out += ", ";
    out += '$';
    out += escape::ident_text(c.args[i].first);
    out += ": ";
    const bool either = std::holds_alternative<Kind::Either>(c.args[i].second.v);
    if (either) out += '<';
    fmt(out, c.args[i].second);
    if (either) out += '>';
  }
  out += '|';
  if (c.returns) {
    out += " -> ";
    fmt(out, *c.returns);
  }
  out += ' ';
  c.body.fmt(out);
}

void function_text(std::string& out, const Function& f) {
  std::visit(
      [&](const auto& x) {
        using X = std::remove_cvref_t<decltype(x)>;
        if constexpr (std::is_same_v<X, Function::Normal>) {
          out += x.name;
        } else if constexpr (std::is_same_v<X, Function::Custom>) {
          out += "fn::";
          out += x.name;
        } else if constexpr (std::is_same_v<X, Function::Script>) {
          out += "function(";
          join_values(out, x.args, ", ");
          out += ") {";
          out += x.script.source;
          out += '}';
          return;
        } else {
          x.callee.fmt(out);
        }
        out += '(';
        join_values(out, x.args, ", ");
        out += ')';
      },
      f.v);
}

}  // namespace

void fmt(std::string& out, const Idiom& idiom) {
  // Paths nest in recursive parts.
  for (std::size_t i = 0; i < idiom.parts.size(); ++i) deep_or_stop([&] { part_text(out, idiom.parts[i], i == 0); });
}

void fmt(std::string& out, const Kind& k) {
  static constexpr std::string_view kPlain[] = {"any",    "null", "bool",  "bytes",  "datetime", "decimal", "duration",
                                                "float",  "int",  "number", "object", "point",   "string",  "uuid"};
  const std::size_t i = k.v.index();
  if (i < 14) {
    out += kPlain[i];
    return;
  }
  deep_or_stop([&] {
    std::visit(
        [&](const auto& x) {
          using X = std::remove_cvref_t<decltype(x)>;
          if constexpr (std::is_same_v<X, Kind::Record>) {
            out += "record";
            if (!x.tables.empty()) {
              out += '<';
              tables_joined(out, x.tables, " | ");
              out += '>';
            }
          } else if constexpr (std::is_same_v<X, Kind::Geometry>) {
            out += "geometry";
            if (!x.types.empty()) {
              out += '<';
              for (std::size_t j = 0; j < x.types.size(); ++j) {
                if (j) out += " | ";
                out += x.types[j];
              }
              out += '>';
            }
          } else if constexpr (std::is_same_v<X, Kind::Option>) {
            out += "option<";
            fmt(out, *x.inner);
            out += '>';
          } else if constexpr (std::is_same_v<X, Kind::Either>) {
            for (std::size_t j = 0; j < x.kinds.size(); ++j) {
              if (j) out += " | ";
              fmt(out, x.kinds[j]);
            }
          } else if constexpr (std::is_same_v<X, Kind::Set> || std::is_same_v<X, Kind::Array>) {
            out += std::is_same_v<X, Kind::Set> ? "set" : "array";
            const bool any = std::holds_alternative<Kind::Any>(x.inner->v);
            if (x.max || !any) {
              out += '<';
              fmt(out, *x.inner);
              if (x.max) {
                out += ", ";
                out += std::to_string(*x.max);
              }
              out += '>';
            }
          } else if constexpr (std::is_same_v<X, Kind::Function>) {
            out += "function";
          } else if constexpr (std::is_same_v<X, Kind::Range>) {
            out += "range";
          } else if constexpr (std::is_same_v<X, Kind::Literal>) {
            literal_text(out, *x.lit);
          }
        },
        k.v);
  });
}

std::string to_string(const Idiom& i) {
  std::string out;
  fmt(out, i);
  return out;
}
std::string to_string(const Kind& k) {
  std::string out;
  fmt(out, k);
  return out;
}

void fmt_duration(std::string& out, const Duration& d) { duration_text(out, d); }

void Id::fmt(std::string& out) const {
  std::visit(
      [&](const auto& x) {
        using X = std::remove_cvref_t<decltype(x)>;
        if constexpr (std::is_same_v<X, std::int64_t>) {
          out += std::to_string(x);
        } else if constexpr (std::is_same_v<X, std::string>) {
          out += escape::escape_rid(x);
        } else if constexpr (std::is_same_v<X, Uuid>) {
          out += 'u';
          out += escape::quote_str(x.to_string());
        } else if constexpr (std::is_same_v<X, Box<Array>>) {
          Value(*x).fmt(out);
        } else if constexpr (std::is_same_v<X, Box<Object>>) {
          object_text(out, *x);
        } else if constexpr (std::is_same_v<X, Gen>) {
          static constexpr std::string_view kGen[] = {"rand()", "ulid()", "uuid()"};
          out += kGen[static_cast<std::size_t>(x)];
        } else {
          static_assert(std::is_same_v<X, Box<IdRange>>);
          bounds_text(out, x->beg, x->end, [&](const Id& id) { deep_or_stop([&] { id.fmt(out); }); });
        }
      },
      v);
}

void Thing::fmt(std::string& out) const {
  out += escape::escape_rid(tb);
  out += ':';
  id.fmt(out);
}

std::string Thing::to_string() const {
  std::string out;
  fmt(out);
  return out;
}

void Distance::fmt(std::string& out) const {
  static constexpr std::string_view kNames[] = {"CHEBYSHEV", "COSINE",    "EUCLIDEAN",  "HAMMING",
                                                "JACCARD",   "MANHATTAN", "MINKOWSKI ", "PEARSON"};
  out += kNames[v.index()];
  if (auto* m = std::get_if<Minkowski>(&v)) m->order.fmt(out);
}

void Operator::fmt(std::string& out) const {
  std::visit(
      [&](const auto& x) {
        using X = std::remove_cvref_t<decltype(x)>;
        if constexpr (std::is_same_v<X, Matches>) {
          if (x.reference) {
            out += '@';
            out += std::to_string(*x.reference);
            out += '@';
          } else {
            out += "@@";
          }
        } else if constexpr (std::is_same_v<X, Knn>) {
          out += "<|";
          out += std::to_string(x.k);
          if (x.distance) {
            out += ',';
            (*x.distance)->fmt(out);
          }
          out += "|>";
        } else if constexpr (std::is_same_v<X, Ann>) {
          out += "<|";
          out += std::to_string(x.k);
          out += ',';
          out += std::to_string(x.ef);
          out += "|>";
        }
#define PINEBOX_OP_TEXT_(name, index, text) else if constexpr (std::is_same_v<X, name>) out += text;
        PINEBOX_UNIT_OPERATORS(PINEBOX_OP_TEXT_)
#undef PINEBOX_OP_TEXT_
      },
      v);
}

void Value::fmt(std::string& out) const {
  deep_or_stop([&] {
    std::visit(
        [&](const auto& a) {
          using A = std::remove_cvref_t<decltype(a)>;
          if constexpr (std::is_same_v<A, None>) out += "NONE";
          else if constexpr (std::is_same_v<A, Null>) out += "NULL";
          else if constexpr (std::is_same_v<A, bool>) out += a ? "true" : "false";
          else if constexpr (std::is_same_v<A, Number>) a.fmt(out);
          else if constexpr (std::is_same_v<A, Box<Strand>>) out += escape::quote_str(*a);
          else if constexpr (std::is_same_v<A, Duration>) duration_text(out, a);
          else if constexpr (std::is_same_v<A, Datetime>) {
            out += 'd';
            out += escape::quote_str(a.to_rfc3339());
          } else if constexpr (std::is_same_v<A, Uuid>) {
            out += 'u';
            out += escape::quote_str(a.to_string());
          } else if constexpr (std::is_same_v<A, Array>) {
            out += '[';
            join_values(out, a, ", ");
            out += ']';
          } else if constexpr (std::is_same_v<A, Box<Object>>) {
            object_text(out, *a);
          } else if constexpr (std::is_same_v<A, Box<Geometry>>) {
            geometry_text(out, *a);
          } else if constexpr (std::is_same_v<A, Bytes>) {
            out += "encoding::base64::decode(\"";
            base64(out, a.data);
            out += "\")";
          } else if constexpr (std::is_same_v<A, Box<Thing>>) {
            a->fmt(out);
          } else if constexpr (std::is_same_v<A, Box<Param>>) {
            out += '$';
            out += a->name;
          } else if constexpr (std::is_same_v<A, Idiom>) {
            sql::fmt(out, a);
          } else if constexpr (std::is_same_v<A, Box<Table>>) {
            out += escape::ident_text(a->name);
          } else if constexpr (std::is_same_v<A, Box<Mock>>) {
            out += '|';
            if (auto* c = std::get_if<Mock::Count>(&a->v)) {
              out += escape::ident_text(c->tb);
              out += ':';
              out += std::to_string(c->count);
            } else {
              const auto& r = std::get<Mock::Range>(a->v);
              out += escape::ident_text(r.tb);
              out += ':';
              out += std::to_string(r.first);
              out += "..";
              out += std::to_string(r.last);
            }
            out += '|';
          } else if constexpr (std::is_same_v<A, Box<Regex>>) {
            out += '/';
            for (char c : a->pattern) {
              if (c == '/') out += "\\/";
              else out += c;
            }
            out += '/';
          } else if constexpr (std::is_same_v<A, Box<Cast>>) {
            out += '<';
            sql::fmt(out, a->kind);
            out += "> ";
            a->value.fmt(out);
          } else if constexpr (std::is_same_v<A, Box<Block>>) {
            ops::fmt(out, *a);
          } else if constexpr (std::is_same_v<A, Box<Range>>) {
            bounds_text(out, a->beg, a->end, [&](const Value& v) {
              if (bare_bound(v)) {
                v.fmt(out);
              } else {
                out += '(';
                v.fmt(out);
                out += ')';
              }
            });
          } else if constexpr (std::is_same_v<A, Box<Edges>>) {
            a->from.fmt(out);
            arrow(out, a->dir);
            if (a->what.empty()) out += '?';
            else if (a->what.size() == 1) out += escape::ident_text(a->what[0].name);
            else {
              out += '(';
              tables_joined(out, a->what, ", ");
              out += ')';
            }
          } else if constexpr (std::is_same_v<A, Box<Future>>) {
            out += "<future> ";
            ops::fmt(out, a->block);
          } else if constexpr (std::is_same_v<A, Constant>) {
            out += constant_name(a);
          } else if constexpr (std::is_same_v<A, Box<Function>>) {
            function_text(out, *a);
          } else if constexpr (std::is_same_v<A, Box<Subquery>>) {
            ops::fmt(out, *a);
          } else if constexpr (std::is_same_v<A, Box<Expression>>) {
            if (auto* u = std::get_if<Expression::Unary>(&a->v)) {
              u->o.fmt(out);
              u->v.fmt(out);
            } else {
              const auto& b = std::get<Expression::Binary>(a->v);
              b.l.fmt(out);
              out += ' ';
              b.o.fmt(out);
              out += ' ';
              b.r.fmt(out);
            }
          } else if constexpr (std::is_same_v<A, Box<Query>>) {
            ops::fmt(out, *a);
          } else if constexpr (std::is_same_v<A, Box<Model>>) {
            out += "ml::";
            out += a->name;
            out += '<';
            out += a->version;
            out += ">(";
            join_values(out, a->args, ",");
            out += ')';
          } else if constexpr (std::is_same_v<A, Box<Closure>>) {
            closure_text(out, *a);
          }
        },
        v_);
  });
}

std::string Value::to_string() const {
  std::string out;
  fmt(out);
  return out;
}

std::string Value::as_raw_string() const& {
  switch (kind()) {
    case ValueKind::Strand:
      return as_strand();
    case ValueKind::Datetime:
      return as_datetime().to_rfc3339();
    case ValueKind::Uuid:
      return as_uuid().to_string();
    default:
      return to_string();
  }
}

std::string Value::as_raw_string() && {
  if (kind() == ValueKind::Strand) return std::move(as_strand());
  return std::as_const(*this).as_raw_string();
}

}  // namespace engine::sql
