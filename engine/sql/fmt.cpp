// The MarqueeQL text of values, record ids, paths, kinds and operators, and
// the frame: pretty mode, its guards and the secrets switch.
#include "engine/sql/fmt.h"

#include <charconv>
#include <cmath>

#include "engine/sql/clause.h"
#include "engine/sql/escape.h"
#include "engine/sql/fmt_frame.h"
#include "engine/sql/fmt_statement.h"

namespace engine::sql {

using base::describe::index_of;
using namespace fmt_detail;

// ---------------------------------------------------------------- frame

Out& Out::clip(std::string_view t) {
  // Takes as many bytes as still fit: with a cap of 10 and 8 held, 2 are appended. The cap counts
  // bytes, so the cut may fall inside a multi-byte character. The clipped mark is set on every
  // call, also when nothing more fits.
  if (s_.size() < cap_) s_.append(t.substr(0, cap_ - s_.size()));
  clipped_ = true;
  return *this;
}

void Out::line_break() {
  PrettyState& p = pretty_state();
  // The indent is read when the break is written, not when it was marked, so a change of depth in
  // between applies to the new line.
  p.line_pending = false;
  s_ += '\n';
  s_.append(p.indent, '\t');
}

PrettyScope::PrettyScope(bool alternate) {
  PrettyState& p = pretty_state();
  // Only the outermost scope that asks for pretty mode starts it. A nested one finds it enabled
  // and leaves the current depth alone, and a scope made with false changes nothing.
  if (alternate && !p.enabled) {
    p.enabled = true;
    p.indent = 0;
    p.line_pending = false;
    active_ = true;
  }
}

PrettyScope::~PrettyScope() {
  // A nested scope that did not turn the mode on must not turn it off, or the rest of the outer
  // text would come out plain.
  if (active_) pretty_state().enabled = false;
}

// Runs in plain mode too and marks a break there as well; PrettyScope clears such a leftover mark
// when it turns the mode on.
IndentGuard::IndentGuard() {
  PrettyState& p = pretty_state();
  ++p.indent;
  p.line_pending = true;
}

IndentGuard::~IndentGuard() {
  PrettyState& p = pretty_state();
  // The depth goes down before the closing mark is written, which puts that mark on its own line
  // at the outer level.
  --p.indent;
  p.line_pending = true;
}

bool pretty_mode_on() { return pretty_state().enabled; }
void mark_line_break() { pretty_state().line_pending = true; }

void comma_sep(Out& o) {
  if (pretty_mode_on()) {
    // No blank after the comma here, since a line break follows it.
    o += ',';
    mark_line_break();
  } else {
    o += ", ";
  }
}

// The previous setting is read in the initializer, before the body overwrites it. Restoring it,
// rather than clearing the flag, keeps secrets hidden when an inner scope ends inside an outer
// one.
RedactSecrets::RedactSecrets() : was_(pretty_state().redact) { pretty_state().redact = true; }
RedactSecrets::~RedactSecrets() { pretty_state().redact = was_; }
bool secrets_redacted() { return pretty_state().redact; }

void fmt_ident(Out& o, std::string_view name) { o += escape::ident_text(name); }

// Writes a double in positional notation, without an exponent. The digits are the fewest that read
// back to the same double, and the exponent says where the point goes among them. A whole number
// gets no point, so 2.0 comes out as 2.
void append_float_text(std::string& out, double f) {
  // Both special values leave early because their text has no exponent for the code below to split
  // on.
  if (std::isnan(f)) {
    out += "NaN";
    return;
  }
  if (std::isinf(f)) {
    out += f < 0 ? "-inf" : "inf";
    return;
  }
  // Shortest digits from the scientific form, then placed around the point.
  char buf[40];
  // The shortest scientific form of a double takes at most 24 characters, so the buffer cannot run
  // out and the result is not checked for an error.
  const auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  std::string_view sci(buf, r.ptr);
  if (sci.starts_with('-')) {
    out += '-';
    sci.remove_prefix(1);
  }
  const auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exp = 0;
  // from_chars refuses a leading plus but reads a minus, so the plus is skipped together with the
  // e while a minus is left in.
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
  const long point = static_cast<long>(exp) + 1;  // digits before the point
  const long n = static_cast<long>(digits.size());
  // 0.00012 is 1.2e-04: digits 12, point -3, hence "0.", three zeros and the digits.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    // 1500 is 1.5e+03: digits 15, point 4, so two zeros are added. When point equals the number of
    // digits, none are.
    out += digits;
  } else if (point >= n) {
    out += digits;
    out.append(static_cast<std::size_t>(point - n), '0');
  } else {
    // 1234.5 is 1.2345e+03: digits 12345, point 4, so the split falls after the fourth digit.
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  }
}

namespace fmt_detail {

void values_joined(Out& o, const std::vector<Value>& vs, std::string_view sep) {
  joined(o, vs, sep, [](Out& o, const Value& v) { fmt(o, v); });
}
void idioms_joined(Out& o, const std::vector<Idiom>& vs, std::string_view sep) {
  joined(o, vs, sep, [](Out& o, const Idiom& i) { fmt(o, i); });
}
void tables_joined(Out& o, const Tables& ts, std::string_view sep) {
  joined(o, ts, sep, [](Out& o, const Table& t) { fmt_ident(o, t.name); });
}
void quoted_str(Out& o, std::string_view s) { o += escape::quote_str(s); }

}  // namespace fmt_detail

namespace {

// Opening mark, the items one level deeper as a comma list, closing mark.
template <class C, class F>
void container(Out& o, std::string_view open, std::string_view close, const C& items, F&& item) {
  o += open;
  // An empty list skips the indent guard, so no line break is marked between the two marks.
  if (!items.empty()) {
    // The guard must end before the closing mark is appended, because its destructor lowers the
    // depth and marks the break in front of that mark.
    IndentGuard g;
    comma_list(o, items, item);
  }
  o += close;
}

// Braces with a blank inside them in plain mode; the line breaks stand in
// for the blanks in pretty mode.
template <class C, class F>
void brace_container(Out& o, const C& items, F&& item) {
  // In plain mode both blanks are written even without items, so an empty object reads "{  }"; in
  // pretty mode it is "{}".
  const bool pretty = pretty_mode_on();
  container(o, pretty ? "{" : "{ ", pretty ? "}" : " }", items, item);
}

void array_text(Out& o, const std::vector<Value>& a) {
  container(o, "[", "]", a, [](Out& o, const Value& v) { deep_text([&] { fmt(o, v); }); });
}

void object_text(Out& o, const Object& obj) {
  brace_container(o, obj, [](Out& o, const auto& e) {
    o += escape::quote_object_key(e.first);
    o += ": ";
    deep_text([&] { fmt(o, e.second); });
  });
}

void float_text(Out& o, double f) {
  // A literal beyond the float range reads back as the infinity.
  if (std::isinf(f)) {
    o += f < 0 ? "-1e999" : "1e999";
    return;
  }
  std::string t;
  append_float_text(t, f);
  o += t;
}

void pair(Out& o, const Point& p) {
  o += '[';
  float_text(o, p.x);
  o += ", ";
  float_text(o, p.y);
  o += ']';
}

void coords(Out& o, const std::vector<Point>& pts) { joined(o, pts, ", ", pair); }

// Writes the exterior ring and then the interior ones, each in its own brackets. The brackets
// around the whole polygon are the caller's: Polygon has them in its coordinates text,
// MultiPolygon adds a pair per member.
void rings(Out& o, const Polygon& p) {
  o += '[';
  coords(o, p.exterior.points);
  o += ']';
  for (const auto& r : p.interiors) {
    o += ", [";
    coords(o, r.points);
    o += ']';
  }
}

void geometry_text(Out& o, const Geometry& g) {
  switch (g.v.index()) {
    case index_of<Geometry::Variant, Point>: {
      const auto& p = std::get<Point>(g.v);
      // A point literal refuses NaN; the object form takes it.
      if (std::isnan(p.x) || std::isnan(p.y)) {
        o += "{ type: 'Point', coordinates: ";
        pair(o, p);
        o += " }";
        return;
      }
      o += '(';
      float_text(o, p.x);
      o += ", ";
      float_text(o, p.y);
      o += ')';
      return;
    }
    case index_of<Geometry::Variant, Line>:
      o += "{ type: 'LineString', coordinates: [";
      coords(o, std::get<Line>(g.v).points);
      o += "] }";
      return;
    case index_of<Geometry::Variant, Polygon>:
      o += "{ type: 'Polygon', coordinates: [";
      rings(o, std::get<Polygon>(g.v));
      o += "] }";
      return;
    case index_of<Geometry::Variant, MultiPoint>:
      o += "{ type: 'MultiPoint', coordinates: [";
      coords(o, std::get<MultiPoint>(g.v).points);
      o += "] }";
      return;
    case index_of<Geometry::Variant, MultiLine>:
      o += "{ type: 'MultiLineString', coordinates: [";
      joined(o, std::get<MultiLine>(g.v).lines, ", ", [](Out& o, const Line& l) {
        o += '[';
        coords(o, l.points);
        o += ']';
      });
      o += "] }";
      return;
    case index_of<Geometry::Variant, MultiPolygon>:
      o += "{ type: 'MultiPolygon', coordinates: [";
      joined(o, std::get<MultiPolygon>(g.v).polygons, ", ", [](Out& o, const Polygon& p) {
        o += '[';
        rings(o, p);
        o += ']';
      });
      o += "] }";
      return;
    // Takes the collection, the one alternative without a case of its own. Another alternative
    // added to the variant would land here too, and std::get would throw.
    default:
      o += "{ type: 'GeometryCollection', geometries: [";
      joined(o, std::get<Collection>(g.v).geometries, ", ",
             [](Out& o, const Geometry& m) { deep_text([&] { geometry_text(o, m); }); });
      o += "] }";
      return;
  }
}

// Standard alphabet, without the = padding: the length of the last group tells how many bytes it
// holds. Bytes 77, 97, 110 give TWFu.
void base64(Out& o, const std::vector<std::uint8_t>& b) {
  static constexpr char kAlpha[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // An upper bound: 4 bytes reserve 8 characters, of which 6 are written.
  out.reserve((b.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= b.size(); i += 3) {
    // Three bytes fill 24 bits, so the top six need no mask after the shift.
    const std::uint32_t n = (b[i] << 16) | (b[i + 1] << 8) | b[i + 2];
    out += kAlpha[n >> 18];
    out += kAlpha[(n >> 12) & 63];
    out += kAlpha[(n >> 6) & 63];
    out += kAlpha[n & 63];
  }
  // One byte left over gives two characters and two bytes give three; the missing low bits are
  // zero. A single byte 255 becomes /w.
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
  o += out;
}

template <class T, class F>
void bounds_text(Out& o, const Bound<T>& beg, const Bound<T>& end, F&& item) {
  // Exclusion is marked on different sides: an excluded start puts > after its value, an included
  // end puts = before its own. From 1 excluded to 5 included reads 1>..=5, and without bounds only
  // the two dots remain.
  if (auto* v = beg.value()) {
    item(*v);
    if (beg.is_excluded()) o += '>';
  }
  if (end.is_unbounded()) {
    o += "..";
  } else {
    o += end.is_excluded() ? ".." : "..=";
    item(*end.value());
  }
}

// Whether the text of `v` begins with '-'. Follows the left operands of
// expressions instead of rendering the operand, which would make negations
// nested n deep cost n^2.
bool text_starts_with_minus(const Value& v) {
  // Walks down with a pointer instead of recursing, so a long chain of left operands uses no extra
  // stack.
  const Value* cur = &v;
  for (;;) {
    if (const auto* e = std::get_if<Box<Expression>>(&cur->variant())) {
      // A unary expression begins with its operator, which settles the question without looking at
      // the operand.
      if (const auto* u = std::get_if<Expression::Unary>(&(*e)->v)) return std::holds_alternative<Operator::Neg>(u->o.v);
      // A binary expression is written left operand first, so its text starts as that operand
      // does.
      cur = &std::get<Expression::Binary>((*e)->v).l;
      continue;
    }
    // Anything else is rendered to scratch text and judged by its first character; this is where a
    // negative number is found.
    std::string text;
    {
      Out t(text);
      fmt(t, *cur);
    }
    return text.starts_with('-');
  }
}

void arrow(Out& o, Dir d) { o += d == Dir::In ? "<-" : d == Dir::Out ? "->" : "<->"; }

void uint_text(Out& o, std::uint64_t n) { o += std::to_string(n); }

// Declared ahead because a part may hold nested parts, and the two functions call each other.
void destructure_text(Out& o, const std::vector<DestructurePart>& parts);

void destructure_part_text(Out& o, const DestructurePart& p) {
  // The name comes first for every kind of part; a plain field adds nothing to it, and the others
  // add their suffix below.
  fmt_ident(o, p.name());
  switch (p.v.index()) {
    case index_of<decltype(DestructurePart::v), DestructurePart::All>:
      o += ".*";
      break;
    case index_of<decltype(DestructurePart::v), DestructurePart::Field>:
      break;
    case index_of<decltype(DestructurePart::v), DestructurePart::Aliased>:
      o += ": ";
      fmt(o, std::get<DestructurePart::Aliased>(p.v).path);
      break;
    default:
      // The nested list brings its own leading dot and braces, so it follows the name directly.
      destructure_text(o, std::get<DestructurePart::Destructure>(p.v).parts);
      break;
  }
}

void destructure_text(Out& o, const std::vector<DestructurePart>& parts) {
  const bool pretty = pretty_mode_on();
  o += pretty ? ".{" : ".{ ";
  if (!parts.empty()) {
    IndentGuard g;
    comma_list(o, parts, [](Out& o, const DestructurePart& p) { deep_text([&] { destructure_part_text(o, p); }); });
  }
  o += pretty ? "}" : " }";
}

// Writes one step of a path. The flag affects fields alone: the first is written bare and later
// ones after a dot, while the other parts carry their own marks wherever they stand.
void part_text(Out& o, const Part& p, bool first) {
  std::visit(
      [&](const auto& x) {
        using X = std::remove_cvref_t<decltype(x)>;
        if constexpr (std::is_same_v<X, Part::All>) o += "[*]";
        else if constexpr (std::is_same_v<X, Part::Flatten>) o += "\u2026";
        else if constexpr (std::is_same_v<X, Part::Last>) o += "[$]";
        else if constexpr (std::is_same_v<X, Part::First>) o += "[0]";
        else if constexpr (std::is_same_v<X, Part::Field>) {
          if (!first) o += '.';
          fmt_ident(o, x.name);
        } else if constexpr (std::is_same_v<X, Part::Index>) {
          o += '[';
          fmt(o, x.n);
          o += ']';
        } else if constexpr (std::is_same_v<X, Part::Where>) {
          o += "[WHERE ";
          fmt(o, x.cond);
          o += ']';
        } else if constexpr (std::is_same_v<X, Part::Graph>) {
          fmt(o, *x.g);
        } else if constexpr (std::is_same_v<X, Part::Value>) {
          o += '[';
          fmt(o, x.v);
          o += ']';
        } else if constexpr (std::is_same_v<X, Part::Start>) {
          fmt(o, x.v);
        } else if constexpr (std::is_same_v<X, Part::Method>) {
          o += '.';
          o += x.name;
          o += '(';
          values_joined(o, x.args, ", ");
          o += ')';
        } else if constexpr (std::is_same_v<X, Part::Destructure>) {
          destructure_text(o, x.parts);
        } else if constexpr (std::is_same_v<X, Part::Optional>) {
          o += '?';
        } else if constexpr (std::is_same_v<X, Part::Recurse>) {
          o += ".{";
          // A fixed depth reads .{3}. A range writes the limits it has around two dots, as in
          // .{1..4}, .{2..} or .{..}.
          if (auto* f = std::get_if<Recurse::Fixed>(&x.depth.v)) {
            uint_text(o, f->depth);
          } else {
            const auto& r = std::get<Recurse::Range>(x.depth.v);
            if (r.min) uint_text(o, *r.min);
            o += "..";
            if (r.max) uint_text(o, *r.max);
          }
          o += '}';
          if (x.path) {
            // The inner path reads back only with the dot of its first field.
            o += '(';
            for (const auto& inner : x.path->parts) deep_text([&] { part_text(o, inner, false); });
            o += ')';
          }
        } else if constexpr (std::is_same_v<X, Part::Doc>) {
          o += '@';
        } else {
          // The fallback for the remaining alternative: a part type added without a branch would
          // compile and be written as this one.
          o += ".@";
        }
      },
      p.v);
}

void kind_map_text(Out& o, const std::map<std::string, Kind, std::less<>>& m) {
  brace_container(o, m, [](Out& o, const auto& e) {
    o += escape::quote_object_key(e.first);
    o += ": ";
    fmt(o, e.second);
  });
}

void literal_text(Out& o, const Literal& l) {
  switch (l.v.index()) {
    case index_of<decltype(Literal::v), Literal::String>:
      quoted_str(o, std::get<Literal::String>(l.v).s);
      return;
    case index_of<decltype(Literal::v), Literal::Number>:
      fmt(o, std::get<Literal::Number>(l.v).n);
      return;
    case index_of<decltype(Literal::v), Literal::Duration>:
      fmt(o, std::get<Literal::Duration>(l.v).d);
      return;
    case index_of<decltype(Literal::v), Literal::Array>: {
      PrettyScope pw(false);
      container(o, "[", "]", std::get<Literal::Array>(l.v).kinds, [](Out& o, const Kind& k) { fmt(o, k); });
      return;
    }
    case index_of<decltype(Literal::v), Literal::Object>: {
      PrettyScope pw(false);
      kind_map_text(o, std::get<Literal::Object>(l.v).fields);
      return;
    }
    default: {
      PrettyScope pw(false);
      joined(o, std::get<Literal::DiscriminatedObject>(l.v).objects, " | ", kind_map_text);
      return;
    }
  }
}

void closure_text(Out& o, const Closure& c) {
  o += '|';
  joined(o, c.args, ", ", [](Out& o, const std::pair<Ident, Kind>& a) {
    o += '$';
    fmt_ident(o, a.first);
    o += ": ";
    // An either kind is written with bars between its members, which would run into the bar that
    // closes the argument list; angle brackets keep them apart. The return kind stands after that
    // bar and needs none.
    const bool either = std::holds_alternative<Kind::Either>(a.second.v);
    if (either) o += '<';
    fmt(o, a.second);
    if (either) o += '>';
  });
  o += '|';
  if (c.returns) {
    o += " -> ";
    fmt(o, *c.returns);
  }
  o += ' ';
  fmt(o, c.body);
}

void function_text(Out& o, const Function& f) {
  std::visit(
      [&](const auto& x) {
        using X = std::remove_cvref_t<decltype(x)>;
        if constexpr (std::is_same_v<X, Function::Normal>) {
          o += x.name;
        } else if constexpr (std::is_same_v<X, Function::Custom>) {
          o += "fn::";
          o += x.name;
        } else if constexpr (std::is_same_v<X, Function::Script>) {
          o += "function(";
          values_joined(o, x.args, ", ");
          o += ") {";
          // The script body is copied as it is, with no escaping.
          o += x.script.source;
          o += '}';
          // Its arguments were written ahead of the body, so it must not reach the argument list
          // shared by the other kinds.
          return;
        } else {
          fmt(o, x.callee);
        }
        // Shared by the three remaining kinds, which differ in what they put before the
        // parenthesis.
        o += '(';
        values_joined(o, x.args, ", ");
        o += ')';
      },
      f.v);
}

void mock_text(Out& o, const Mock& m) {
  o += '|';
  // A count reads |tb:5| and a range |tb:1..5|.
  if (auto* c = std::get_if<Mock::Count>(&m.v)) {
    fmt_ident(o, c->tb);
    o += ':';
    uint_text(o, c->count);
  } else {
    const auto& r = std::get<Mock::Range>(m.v);
    fmt_ident(o, r.tb);
    o += ':';
    uint_text(o, r.first);
    o += "..";
    uint_text(o, r.last);
  }
  o += '|';
}

void edges_text(Out& o, const Edges& e) {
  fmt(o, e.from);
  arrow(o, e.dir);
  // No table means any and is written ?, one stands bare, and several need parentheses to stay one
  // operand of the arrow.
  if (e.what.empty()) {
    o += '?';
  } else if (e.what.size() == 1) {
    fmt_ident(o, e.what[0].name);
  } else {
    o += '(';
    tables_joined(o, e.what, ", ");
    o += ')';
  }
}

void value_text(Out& o, const Value& value) {
  // Picks the text by the type held. The chain has no final else, so an alternative without a
  // branch would write nothing; a new one needs its branch here.
  std::visit(
      [&](const auto& a) {
        using A = std::remove_cvref_t<decltype(a)>;
        if constexpr (std::is_same_v<A, None>) o += "NONE";
        else if constexpr (std::is_same_v<A, Null>) o += "NULL";
        else if constexpr (std::is_same_v<A, bool>) o += a ? "true" : "false";
        else if constexpr (std::is_same_v<A, Number>) fmt(o, a);
        else if constexpr (std::is_same_v<A, Box<Strand>>) quoted_str(o, *a);
        else if constexpr (std::is_same_v<A, Duration>) fmt(o, a);
        else if constexpr (std::is_same_v<A, Datetime>) {
          // The letter in front tells this apart from a plain string with the same characters; a
          // uuid gets its own letter below.
          o += 'd';
          quoted_str(o, a.to_rfc3339());
        } else if constexpr (std::is_same_v<A, Uuid>) {
          o += 'u';
          quoted_str(o, a.to_string());
        } else if constexpr (std::is_same_v<A, Array>) {
          array_text(o, a);
        } else if constexpr (std::is_same_v<A, Box<Object>>) {
          object_text(o, *a);
        } else if constexpr (std::is_same_v<A, Box<Geometry>>) {
          geometry_text(o, *a);
        } else if constexpr (std::is_same_v<A, Bytes>) {
          // Bytes have no literal here and are written as the call that rebuilds them.
          o += "encoding::base64::decode(\"";
          base64(o, a.data);
          o += "\")";
        } else if constexpr (std::is_same_v<A, Box<Thing>>) {
          fmt(o, *a);
        } else if constexpr (std::is_same_v<A, Box<Param>>) {
          // Quoted only when a bare name would not read back.
          o += '$';
          // This takes escape_ident and not ident_text, so a reserved word stays bare after the
          // dollar sign: $value, not $`value`.
          o += escape::escape_ident(a->name);
        } else if constexpr (std::is_same_v<A, Idiom>) {
          fmt(o, a);
        } else if constexpr (std::is_same_v<A, Box<Table>>) {
          fmt_ident(o, a->name);
        } else if constexpr (std::is_same_v<A, Box<Mock>>) {
          mock_text(o, *a);
        } else if constexpr (std::is_same_v<A, Box<Regex>>) {
          std::string t = "/";
          // A slash would end the pattern early, so a/b is written as /a\/b/. Other characters go
          // through unchanged.
          for (char c : a->pattern) {
            if (c == '/') t += "\\/";
            else t += c;
          }
          t += '/';
          o += t;
        } else if constexpr (std::is_same_v<A, Box<Cast>>) {
          o += '<';
          fmt(o, a->kind);
          o += "> ";
          fmt(o, a->value);
        } else if constexpr (std::is_same_v<A, Box<Block>>) {
          block_value_text(o, *a);
        } else if constexpr (std::is_same_v<A, Box<Range>>) {
          // Paths and a range as the first bound read back bare too; in
          // parentheses they would read back as subqueries.
          bounds_text(o, a->beg, a->end, [&](const Value& v) {
            // The start bound is recognised by its address. This relies on bounds_text passing the
            // stored value by reference; a copy would not compare equal.
            const bool begin = a->beg.value() == &v;
            // A range as the end bound does get parentheses: 1 up to the range 2..3 is written
            // 1..(2..3).
            if (traits(v.kind()).bare_bound || v.is(ValueKind::Idiom) || (begin && v.is(ValueKind::Range))) {
              fmt(o, v);
            } else {
              o += '(';
              fmt(o, v);
              o += ')';
            }
          });
        } else if constexpr (std::is_same_v<A, Box<Edges>>) {
          edges_text(o, *a);
        } else if constexpr (std::is_same_v<A, Box<Future>>) {
          o += "<future> ";
          fmt(o, a->block);
        } else if constexpr (std::is_same_v<A, Constant>) {
          o += constant_name(a);
        } else if constexpr (std::is_same_v<A, Box<Function>>) {
          function_text(o, *a);
        } else if constexpr (std::is_same_v<A, Box<Subquery>>) {
          fmt(o, *a);
        } else if constexpr (std::is_same_v<A, Box<Expression>>) {
          if (auto* u = std::get_if<Expression::Unary>(&a->v)) {
            // Negating the number -5 gives "- -5": the operator, then a blank because the
            // operand's text begins with a minus, then the operand.
            fmt(o, u->o);
            // "--" would start a comment.
            if (std::holds_alternative<Operator::Neg>(u->o.v) && text_starts_with_minus(u->v)) o += ' ';
            fmt(o, u->v);
          } else {
            // Adds no parentheses of its own; grouping appears where an operand writes its own.
            const auto& b = std::get<Expression::Binary>(a->v);
            fmt(o, b.l);
            o += ' ';
            fmt(o, b.o);
            o += ' ';
            fmt(o, b.r);
          }
        } else if constexpr (std::is_same_v<A, Box<Query>>) {
          fmt(o, *a);
        } else if constexpr (std::is_same_v<A, Box<Model>>) {
          o += "ml::";
          o += a->name;
          o += '<';
          o += a->version;
          o += ">(";
          values_joined(o, a->args, ",");
          o += ')';
        } else if constexpr (std::is_same_v<A, Box<Closure>>) {
          closure_text(o, *a);
        }
      },
      value.variant());
}

}  // namespace

// ---------------------------------------------------------------- values

void fmt(Out& o, const Value& v, bool alternate) {
  // Nested values pass through here as well. Their scope does nothing once pretty mode is on, so
  // the depth reached so far carries over.
  PrettyScope pw(alternate);
  deep_text([&] { value_text(o, v); });
}

std::string to_pretty_string(const Value& v) {
  PlainScope plain;
  std::string s;
  Out o(s);
  fmt(o, v, true);
  return s;
}

void fmt(Out& o, const Number& n) {
  // An infinity as a literal beyond the float range, which reads back as the
  // infinity; "inf" would read back as a path.
  if (n.is_float() && std::isinf(n.as_float())) {
    o += n.as_float() < 0 ? "-1e999f" : "1e999f";
    return;
  }
  std::string t;
  n.fmt(t);
  o += t;
}

// Splits the seconds into years of 365 days, weeks, days, hours, minutes and seconds, and the
// nanoseconds into three units, largest first and without blanks. 90061 seconds give 1d1h1m1s, and
// 400 days give 1y5w.
void fmt(Out& o, const Duration& d) {
  const std::uint64_t s = d.secs();
  const std::uint32_t n = d.subsec_nanos();
  // Zero counts are left out below, so a zero duration would otherwise have no text at all.
  if (s == 0 && n == 0) {
    o += "0ns";
    return;
  }
  std::string t;
  auto unit = [&](std::uint64_t count, std::string_view u) {
    if (count) {
      t += std::to_string(count);
      t += u;
    }
  };
  // r is what remains after whole years and r2 what remains after whole weeks of that, so weeks
  // restart with each year.
  const std::uint64_t r = s % 31'536'000, r2 = r % 604'800;
  unit(s / 31'536'000, "y");
  unit(r / 604'800, "w");
  unit(r2 / 86'400, "d");
  unit((r2 % 86'400) / 3'600, "h");
  unit((r2 % 3'600) / 60, "m");
  // Taken from the full count: a year, a week and a day are whole minutes, so the remainder is the
  // same as from r2.
  unit(s % 60, "s");
  // 1500000 nanoseconds become 1ms500µs.
  unit(n / 1'000'000, "ms");
  unit((n % 1'000'000) / 1'000, "\u00b5s");
  unit(n % 1'000, "ns");
  o += t;
}

void fmt_duration(std::string& out, const Duration& d) {
  Out o(out);
  fmt(o, d);
}

void fmt(Out& o, const Id& id) {
  std::visit(
      [&](const auto& x) {
        using X = std::remove_cvref_t<decltype(x)>;
        if constexpr (std::is_same_v<X, std::int64_t>) {
          o += std::to_string(x);
        } else if constexpr (std::is_same_v<X, std::string>) {
          // Text of digits alone comes back bracketed, which keeps it distinct from the integer id
          // written bare above.
          o += escape::escape_rid(x);
        } else if constexpr (std::is_same_v<X, Uuid>) {
          o += 'u';
          quoted_str(o, x.to_string());
        } else if constexpr (std::is_same_v<X, Box<Array>>) {
          array_text(o, *x);
        } else if constexpr (std::is_same_v<X, Box<Object>>) {
          object_text(o, *x);
        } else if constexpr (std::is_same_v<X, Gen>) {
          static constexpr std::string_view kGen[] = {"rand()", "ulid()", "uuid()"};
          // Indexed by the enum's value, so this order must match the declaration of Gen.
          o += kGen[static_cast<std::size_t>(x)];
        } else {
          // A new id alternative without a branch stops the build here instead of being taken for
          // a range.
          static_assert(std::is_same_v<X, Box<IdRange>>);
          bounds_text(o, x->beg, x->end, [&](const Id& i) { deep_text([&] { fmt(o, i); }); });
        }
      },
      id.v);
}

void fmt(Out& o, const Thing& t) {
  std::string tb = escape::escape_rid(t.tb);
  // A bare table starting with a digit would be read as a number, a
  // reserved word as its keyword.
  if ((tb[0] >= '0' && tb[0] <= '9') || escape::escape_reserved_keyword(tb)) tb = "\u27e8" + tb + "\u27e9";
  o += tb;
  o += ':';
  fmt(o, t.id);
}

void Id::fmt(std::string& out) const {
  Out o(out);
  // Qualified because the member function fmt hides the free ones inside the class.
  sql::fmt(o, *this);
}

void Thing::fmt(std::string& out) const {
  Out o(out);
  sql::fmt(o, *this);
}

std::string Thing::to_string() const {
  PlainScope plain;
  std::string out;
  fmt(out);
  return out;
}

void Value::fmt(std::string& out) const {
  Out o(out);
  sql::fmt(o, *this);
}

std::string Value::to_string() const {
  PlainScope plain;
  std::string out;
  fmt(out);
  return out;
}

// Gives strings without their quotes, and datetimes and uuids without quotes or the leading
// letter; other kinds read as in to_string.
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
  // Moves the string out instead of copying it, which leaves this value moved-from. The other
  // kinds build new text, so they share the const overload.
  if (kind() == ValueKind::Strand) return std::move(as_strand());
  return std::as_const(*this).as_raw_string();
}

// ---------------------------------------------------------------- paths, kinds, operators

void fmt(Out& o, const Idiom& idiom) {
  for (std::size_t i = 0; i < idiom.parts.size(); ++i) deep_text([&] { part_text(o, idiom.parts[i], i == 0); });
}

void fmt(std::string& out, const Idiom& idiom) {
  Out o(out);
  fmt(o, idiom);
}

std::string to_string(const Idiom& i) {
  PlainScope plain;
  std::string out;
  fmt(out, i);
  return out;
}

void fmt(Out& o, const Graph& g) {
  arrow(o, g.dir);
  // Any clause takes the parentheses: the short form would lose it.
  const bool plain = !g.cond && !g.alias && !g.split && !g.group && !g.order && !g.limit && !g.start;
  // One table without clauses reads ->likes. Two tables, or a single clause, lead to the form in
  // parentheses, as in ->(likes, knows).
  if (g.what.size() <= 1 && plain) {
    if (g.what.empty()) o += '?';
    else fmt_ident(o, g.what[0].name);
    return;
  }
  o += '(';
  if (g.what.empty()) o += '?';
  else tables_joined(o, g.what, ", ");
  // The clauses come in a fixed order with the alias last, each with its own leading blank, so an
  // absent clause leaves no gap.
  if (g.cond) {
    o += ' ';
    fmt(o, *g.cond);
  }
  if (g.split) {
    o += ' ';
    fmt(o, *g.split);
  }
  if (g.group) {
    o += ' ';
    fmt(o, *g.group);
  }
  if (g.order) {
    o += ' ';
    fmt(o, *g.order);
  }
  if (g.limit) {
    o += ' ';
    fmt(o, *g.limit);
  }
  if (g.start) {
    o += ' ';
    fmt(o, *g.start);
  }
  if (g.alias) {
    o += " AS ";
    fmt(o, *g.alias);
  }
  o += ')';
}

void fmt(Out& o, const Kind& k) {
  // Indexed by the position of the alternative in the variant, so the first fourteen must keep
  // this order. A plain kind added among them needs a name here and a higher bound below.
  static constexpr std::string_view kPlain[] = {"any",    "null", "bool",  "bytes",  "datetime", "decimal", "duration",
                                                "float",  "int",  "number", "object", "point",   "string",  "uuid"};
  const std::size_t i = k.v.index();
  if (i < 14) {
    o += kPlain[i];
    return;
  }
  deep_text([&] {
    std::visit(
        [&](const auto& x) {
          using X = std::remove_cvref_t<decltype(x)>;
          if constexpr (std::is_same_v<X, Kind::Record>) {
            o += "record";
            if (!x.tables.empty()) {
              o += '<';
              tables_joined(o, x.tables, " | ");
              o += '>';
            }
          } else if constexpr (std::is_same_v<X, Kind::Geometry>) {
            o += "geometry";
            if (!x.types.empty()) {
              o += '<';
              joined(o, x.types, " | ", [](Out& o, const std::string& t) { o += t; });
              o += '>';
            }
          } else if constexpr (std::is_same_v<X, Kind::Option>) {
            o += "option<";
            fmt(o, *x.inner);
            o += '>';
          } else if constexpr (std::is_same_v<X, Kind::Either>) {
            joined(o, x.kinds, " | ", [](Out& o, const Kind& m) { fmt(o, m); });
          } else if constexpr (std::is_same_v<X, Kind::Set> || std::is_same_v<X, Kind::Array>) {
            o += std::is_same_v<X, Kind::Set> ? "set" : "array";
            const bool any = std::holds_alternative<Kind::Any>(x.inner->v);
            // An inner kind of any is left out unless a maximum follows it, since the maximum is
            // written second: array, array<string>, array<any, 5>.
            if (x.max || !any) {
              o += '<';
              fmt(o, *x.inner);
              if (x.max) {
                o += ", ";
                uint_text(o, *x.max);
              }
              o += '>';
            }
          } else if constexpr (std::is_same_v<X, Kind::Function>) {
            o += "function";
          } else if constexpr (std::is_same_v<X, Kind::Range>) {
            o += "range";
          } else if constexpr (std::is_same_v<X, Kind::Literal>) {
            literal_text(o, *x.lit);
          }
        },
        k.v);
  });
}

void fmt(std::string& out, const Kind& k) {
  Out o(out);
  fmt(o, k);
}

std::string to_string(const Kind& k) {
  PlainScope plain;
  std::string out;
  fmt(out, k);
  return out;
}

void fmt(Out& o, const Distance& d) {
  // In the variant's order, as the index selects the name. The blank after MINKOWSKI is part of
  // the entry: it separates the name from the order written next, as in MINKOWSKI 3.
  static constexpr std::string_view kNames[] = {"CHEBYSHEV", "COSINE",    "EUCLIDEAN",  "HAMMING",
                                                "JACCARD",   "MANHATTAN", "MINKOWSKI ", "PEARSON"};
  o += kNames[d.v.index()];
  if (auto* m = std::get_if<Distance::Minkowski>(&d.v)) fmt(o, m->order);
}

void Distance::fmt(std::string& out) const {
  Out o(out);
  sql::fmt(o, *this);
}

void fmt(Out& o, const Operator& op) {
  std::visit(
      [&](const auto& x) {
        using X = std::remove_cvref_t<decltype(x)>;
        if constexpr (std::is_same_v<X, Operator::Matches>) {
          // With a reference the number stands between the signs, as in @1@; without one they
          // close up to @@.
          if (x.reference) {
            o += '@';
            uint_text(o, *x.reference);
            o += '@';
          } else {
            o += "@@";
          }
        } else if constexpr (std::is_same_v<X, Operator::Knn>) {
          // This form and the next share their marks and differ after the comma: a distance name
          // here, as in <|10,COSINE|>, and a number there, as in <|10,40|>.
          o += "<|";
          uint_text(o, x.k);
          if (x.distance) {
            o += ',';
            fmt(o, **x.distance);
          }
          o += "|>";
        } else if constexpr (std::is_same_v<X, Operator::Ann>) {
          o += "<|";
          uint_text(o, x.k);
          o += ',';
          uint_text(o, x.ef);
          o += "|>";
        }
// Each listed operator expands to one more else branch of the chain above, so nothing may stand
// between that chain's last brace and the expansion. An operator added to the list gets its text
// without a change here.
#define PINEBOX_OP_TEXT_(name, index, text) else if constexpr (std::is_same_v<X, Operator::name>) o += text;
        PINEBOX_UNIT_OPERATORS(PINEBOX_OP_TEXT_)
#undef PINEBOX_OP_TEXT_
      },
      op.v);
}

void Operator::fmt(std::string& out) const {
  Out o(out);
  sql::fmt(o, *this);
}

}  // namespace engine::sql
