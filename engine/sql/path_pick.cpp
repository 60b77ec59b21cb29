// The evaluation-free path primitives: pick, slice, to_idiom and compare.
#include <cmath>

#include "base/utf8.h"
#include "engine/sql/clause.h"
#include "engine/sql/fmt.h"
#include "engine/sql/path_ops.h"
#include "engine/sql/stack.h"

namespace engine::sql::path_ops {

std::optional<std::uint64_t> position(const Number& n) {
  // A fraction names no element: 1.9 is not "about the second".
  if (n.is_float() && std::trunc(n.as_float()) != n.as_float()) return std::nullopt;
  // 1dec passes and 1.5dec does not. NaN has already gone, being unequal to its own truncation;
  // for what is left as_usize decides.
  if (n.is_decimal() && !n.as_decimal().is_integer()) return std::nullopt;
  return n.as_usize();
}

namespace {

// A result is below len, so callers subscript with it unchecked. It stays 64 bits wide for the
// comparison, so a huge position is not cut down to a valid one.
std::optional<std::uint64_t> index_in(const Number& n, std::size_t len) {
  auto p = position(n);
  if (!p || *p >= len) return std::nullopt;
  return p;
}

Value pick_rec(const Value& v, Path path);

Value pick_each(const auto& elems, Path path) {
  Array out;
  out.reserve(elems.size());
  for (const Value& e : elems) out.push_back(pick_rec(e, path));
  return Value(std::move(out));
}

Value pick_rec(const Value& v, Path path) {
  // Each level of the recursion passes through deep_or, which yields the NONE given here when the
  // stack is used up, so a very deep value may come back partly filled with NONE.
  return deep_or(Value(), [&]() -> Value {
    if (path.empty()) return v;
    const Part& p = path.front();
    const Path rest = path.subspan(1);
    if (const Object* o = v.get_if<Object>()) {
      if (const auto* f = std::get_if<Part::Field>(&p.v)) {
        auto it = o->find(f->name);
        return it == o->end() ? Value() : pick_rec(it->second, rest);
      }
      if (const auto* i = std::get_if<Part::Index>(&p.v)) {
        // An object has no positions: the number's text serves as the key, so [1] on {'1': 'x'}
        // gives 'x'.
        auto it = o->find(i->n.to_string());
        return it == o->end() ? Value() : pick_rec(it->second, rest);
      }
      if (std::holds_alternative<Part::All>(p.v)) {
        Array out;
        for (const auto& [k, e] : *o) out.push_back(pick_rec(e, rest));
        return Value(std::move(out));
      }
      return Value();
    }
    if (const Array* a = v.get_if<Array>()) {
      if (std::holds_alternative<Part::All>(p.v)) return pick_each(*a, rest);
      if (std::holds_alternative<Part::First>(p.v)) return a->empty() ? Value() : pick_rec(a->front(), rest);
      if (std::holds_alternative<Part::Last>(p.v)) return a->empty() ? Value() : pick_rec(a->back(), rest);
      if (const auto* i = std::get_if<Part::Index>(&p.v)) {
        auto at = index_in(i->n, a->size());
        return at ? pick_rec((*a)[*at], rest) : Value();
      }
      // The part is not used up here: the full path goes to the elements, so a field name passes
      // through nested arrays. [[{a: 1}], [{a: 2}, 3]] at a gives [[1], [2, NONE]]. The recursion
      // still ends, as the value gets one level shallower.
      return pick_each(*a, path);
    }
    // Path is left but the value has no members to enter. A record id lands here as well, since no
    // environment is at hand to load it.
    return Value();
  });
}

// The end position of a range over n elements, if it has one.
std::optional<std::uint64_t> slice_end(const Bound<Value>& b, std::size_t n) {
  if (b.is_unbounded()) return n;
  const Number* num = b.value()->get_if<Number>();
  if (!num) return std::nullopt;
  auto p = position(*num);
  if (!p) return std::nullopt;
  // With four elements an excluded 4 is the last valid end, while an included 4 would need a fifth
  // element. The check below also keeps *p + 1 from overflowing.
  if (b.is_excluded()) return *p <= n ? p : std::nullopt;
  if (*p >= n) return std::nullopt;
  return *p + 1;
}

std::optional<std::uint64_t> slice_start(const Bound<Value>& b) {
  if (b.is_unbounded()) return 0;
  const Number* num = b.value()->get_if<Number>();
  if (!num) return std::nullopt;
  auto p = position(*num);
  if (!p) return std::nullopt;
  // An excluded start begins one further on. The top value stays put, because adding 1 would wrap
  // to 0 and select from the front; slice_range then rejects it as past the end.
  if (b.is_excluded()) return *p == UINT64_MAX ? *p : *p + 1;
  return p;
}

// One selection for both views, so read and write see the same elements.
std::optional<std::pair<std::size_t, std::size_t>> slice_range(const Range& r, std::size_t n) {
  auto end = slice_end(r.end, n);
  if (!end) return std::nullopt;
  auto start = slice_start(r.beg);
  // Equal start and end pass and select an empty span, which is distinct from nothing: 2 up to an
  // excluded 2 gives []. With end at most n, this test also keeps start inside the array, as
  // subspan requires.
  if (!start || *start > *end) return std::nullopt;
  return std::pair{static_cast<std::size_t>(*start), static_cast<std::size_t>(*end - *start)};
}

}  // namespace

Value pick(const Value& v, Path path) { return pick_rec(v, path); }

std::optional<std::span<const Value>> slice(const Range& r, std::span<const Value> elems) {
  auto s = slice_range(r, elems.size());
  if (!s) return std::nullopt;
  return elems.subspan(s->first, s->second);
}

std::optional<std::span<Value>> slice(const Range& r, std::span<Value> elems) {
  auto s = slice_range(r, elems.size());
  if (!s) return std::nullopt;
  return elems.subspan(s->first, s->second);
}

// ---------------------------------------------------------------- to_idiom

namespace {

// "2024-05-06 07:08:09.120 UTC": the fewest of 3, 6 or 9 fraction digits.
std::string datetime_field_name(const Datetime& dt) {
  // The RFC 3339 text carries the parts; the layout differs only in the
  // separators and the fraction width.
  std::string t = Value(dt).as_raw_string();
  const auto tpos = t.find('T');
  std::string date = t.substr(0, tpos);
  std::string rest = t.substr(tpos + 1);
  if (!rest.empty() && rest.back() == 'Z') rest.pop_back();
  std::string clock = rest, frac;
  if (auto dot = rest.find('.'); dot != std::string::npos) {
    clock = rest.substr(0, dot);
    frac = rest.substr(dot + 1);
  }
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  // Trailing zeros are gone by now, so the width follows the significant digits: 12 becomes 120,
  // 0001 becomes 000100, and a fraction of nothing but zeros gives no dot at all.
  if (!frac.empty()) frac.resize(frac.size() <= 3 ? 3 : frac.size() <= 6 ? 6 : 9, '0');
  return date + " " + clock + (frac.empty() ? "" : "." + frac) + " UTC";
}

Idiom field_idiom(std::string name) { return Idiom({Part{Part::Field{std::move(name)}}}); }

}  // namespace

Idiom to_idiom(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Strand: return field_idiom(v.as_strand());
    case ValueKind::Param: return field_idiom(v.get<Param>().name);
    case ValueKind::Datetime: return field_idiom(datetime_field_name(v.as_datetime()));
    case ValueKind::Idiom: {
      std::vector<Part> kept;
      for (const Part& p : v.as_idiom().parts) {
        // Indexes, conditions and other parts drop out, so a[WHERE b]->edge[0] becomes a->edge. An
        // idiom without any of the three kinds gives an empty one.
        if (std::holds_alternative<Part::Field>(p.v) || std::holds_alternative<Part::Graph>(p.v) ||
            std::holds_alternative<Part::Start>(p.v))
          kept.push_back(p);
      }
      return Idiom(std::move(kept));
    }
    case ValueKind::Future: return field_idiom("future");
    case ValueKind::Function: {
      const Function& f = v.get<Function>();
      if (const auto* n = std::get_if<Function::Normal>(&f.v)) return field_idiom(n->name);
      if (const auto* c = std::get_if<Function::Custom>(&f.v)) return field_idiom("fn::" + c->name);
      return field_idiom("function");
    }
    default: return field_idiom(v.to_string());
  }
}

// ---------------------------------------------------------------- compare

namespace {

std::partial_ordering leaf_cmp(const Value& a, const Value& b, bool collate, bool numeric);

std::partial_ordering cmp_rec(const Value& a, const Value& b, Path path, bool collate, bool numeric);

// Pairs at equal positions; the first that orders decides, else the length.
std::partial_ordering cmp_pairs(const Array& a, const Array& b, Path path, bool collate, bool numeric) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto c = cmp_rec(a[i], b[i], path, collate, numeric);
    // Equivalent and unordered pairs both let the walk go on, so a pair without an order does not
    // decide. [1, 3] against [1, 2, 9] ends at 3 > 2, before the lengths count.
    if (c == std::partial_ordering::less || c == std::partial_ordering::greater) return c;
  }
  return a.size() <=> b.size();
}

// Missing sorts before present, and two missing sides are equal.
std::partial_ordering presence(bool in_a, bool in_b) {
  if (in_a && !in_b) return std::partial_ordering::greater;
  if (!in_a && in_b) return std::partial_ordering::less;
  return std::partial_ordering::equivalent;
}

std::partial_ordering cmp_rec(const Value& a, const Value& b, Path path, bool collate, bool numeric) {
  return deep_or(std::partial_ordering::unordered, [&]() -> std::partial_ordering {
    if (path.empty()) return leaf_cmp(a, b, collate, numeric);
    const Part& p = path.front();
    const Path rest = path.subspan(1);
    const Object* oa = a.get_if<Object>();
    const Object* ob = b.get_if<Object>();
    if (oa && ob) {
      const auto* f = std::get_if<Part::Field>(&p.v);
      // pick can also enter an object by [*] or an index; here two objects meet only by field
      // name, and other parts give no order.
      if (!f) return std::partial_ordering::unordered;
      auto ia = oa->find(f->name);
      auto ib = ob->find(f->name);
      if (ia != oa->end() && ib != ob->end()) return cmp_rec(ia->second, ib->second, rest, collate, numeric);
      return presence(ia != oa->end(), ib != ob->end());
    }
    const Array* aa = a.get_if<Array>();
    const Array* ab = b.get_if<Array>();
    if (aa && ab) {
      if (std::holds_alternative<Part::All>(p.v)) return cmp_pairs(*aa, *ab, rest, collate, numeric);
      const bool first = std::holds_alternative<Part::First>(p.v);
      if (first || std::holds_alternative<Part::Last>(p.v)) {
        if (!aa->empty() && !ab->empty())
          return cmp_rec(first ? aa->front() : aa->back(), first ? ab->front() : ab->back(), rest, collate,
                         numeric);
        return presence(!aa->empty(), !ab->empty());
      }
      if (const auto* i = std::get_if<Part::Index>(&p.v)) {
        auto at_a = index_in(i->n, aa->size());
        auto at_b = index_in(i->n, ab->size());
        if (at_a && at_b) return cmp_rec((*aa)[*at_a], (*ab)[*at_b], rest, collate, numeric);
        return presence(at_a.has_value(), at_b.has_value());
      }
      return cmp_pairs(*aa, *ab, path, collate, numeric);
    }
    // At least one side cannot be entered, or the kinds differ. The rest of the path is dropped
    // and the values are compared as they are: 'b' against 'a' at a gives greater.
    return leaf_cmp(a, b, collate, numeric);
  });
}

// ---- string comparisons

// One character of a string at a time, decoded leniently (a stray byte
// stands for itself).
struct Chars {
  std::string_view s;
  std::size_t pos = 0;
  bool done() const { return pos >= s.size(); }
  char32_t next() {
    // Needs done() to be false. The cast keeps bytes from 0x80 up from turning negative where char
    // is signed.
    const auto c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) {
      ++pos;
      return c;
    }
    std::size_t p = pos;
    auto r = base::decode_utf8(s, p);
    if (!r) {
      ++pos;
      return c;
    }
    pos = p;
    return *r;
  }
};

std::partial_ordering numeric_cmp(std::string_view a, std::string_view b);

}  // namespace

// The collation map: declared in the table part below.
namespace collate_detail {
// The ASCII letters and digits a non-ASCII character stands for (empty when
// it has none), and whether it is a letter or digit at all.
std::string_view transliterate(char32_t c);
bool is_alnum(char32_t c);
}  // namespace collate_detail

namespace {

bool ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool alnum(char32_t c) {
  if (c < 0x80) return ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return collate_detail::is_alnum(c);
}

// The mapped characters of a string, one at a time: ASCII lower-cased,
// letters and digits transliterated, combining marks dropped.
struct Mapped {
  Chars in;
  // What is left of the current character's mapping, which may be several characters long. It is a
  // view, so the text behind it has to outlive the walk.
  std::string_view pending;
  explicit Mapped(std::string_view s) : in{s} {}
  // Fills `pending`; false at the end.
  bool fill() {
    while (pending.empty()) {
      if (in.done()) return false;
      char32_t c = in.next();
      if (c < 0x80) {
        static constexpr char kAscii[129] =
            "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
            "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f"
            " !\"#$%&'()*+,-./0123456789:;<=>?@abcdefghijklmnopqrstuvwxyz[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~\x7f";
        // The length is given explicitly because the NUL character is a valid entry and would
        // otherwise read as an empty string.
        pending = std::string_view(kAscii + c, 1);
        return true;
      }
      if (collate_detail::is_alnum(c)) {
        std::string_view t = collate_detail::transliterate(c);
        if (!t.empty()) {
          // A longer text is handed out one character at a time through advance(), so Æ lines up
          // with the a and e of "ae".
          pending = t;
          return true;
        }
        // Without a transliteration the character stands for itself.
        own = c;
        pending = kOwn;
        return true;
      }
      // Skipped without filling pending, so e followed by U+0301 reads as a plain e until the byte
      // comparison in collated_cmp.
      if (c >= 0x300 && c <= 0x36F) continue;
      own = c;
      pending = kOwn;
      return true;
    }
    return true;
  }
  // Not const: it has to read ahead, because a string with nothing but combining marks left is
  // already at its end.
  bool done() { return !fill(); }
  char32_t peek() {
    fill();
    // Told apart by address, not by content: U+0001 maps to the same byte within kAscii.
    if (pending.data() == kOwn.data()) return own;
    return static_cast<unsigned char>(pending.front());
  }
  void advance() {
    fill();
    pending.remove_prefix(1);
  }
  char32_t own = 0;
  static constexpr std::string_view kOwn{"\x01", 1};
};

std::partial_ordering bytes_cmp(std::string_view a, std::string_view b) { return a.compare(b) <=> 0; }

// Digit runs of both sides compared as numbers: shorter run less, then value.
template <class S>
std::partial_ordering digit_runs(S& a, S& b) {
  // The sign of the first differing digit. It counts only if both runs end together, since a
  // longer run is greater whatever its digits: 10 beats 9, and 01 beats 1.
  int by_value = 0;
  for (;;) {
    const bool da = !a.done() && ascii_digit(a.peek());
    const bool db = !b.done() && ascii_digit(b.peek());
    if (!da || !db) {
      if (da) return std::partial_ordering::greater;
      if (db) return std::partial_ordering::less;
      return by_value < 0 ? std::partial_ordering::less
             : by_value > 0 ? std::partial_ordering::greater
                            : std::partial_ordering::equivalent;
    }
    if (by_value == 0 && a.peek() != b.peek()) by_value = a.peek() < b.peek() ? -1 : 1;
    a.advance();
    b.advance();
  }
}

std::partial_ordering collated_cmp(std::string_view sa, std::string_view sb, bool numeric) {
  Mapped a(sa), b(sb);
  for (;;) {
    // Different strings can map to the same text, and their bytes then break the tie: a is greater
    // than A, and é greater than e. Equivalent is left to identical strings.
    if (a.done()) return b.done() ? bytes_cmp(sa, sb) : std::partial_ordering::less;
    if (b.done()) return std::partial_ordering::greater;
    const char32_t ca = a.peek(), cb = b.peek();
    if (numeric && ascii_digit(ca) && ascii_digit(cb)) {
      auto c = digit_runs(a, b);
      if (c != 0) return c;
      continue;
    }
    if (ca != cb) {
      const bool xa = alnum(ca), xb = alnum(cb);
      // Other characters come before letters and digits: -x sorts before ax.
      if (xa != xb) return xa ? std::partial_ordering::greater : std::partial_ordering::less;
      return ca <=> cb;
    }
    a.advance();
    b.advance();
  }
}

// Plain characters with peek/advance, for the digit-run walk.
struct Plain {
  Chars in;
  char32_t cur = 0;
  bool held = false;
  explicit Plain(std::string_view s) : in{s} {}
  // Chars::next() has no way back, so peek() keeps the character in cur. A held character has left
  // the input but is not consumed yet, so it counts as not done.
  bool done() const { return !held && in.done(); }
  char32_t peek() {
    if (!held) {
      cur = in.next();
      held = true;
    }
    return cur;
  }
  void advance() {
    peek();
    held = false;
  }
};

std::partial_ordering numeric_cmp(std::string_view sa, std::string_view sb) {
  Plain a(sa), b(sb);
  for (;;) {
    if (a.done()) return b.done() ? std::partial_ordering::equivalent : std::partial_ordering::less;
    if (b.done()) return std::partial_ordering::greater;
    const char32_t ca = a.peek(), cb = b.peek();
    if (ascii_digit(ca) && ascii_digit(cb)) {
      auto c = digit_runs(a, b);
      if (c != 0) return c;
      continue;
    }
    if (ca != cb) return ca <=> cb;
    a.advance();
    b.advance();
  }
}

std::partial_ordering leaf_cmp(const Value& a, const Value& b, bool collate, bool numeric) {
  if ((collate || numeric) && a.is_strand() && b.is_strand()) {
    if (collate) return collated_cmp(a.as_strand(), b.as_strand(), numeric);
    return numeric_cmp(a.as_strand(), b.as_strand());
  }
  // Strings inside arrays at the leaf come this way too: ['a'] against ['B'] is ordered without
  // either flag.
  return a.partial_cmp(b);
}

}  // namespace

std::partial_ordering compare(const Value& a, const Value& b, Path path, bool collate, bool numeric) {
  return cmp_rec(a, b, path, collate, numeric);
}

}  // namespace engine::sql::path_ops
