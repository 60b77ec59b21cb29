// Equality with regular expressions, and fuzzy matching.
#include "engine/fnc/fuzzy.h"
#include "engine/fnc/operate.h"

namespace engine::fnc::operate {

using sql::Value;
using K = sql::ValueKind;

namespace {

// The text a regular expression is matched against, or nothing for a kind
// it does not match.
std::optional<std::string> match_text(const Value& v) {
  switch (v.kind()) {
    case K::Strand: return v.as_strand();
    case K::Uuid: return v.as_raw_string();
    case K::Thing: return v.get<sql::Thing>().to_string();
    default: return std::nullopt;
  }
}

bool regex_matches(const sql::Regex& re, const Value& v) {
  auto t = match_text(v);
  // A kind without a text never matches, so `1 = /1/` is false.
  return t && re.is_match(*t);
}

}  // namespace

bool loose_equal(const Value& l, const Value& r) {
  if (const auto* re = r.get_if<sql::Regex>()) {
    // Two regular expressions are compared by pattern here, before the left one could be matched
    // against the right; other kinds fall through to eq.
    switch (l.kind()) {
      case K::Strand:
      case K::Uuid:
      case K::Thing: return regex_matches(*re, l);
      case K::Regex: return l.get<sql::Regex>().pattern == re->pattern;
      default: break;
    }
  }
  if (const auto* re = l.get_if<sql::Regex>()) return regex_matches(*re, r);
  // eq does not apply expressions to elements, so ['abc'] = [/b/] is false.
  return l.eq(r);
}

bool all_equal(const Value& l, const Value& r) {
  if (!l.is_array()) return loose_equal(l, r);
  for (const Value& e : l.as_array())
    if (!loose_equal(e, r)) return false;
  // An empty array passes, as no element differs; any_equal gives false for it.
  return true;
}

bool any_equal(const Value& l, const Value& r) {
  if (!l.is_array()) return loose_equal(l, r);
  for (const Value& e : l.as_array())
    if (loose_equal(e, r)) return true;
  return false;
}

bool like(const Value& l, const Value& r) {
  if (l.is_strand() || l.is(K::Uuid)) {
    // A string or uuid on the left needs a string on the right and does not fall back to
    // loose_equal: 'abc' ~ /b/ is false, though user:a ~ /a/ is true.
    if (!r.is_strand()) return false;
    if (l.is_strand()) return fuzzy::shared().matches(l.as_strand(), r.as_strand());
    return fuzzy::shared().matches(l.as_raw_string(), r.as_strand());
  }
  return loose_equal(l, r);
}

bool all_like(const Value& l, const Value& r) {
  if (!l.is_array()) return like(l, r);
  for (const Value& e : l.as_array())
    if (!like(e, r)) return false;
  return true;
}

bool any_like(const Value& l, const Value& r) {
  if (!l.is_array()) return like(l, r);
  for (const Value& e : l.as_array())
    if (like(e, r)) return true;
  return false;
}

}  // namespace engine::fnc::operate
