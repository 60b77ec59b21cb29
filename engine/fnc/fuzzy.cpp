#include "engine/fnc/fuzzy.h"

#include <algorithm>
#include <vector>

#include "base/utf8.h"
#include "engine/ctx/context.h"

namespace engine::fnc::fuzzy {

namespace {

// A stray byte stands for itself, above every code point, so it only ever
// matches the same stray byte.
void decode(std::string_view s, std::vector<char32_t>& out) {
  out.clear();
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t at = pos;
    auto c = base::decode_utf8(s, pos);
    if (c) {
      out.push_back(*c);
    } else {
      out.push_back(0x110000u + static_cast<unsigned char>(s[at]));
      pos = at + 1;
    }
  }
}

char32_t fold(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

bool same(char32_t a, char32_t b) { return fold(a) == fold(b); }

enum class Class { Empty, Hard, Soft, Digit, Upper, Lower };

Class class_of(char32_t c) {
  if (c >= 'a' && c <= 'z') return Class::Lower;
  if (c >= 'A' && c <= 'Z') return Class::Upper;
  if (c >= '0' && c <= '9') return Class::Digit;
  switch (c) {
    case ' ': case '(': case ')': case '/': case '[': case '\\': case ']': case '{': case '|': case '}':
      return Class::Hard;
    default: break;
  }
  if ((c >= 0x21 && c <= 0x27) || (c >= 0x2A && c <= 0x2E) || (c >= 0x3A && c <= 0x40) ||
      (c >= 0x5E && c <= 0x60) || c == 0x7E)
    return Class::Soft;
  // Control characters and everything beyond ASCII count as letters.
  return Class::Lower;
}

std::int64_t position_bonus(const Scoring& s, Class prev, Class cur) {
  if (prev == Class::Empty || prev == Class::Hard) return s.bonus_head;
  if (prev == Class::Soft) return s.bonus_soft;
  if ((prev == Class::Lower || prev == Class::Digit) && cur == Class::Upper) return s.bonus_camel;
  return 0;
}

// Far below any reachable score, and far enough above the type's least
// value that adding penalties never wraps.
constexpr std::int64_t kNone = -(std::int64_t(1) << 50);

struct Row {
  std::vector<std::int64_t> match, skip, bonus;
  void reset(std::size_t n) {
    match.assign(n, kNone);
    skip.assign(n, kNone);
    bonus.assign(n, 0);
  }
};

struct Scratch {
  std::vector<char32_t> text, pattern;
  std::vector<std::int64_t> bonus;
  std::vector<std::size_t> first;
  Row prev, cur;
};

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

// The earliest position of each pattern character, or false when the
// pattern is not a subsequence of the text.
bool first_positions(const std::vector<char32_t>& text, const std::vector<char32_t>& pattern,
                     std::vector<std::size_t>* first) {
  if (first) first->clear();
  std::size_t i = 0;
  for (std::size_t j = 0; j < text.size() && i < pattern.size(); ++j)
    if (same(text[j], pattern[i])) {
      if (first) first->push_back(j);
      ++i;
    }
  return i == pattern.size();
}

}  // namespace

bool Matcher::matches(std::string_view text, std::string_view pattern) const {
  Scratch& sc = scratch();
  decode(text, sc.text);
  decode(pattern, sc.pattern);
  return first_positions(sc.text, sc.pattern, nullptr);
}

std::optional<std::int64_t> Matcher::score(std::string_view text, std::string_view pattern,
                                           ctx::StopCheck* stop) const {
  Scratch& sc = scratch();
  decode(text, sc.text);
  decode(pattern, sc.pattern);
  const auto& t = sc.text;
  const auto& p = sc.pattern;
  if (p.empty()) return 0;
  if (!first_positions(t, p, &sc.first)) return std::nullopt;
  const std::size_t n = t.size();

  sc.bonus.resize(n);
  Class prev_class = Class::Empty;
  for (std::size_t j = 0; j < n; ++j) {
    const Class c = class_of(t[j]);
    sc.bonus[j] = position_bonus(s_, prev_class, c);
    prev_class = c;
  }
  sc.bonus[0] *= s_.first_char_multiplier;

  // The start row: no match anywhere, and a skip of −1 before every
  // position (the text's start included), so text ahead of the first
  // matched character costs nothing more.
  sc.prev.reset(n);
  std::fill(sc.prev.skip.begin(), sc.prev.skip.end(), s_.gap_extension);
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (stop != nullptr && stop->now()) return std::nullopt;
    sc.cur.reset(n);
    Row& up = sc.prev;
    Row& row = sc.cur;
    for (std::size_t j = sc.first[i]; j < n; ++j) {
      // The cell left of the first position considered has neither value.
      if (j > sc.first[i]) {
        const std::int64_t from_match = row.match[j - 1] == kNone ? kNone : row.match[j - 1] + s_.gap_start + s_.gap_extension;
        const std::int64_t from_skip = row.skip[j - 1] == kNone ? kNone : row.skip[j - 1] + s_.gap_extension;
        row.skip[j] = std::max(from_match, from_skip);
      }
      if (!same(t[j], p[i])) continue;
      const std::int64_t base = std::max<std::int64_t>(s_.match + (t[j] == p[i] ? 0 : s_.case_mismatch), 0);
      std::int64_t diag_match = kNone, diag_skip = kNone, diag_bonus = 0;
      if (j > 0) {
        diag_match = up.match[j - 1];
        diag_skip = up.skip[j - 1];
        diag_bonus = up.bonus[j - 1];
      } else if (i == 0) {
        diag_skip = s_.gap_extension;
      }
      std::int64_t best = kNone, used = 0;
      if (diag_match != kNone) {
        // A run carries the bonus of its first character along.
        used = std::max({sc.bonus[j], s_.bonus_consecutive, diag_bonus});
        best = diag_match + base + used;
      }
      if (diag_skip != kNone && diag_skip + base + sc.bonus[j] > best) {
        used = sc.bonus[j];
        best = diag_skip + base + used;
      }
      row.match[j] = best;
      row.bonus[j] = best == kNone ? 0 : used;
    }
    std::swap(sc.prev, sc.cur);
  }
  std::int64_t best = kNone;
  for (std::int64_t v : sc.prev.match) best = std::max(best, v);
  // The earliest positions always give an alignment.
  return best;
}

const Matcher& shared() {
  static const Matcher m{Scoring{}};
  return m;
}

}  // namespace engine::fnc::fuzzy
