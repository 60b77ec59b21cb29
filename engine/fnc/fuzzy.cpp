#include "engine/fnc/fuzzy.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "base/utf8.h"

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

enum class Class { Other, Lower, Upper, Digit };

Class class_of(char32_t c) {
  if (c >= 'a' && c <= 'z') return Class::Lower;
  if (c >= 'A' && c <= 'Z') return Class::Upper;
  if (c >= '0' && c <= '9') return Class::Digit;
  // Letters beyond ASCII are word characters too; only ASCII separators
  // break words.
  if (c >= 0x80) return Class::Lower;
  return Class::Other;
}

std::int64_t bonus(const Scoring& s, const std::vector<char32_t>& text, std::size_t j) {
  const Class cur = class_of(text[j]);
  if (cur == Class::Other) return 0;
  if (j == 0) return s.bonus_start;
  const Class prev = class_of(text[j - 1]);
  if (prev == Class::Other) return s.bonus_word_break;
  if ((prev == Class::Lower && cur == Class::Upper) || (prev != Class::Digit && cur == Class::Digit)) return s.bonus_camel;
  return 0;
}

struct Scratch {
  std::vector<char32_t> text, pattern;
  std::vector<std::int64_t> prev, cur;
};

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

bool subsequence(const std::vector<char32_t>& text, const std::vector<char32_t>& pattern) {
  std::size_t i = 0;
  for (std::size_t j = 0; j < text.size() && i < pattern.size(); ++j)
    if (same(text[j], pattern[i])) ++i;
  return i == pattern.size();
}

}  // namespace

bool Matcher::matches(std::string_view text, std::string_view pattern) const {
  Scratch& sc = scratch();
  decode(text, sc.text);
  decode(pattern, sc.pattern);
  return subsequence(sc.text, sc.pattern);
}

std::optional<std::int64_t> Matcher::score(std::string_view text, std::string_view pattern) const {
  Scratch& sc = scratch();
  decode(text, sc.text);
  decode(pattern, sc.pattern);
  const auto& t = sc.text;
  const auto& p = sc.pattern;
  if (p.empty()) return 0;
  if (!subsequence(t, p)) return std::nullopt;
  constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min() / 4;
  const std::size_t n = t.size();
  // prev[j] / cur[j]: the best score of the pattern up to the row's
  // character matched at text position j.
  sc.prev.assign(n, kNone);
  sc.cur.assign(n, kNone);
  for (std::size_t i = 0; i < p.size(); ++i) {
    std::int64_t gapped = kNone;  // best prev[k] with its gap cost, k < j − 1
    for (std::size_t j = 0; j < n; ++j) {
      if (i > 0 && j >= 2 && sc.prev[j - 2] > kNone)
        gapped = std::max(gapped == kNone ? kNone : gapped + s_.gap_extension, sc.prev[j - 2] + s_.gap_start);
      else if (gapped > kNone)
        gapped += s_.gap_extension;
      sc.cur[j] = kNone;
      if (!same(t[j], p[i])) continue;
      std::int64_t here = s_.match + bonus(s_, t, j) * (i == 0 ? s_.first_char_multiplier : 1);
      if (t[j] != p[i]) here += s_.case_mismatch;
      if (i == 0) {
        sc.cur[j] = here;
        continue;
      }
      std::int64_t before = gapped;
      if (j >= 1 && sc.prev[j - 1] > kNone) before = std::max(before, sc.prev[j - 1] + s_.bonus_consecutive);
      if (before > kNone) sc.cur[j] = before + here;
    }
    std::swap(sc.prev, sc.cur);
  }
  std::int64_t best = kNone;
  for (std::int64_t v : sc.prev) best = std::max(best, v);
  if (best == kNone) return std::nullopt;
  return best;
}

const Matcher& shared() {
  static const Matcher m{Scoring{}};
  return m;
}

}  // namespace engine::fnc::fuzzy
