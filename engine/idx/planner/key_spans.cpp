#include "engine/idx/planner/key_spans.h"

#include <cmath>
#include <limits>

#include "engine/key/index.h"
#include "engine/sql/stack.h"
#include "engine/sql/statement/define.h"

namespace engine::idx::planner {

namespace {

using VKind = sql::ValueKind;

constexpr auto kNumber = static_cast<std::size_t>(VKind::Number);
constexpr auto kArray = static_cast<std::size_t>(VKind::Array);
// Past every kind: the end of the index.
constexpr std::size_t kPastKinds = sql::kValueKindCount;

std::size_t kind_of(const sql::Value& v) { return static_cast<std::size_t>(v.kind()); }

// Kinds whose keys keep the order of their values.
bool ordered_key_kind(VKind k) {
  switch (k) {
    case VKind::None:
    case VKind::Null:
    case VKind::Bool:
    case VKind::Strand:
    case VKind::Duration:
    case VKind::Uuid:
      return true;
    default:
      return false;
  }
}

bool canonical_id(const sql::Id& id) {
  return std::holds_alternative<std::int64_t>(id.v) || std::holds_alternative<std::string>(id.v) ||
         std::holds_alternative<sql::Uuid>(id.v);
}

SpanBound at(sql::Value v, bool inclusive) { return SpanBound{std::move(v), inclusive, {}}; }
SpanBound edge(key::Key k) { return SpanBound{std::nullopt, false, std::move(k)}; }

// A span from a kind's first key to the next kind's.
Result<KeyPart> whole_kind(const IndexKeys& k, std::size_t kind) {
  return KeyPart{KeyPart::Span{edge(TRY(k.kind_edge(kind))), edge(TRY(k.kind_edge(kind + 1)))}};
}
Result<KeyPart> whole_numbers(const IndexKeys& k, std::uint32_t n) {
  return KeyPart{KeyPart::Span{edge(TRY(k.number_edge(n))), edge(TRY(k.number_edge(n + 1)))}};
}

// Both zeros compare equal: a bound at zero reaches the zero beyond it.
SpanBound float_bound(double f, bool inclusive, bool lower) {
  if (f == 0) {
    const bool negative = lower == inclusive;
    return at(sql::Value(sql::Number(negative ? -0.0 : 0.0)), inclusive);
  }
  return at(sql::Value(sql::Number(f)), inclusive);
}

// The float side of a numeric bound; a converted bound that lands inside
// the range moves one float outward, so no equal float is left out.
SpanBound float_side(const sql::Number& n, bool inclusive, bool lower) {
  if (n.is_float()) return float_bound(n.as_float(), inclusive, lower);
  double f = n.to_float();
  const auto c = sql::Number::cmp(sql::Number(f), n);
  if (lower && c > 0) return float_bound(std::nextafter(f, -INFINITY), true, true);
  if (!lower && c < 0) return float_bound(std::nextafter(f, INFINITY), true, false);
  return float_bound(f, inclusive, lower);
}

// The integer side of a numeric bound, rounded outward; nothing when no
// integer lies on the range's side of it, an edge when every one does.
struct IntSide {
  enum { Edge, Empty, Value } what = Edge;
  std::int64_t i = 0;
  bool inclusive = false;
};

IntSide int_side(const sql::Number& n, bool inclusive, bool lower) {
  constexpr double kTwo63 = 9223372036854775808.0;
  if (n.is_int()) return {IntSide::Value, n.as_int(), inclusive};
  if (n.is_float()) {
    const double x = n.as_float();
    if (std::isnan(x)) return {(std::signbit(x) == lower) ? IntSide::Edge : IntSide::Empty};
    const double r = lower ? std::floor(x) : std::ceil(x);
    if (r < -kTwo63) return {lower ? IntSide::Edge : IntSide::Empty};
    if (r >= kTwo63) return {lower ? IntSide::Empty : IntSide::Edge};
    return {IntSide::Value, static_cast<std::int64_t>(r), inclusive};
  }
  const sql::Decimal r = lower ? n.as_decimal().floor() : n.as_decimal().ceil();
  if (auto i = r.to_i64()) return {IntSide::Value, *i, inclusive};
  const bool below = r.is_negative();
  if (lower) return {below ? IntSide::Edge : IntSide::Empty};
  return {below ? IntSide::Empty : IntSide::Edge};
}

// The parts of the numbers between two bounds, either open (nullptr).
Result<void> number_parts(const IndexKeys& k, const RangeValue* lo, const RangeValue* hi,
                          std::vector<KeyPart>& out) {
  const sql::Number* ln = lo ? &lo->value.as_number() : nullptr;
  const sql::Number* hn = hi ? &hi->value.as_number() : nullptr;
  {
    IntSide l = ln ? int_side(*ln, lo->inclusive, true) : IntSide{};
    IntSide h = hn ? int_side(*hn, hi->inclusive, false) : IntSide{};
    if (l.what != IntSide::Empty && h.what != IntSide::Empty) {
      SpanBound a = l.what == IntSide::Edge ? edge(TRY(k.number_edge(0))) : at(sql::Value(sql::Number(l.i)), l.inclusive);
      SpanBound b = h.what == IntSide::Edge ? edge(TRY(k.number_edge(1))) : at(sql::Value(sql::Number(h.i)), h.inclusive);
      out.push_back(KeyPart{KeyPart::Span{std::move(a), std::move(b)}});
    }
  }
  {
    SpanBound a = ln ? float_side(*ln, lo->inclusive, true) : edge(TRY(k.number_edge(1)));
    SpanBound b = hn ? float_side(*hn, hi->inclusive, false) : edge(TRY(k.number_edge(2)));
    out.push_back(KeyPart{KeyPart::Span{std::move(a), std::move(b)}});
  }
  // Decimal keys sort by their text: all of them.
  out.push_back(TRY(whole_numbers(k, 2)));
  return {};
}

// The parts of one kind between two bounds of that kind, either open.
Result<void> kind_parts(const IndexKeys& k, std::size_t kind, const RangeValue* lo, const RangeValue* hi,
                        std::vector<KeyPart>& out) {
  if (kind == kNumber) return number_parts(k, lo, hi, out);
  if (!ordered_key_kind(static_cast<VKind>(kind))) {
    out.push_back(TRY(whole_kind(k, kind)));
    return {};
  }
  SpanBound a = lo ? at(lo->value, lo->inclusive) : edge(TRY(k.kind_edge(kind)));
  SpanBound b = hi ? at(hi->value, hi->inclusive) : edge(TRY(k.kind_edge(kind + 1)));
  out.push_back(KeyPart{KeyPart::Span{std::move(a), std::move(b)}});
  return {};
}

Result<key::Key> values_key(const IndexKeys& k, const sql::Value& v, std::uint8_t last, bool replace) {
  sql::Array one;
  one.push_back(TRY(v.try_copy()));
  const sql::DefineIndexStatement& ix = *k.ix;
  if (replace) {
    if (last == 0x00) return key::index::values_composite_beg(k.ns, k.db, ix.what, ix.name, one);
    return key::index::values_composite_end(k.ns, k.db, ix.what, ix.name, one);
  }
  if (last == 0x00) return key::index::values_beg(k.ns, k.db, ix.what, ix.name, one);
  return key::index::values_end(k.ns, k.db, ix.what, ix.name, one);
}

Result<key::Key> entries_head(const IndexKeys& k) {
  key::Key h = TRY(key::index::index_prefix(k.ns, k.db, k.ix->what, k.ix->name));
  h.push_back('*');
  return h;
}

void push_u32(key::Key& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

bool IndexKeys::composite() const { return ix->cols.v.size() > 1; }

Result<key::Key> IndexKeys::first() const { return key::index::entries_beg(ns, db, ix->what, ix->name); }
Result<key::Key> IndexKeys::last() const { return key::index::entries_end(ns, db, ix->what, ix->name); }

Result<key::Key> IndexKeys::kind_edge(std::size_t k) const {
  if (k >= kPastKinds) return last();
  key::Key h = TRY(entries_head(*this));
  push_u32(h, static_cast<std::uint32_t>(k));
  return h;
}

Result<key::Key> IndexKeys::number_edge(std::uint32_t n) const {
  key::Key h = TRY(entries_head(*this));
  push_u32(h, static_cast<std::uint32_t>(kNumber));
  push_u32(h, n);
  return h;
}

Result<key::Key> IndexKeys::point_begin(const sql::Value& v) const { return values_key(*this, v, 0x00, composite()); }
Result<key::Key> IndexKeys::point_end(const sql::Value& v) const { return values_key(*this, v, 0xFF, composite()); }
Result<key::Key> IndexKeys::unique_key(const sql::Value& v) const { return values_key(*this, v, 0x00, false); }

Result<key::Key> IndexKeys::lower(const SpanBound& b) const {
  if (!b.value) return b.edge;
  return values_key(*this, *b.value, b.inclusive ? 0x00 : 0xFF, composite());
}

Result<key::Key> IndexKeys::upper(const SpanBound& b) const {
  if (!b.value) return b.edge;
  return values_key(*this, *b.value, b.inclusive ? 0xFF : 0x00, composite());
}

std::vector<sql::Number> number_forms(const sql::Number& n) {
  std::vector<sql::Number> out;
  if (n.is_int()) {
    out.emplace_back(n.as_int());
    out.emplace_back(static_cast<double>(n.as_int()));
    out.emplace_back(sql::Decimal::from_i64(n.as_int()));
  } else if (n.is_float()) {
    const double x = n.as_float();
    if (std::isfinite(x) && std::trunc(x) == x && x >= -9223372036854775808.0 && x < 9223372036854775808.0)
      out.emplace_back(static_cast<std::int64_t>(x));
    out.emplace_back(x);
    if (auto d = sql::Decimal::from_f64(x)) out.emplace_back(*d);
  } else {
    if (auto i = n.as_decimal().trunc_to_i64()) out.emplace_back(*i);
    out.emplace_back(n.as_decimal().to_f64());
    out.emplace_back(n.as_decimal());
  }
  return out;
}

bool key_canonical(const sql::Value& v) {
  switch (v.kind()) {
    case VKind::None:
    case VKind::Null:
    case VKind::Bool:
    case VKind::Strand:
    case VKind::Duration:
    case VKind::Datetime:
    case VKind::Uuid:
    case VKind::Bytes:
      return true;
    case VKind::Thing:
      return canonical_id(v.get<sql::Thing>().id);
    default:
      return false;
  }
}

Result<std::vector<KeyPart>> equality_parts(const IndexKeys& k, const sql::Value& v, bool regexes) {
  std::vector<KeyPart> out;
  if (regexes && (v.is_strand() || v.is(VKind::Uuid) || v.is(VKind::Thing)))
    out.push_back(TRY(whole_kind(k, static_cast<std::size_t>(VKind::Regex))));
  if (v.is_number()) {
    for (const sql::Number& f : number_forms(v.as_number())) {
      if (f.is_decimal()) {
        // 5 and 5.00 are two keys: every decimal is read.
        out.push_back(TRY(whole_numbers(k, 2)));
      } else if (f.is_float() && f.as_float() == 0) {
        out.push_back(KeyPart{KeyPart::Span{at(sql::Value(sql::Number(-0.0)), true), at(sql::Value(sql::Number(0.0)), true)}});
      } else {
        out.push_back(KeyPart{KeyPart::Point{sql::Value(f)}});
      }
    }
    return out;
  }
  if (v.is_array()) {
    // A record holding this array is indexed under its elements, a record
    // holding it inside an array under the array itself. An element that
    // is an array lies among the arrays already read: the parts overlap
    // nowhere, so that an index giving each record one entry reads each
    // once.
    const sql::Array& a = v.as_array();
    out.push_back(TRY(whole_kind(k, kArray)));
    if (!a.empty() && a.front().is_array()) return out;
    const sql::Value head = a.empty() ? sql::Value(sql::Null{}) : TRY(a.front().try_copy());
    std::vector<KeyPart> first = TRY(sql::deep([&] { return equality_parts(k, head, false); }));
    for (KeyPart& p : first) out.push_back(std::move(p));
    return out;
  }
  if (key_canonical(v)) {
    out.push_back(KeyPart{KeyPart::Point{TRY(v.try_copy())}});
    return out;
  }
  out.push_back(TRY(whole_kind(k, kind_of(v))));
  return out;
}

Result<std::vector<KeyPart>> range_parts(const IndexKeys& k, const RangeValue& from, const RangeValue& to,
                                         bool arrays) {
  std::vector<KeyPart> out;
  const RangeValue* lo = from.value.is_none() ? nullptr : &from;
  const RangeValue* hi = to.value.is_none() ? nullptr : &to;
  // Open sides run past every kind.
  const std::ptrdiff_t kl = lo ? static_cast<std::ptrdiff_t>(kind_of(lo->value)) : -1;
  const std::ptrdiff_t kh = hi ? static_cast<std::ptrdiff_t>(kind_of(hi->value)) : std::ptrdiff_t(kPastKinds);
  if (kl > kh) return out;
  const auto ka = static_cast<std::ptrdiff_t>(kArray);
  if (arrays && kl <= ka && ka <= kh) {
    // Every array holding any value lies in the range, or some do: their
    // records are indexed under elements of any kind.
    out.push_back(KeyPart{KeyPart::Span{edge(TRY(k.first())), edge(TRY(k.last()))}});
    return out;
  }
  if (kl == kh) {
    TRY(kind_parts(k, static_cast<std::size_t>(kl), lo, hi, out));
    return out;
  }
  if (lo) TRY(kind_parts(k, static_cast<std::size_t>(kl), lo, nullptr, out));
  // The kinds strictly between the bounds' kinds, whole.
  key::Key mid_lo = lo ? TRY(k.kind_edge(static_cast<std::size_t>(kl + 1))) : TRY(k.first());
  key::Key mid_hi = hi ? TRY(k.kind_edge(static_cast<std::size_t>(kh))) : TRY(k.last());
  if (mid_lo < mid_hi) out.push_back(KeyPart{KeyPart::Span{edge(std::move(mid_lo)), edge(std::move(mid_hi))}});
  if (hi) TRY(kind_parts(k, static_cast<std::size_t>(kh), nullptr, hi, out));
  return out;
}

}  // namespace engine::idx::planner
