// Membership of one value in another, over arrays, texts, objects,
// geometries and ranges; the set forms apply it across array elements.
#include "engine/fnc/operate.h"

namespace engine::fnc::operate {

using sql::Value;
using K = sql::ValueKind;

namespace {

// Uses loose_equal, so a regular expression as the item finds any string it matches.
bool array_has(const sql::Array& a, const Value& x) {
  for (const Value& e : a)
    if (loose_equal(x, e)) return true;
  return false;
}

// A missing bound sets no limit. The tests read !(c < 0) rather than c >= 0 so that an item with
// no order relative to the bound, for which each comparison is false, counts as outside. With an
// excluded end of 3 the item 3 compares equal and is refused; an included end lets it in.
bool within(const sql::Range& range, const Value& item) {
  if (const auto* v = range.beg.value()) {
    const auto c = v->partial_cmp(item);
    if (range.beg.is_excluded() ? !(c < 0) : !(c <= 0)) return false;
  }
  if (const auto* v = range.end.value()) {
    const auto c = item.partial_cmp(*v);
    if (range.end.is_excluded() ? !(c < 0) : !(c <= 0)) return false;
  }
  return true;
}

// How one side's items are looked for in the other side.
enum class Quantifier { All, Any, None };

// `items` must be an array; each item is looked for in `in`: an array by
// loose equality, a geometry by containment. Another `in` holds nothing.
bool quantified(Quantifier q, const Value& in, const Value& items) {
  // The callers below have already returned for a value that is no array or is empty.
  const sql::Array& xs = items.as_array();
  const bool is_array = in.is_array();
  // This covers strings, objects and ranges too, even where contains would find the item.
  if (!is_array && !in.is(K::Geometry)) return q == Quantifier::None;
  auto found = [&](const Value& x) { return is_array ? array_has(in.as_array(), x) : contains(in, x); };
  for (const Value& x : xs) {
    const bool f = found(x);
    if (q == Quantifier::All && !f) return false;
    if (q == Quantifier::Any && f) return true;
    if (q == Quantifier::None && f) return false;
  }
  // No early answer was given: All met no miss and None met no hit, so both hold, while Any found
  // nothing.
  return q != Quantifier::Any;
}

}  // namespace

bool contains(const Value& container, const Value& item) {
  switch (container.kind()) {
    case K::Strand:
      // An empty item is found at position 0, so every string contains ''.
      return item.is_strand() && container.as_strand().find(item.as_strand()) != std::string::npos;
    case K::Uuid: return item.is_strand() && container.as_raw_string().find(item.as_strand()) != std::string::npos;
    case K::Array:
      for (const Value& e : container.as_array())
        if (loose_equal(e, item)) return true;
      return false;
    // Objects are searched by key, not by value.
    case K::Object: return item.is_strand() && container.as_object().contains(item.as_strand());
    case K::Geometry:
      return item.is(K::Geometry) && container.get<sql::Geometry>().contains(item.get<sql::Geometry>());
    case K::Range: return within(container.get<sql::Range>(), item);
    default: return false;
  }
}

bool contains_all(const Value& l, const Value& r) {
  if (!r.is_array()) return false;
  // Must come before quantified, which answers false for a left value that is neither array nor
  // geometry; with no items to look for, any left value passes.
  if (r.as_array().empty()) return true;
  return quantified(Quantifier::All, l, r);
}

bool contains_any(const Value& l, const Value& r) {
  if (!r.is_array() || r.as_array().empty()) return false;
  return quantified(Quantifier::Any, l, r);
}

// The exact opposite of contains_any for the same operands, so a right value that is no array
// gives true.
bool contains_none(const Value& l, const Value& r) {
  if (!r.is_array() || r.as_array().empty()) return true;
  return quantified(Quantifier::None, l, r);
}

// Gives the same answer as contains_all with the operands exchanged.
bool all_inside(const Value& l, const Value& r) {
  if (!l.is_array()) return false;
  if (l.as_array().empty()) return true;
  return quantified(Quantifier::All, r, l);
}

bool any_inside(const Value& l, const Value& r) {
  if (!l.is_array() || l.as_array().empty()) return false;
  return quantified(Quantifier::Any, r, l);
}

bool none_inside(const Value& l, const Value& r) {
  if (!l.is_array() || l.as_array().empty()) return true;
  return quantified(Quantifier::None, r, l);
}

bool intersects(const Value& l, const Value& r) {
  return l.is(K::Geometry) && r.is(K::Geometry) && l.get<sql::Geometry>().intersects(r.get<sql::Geometry>());
}

// The opposite of intersects for every pair, so a value that is no geometry is outside anything.
bool outside(const Value& l, const Value& r) {
  if (l.is(K::Geometry) && r.is(K::Geometry)) return !l.get<sql::Geometry>().intersects(r.get<sql::Geometry>());
  return true;
}

}  // namespace engine::fnc::operate
