#include "engine/fnc/string/distance.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <numeric>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/fnc/fuzzy.h"
#include "engine/fnc/string/is.h"
#include "engine/fnc/string/text.h"

namespace engine::fnc::string {

namespace {

// Each of the table-filling distances below asks `stop` once a row (a
// row of a 100,000-character text is well under a millisecond) and gives
// -1 when told to stop.
bool stopped(ctx::StopCheck* stop) { return stop != nullptr && stop->now(); }

std::int64_t levenshtein_chars(const std::u32string& a, const std::u32string& b, ctx::StopCheck* stop = nullptr) {
  if (a.empty()) return static_cast<std::int64_t>(b.size());
  if (b.empty()) return static_cast<std::int64_t>(a.size());
  std::vector<std::int64_t> row(b.size());
  std::iota(row.begin(), row.end(), 1);
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (stopped(stop)) return -1;
    std::int64_t diag = static_cast<std::int64_t>(i);
    std::int64_t left = diag + 1;
    for (std::size_t j = 0; j < b.size(); ++j) {
      const std::int64_t cell = std::min({row[j] + 1, left + 1, diag + (a[i] == b[j] ? 0 : 1)});
      diag = row[j];
      row[j] = left = cell;
    }
  }
  return row.back();
}

// Zhao and Sahni's linear-space form: besides two rows it keeps the last row
// each character of a occurred in, and per row the last column where the
// row's character matched in b.
std::int64_t damerau_chars(const std::u32string& a, const std::u32string& b, ctx::StopCheck* stop = nullptr) {
  const auto m = static_cast<std::int64_t>(a.size());
  const auto n = static_cast<std::int64_t>(b.size());
  const std::int64_t big = std::max(m, n) + 1;
  std::int64_t low_rows[256];
  std::fill(std::begin(low_rows), std::end(low_rows), -1);
  std::unordered_map<char32_t, std::int64_t> high_rows;
  auto last_row = [&](char32_t c) -> std::int64_t {
    if (c < 256) return low_rows[c];
    auto it = high_rows.find(c);
    return it == high_rows.end() ? -1 : it->second;
  };
  // Index 0 of each array stands for column −1.
  const std::size_t size = static_cast<std::size_t>(n) + 2;
  std::vector<std::int64_t> fr_arr(size, big), r1_arr(size, big), r_arr(size);
  r_arr[0] = big;
  std::iota(r_arr.begin() + 1, r_arr.end(), 0);
  std::int64_t* r = r_arr.data() + 1;
  std::int64_t* r1 = r1_arr.data() + 1;
  std::int64_t* fr = fr_arr.data() + 1;
  for (std::int64_t i = 1; i <= m; ++i) {
    if (stopped(stop)) return -1;
    std::swap(r, r1);
    std::int64_t last_col = -1;
    std::int64_t last_i2l1 = r[0];
    r[0] = i;
    std::int64_t t = big;
    const char32_t ca = a[static_cast<std::size_t>(i - 1)];
    for (std::int64_t j = 1; j <= n; ++j) {
      const char32_t cb = b[static_cast<std::size_t>(j - 1)];
      std::int64_t cell = std::min({r1[j - 1] + (ca != cb ? 1 : 0), r[j - 1] + 1, r1[j] + 1});
      if (ca == cb) {
        last_col = j;
        fr[j] = r1[j - 2];
        t = last_i2l1;
      } else {
        const std::int64_t k = last_row(cb);
        const std::int64_t l = last_col;
        if (j - l == 1) cell = std::min(cell, fr[j] + (i - k));
        else if (i - k == 1) cell = std::min(cell, t + (j - l));
      }
      last_i2l1 = r[j];
      r[j] = cell;
    }
    if (ca < 256) low_rows[ca] = i;
    else high_rows[ca] = i;
  }
  return r[n];
}

std::int64_t osa_chars(const std::u32string& a, const std::u32string& b, ctx::StopCheck* stop = nullptr) {
  if (a.empty()) return static_cast<std::int64_t>(b.size());
  if (b.empty()) return static_cast<std::int64_t>(a.size());
  const std::size_t n = b.size();
  std::vector<std::int64_t> before(n + 1), prev(n + 1), cur(n + 1);
  std::iota(prev.begin(), prev.end(), 0);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    if (stopped(stop)) return -1;
    cur[0] = static_cast<std::int64_t>(i);
    for (std::size_t j = 1; j <= n; ++j) {
      const bool eq = a[i - 1] == b[j - 1];
      std::int64_t cell = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (eq ? 0 : 1)});
      if (i > 1 && j > 1 && !eq && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        cell = std::min(cell, before[j - 2] + 1);
      cur[j] = cell;
    }
    std::swap(before, prev);
    std::swap(prev, cur);
  }
  return prev[n];
}

double normalized(std::string_view a, std::string_view b, std::int64_t distance, std::size_t la, std::size_t lb) {
  if (a.empty() && b.empty()) return 1.0;
  return 1.0 - static_cast<double>(distance) / static_cast<double>(std::max(la, lb));
}

}  // namespace

std::int64_t levenshtein(std::string_view a, std::string_view b) { return levenshtein_chars(chars(a), chars(b)); }

std::int64_t damerau_levenshtein(std::string_view a, std::string_view b) { return damerau_chars(chars(a), chars(b)); }

std::int64_t osa_distance(std::string_view a, std::string_view b) { return osa_chars(chars(a), chars(b)); }

double normalized_levenshtein(std::string_view a, std::string_view b) {
  const auto ca = chars(a), cb = chars(b);
  return normalized(a, b, levenshtein_chars(ca, cb), ca.size(), cb.size());
}

double normalized_damerau_levenshtein(std::string_view a, std::string_view b) {
  const auto ca = chars(a), cb = chars(b);
  return normalized(a, b, damerau_chars(ca, cb), ca.size(), cb.size());
}

namespace {

double jaro_score(std::size_t c, std::size_t half_transpositions, std::size_t m, std::size_t n) {
  const std::size_t t = half_transpositions / 2;
  const double dc = static_cast<double>(c);
  return (dc / static_cast<double>(m) + dc / static_cast<double>(n) + static_cast<double>(c - t) / dc) / 3.0;
}

// b's characters and, for b of at most 64, the positions of each as bits:
// the same b (a search text) is compared with every row, so the thread
// keeps the last one made.
struct JaroPattern {
  std::string text;
  std::u32string cb;
  std::uint64_t ascii[128] = {};
  std::vector<std::pair<char32_t, std::uint64_t>> wide;
  // For a longer b: its positions listed by character, each character's in
  // order, placed by a counting sort, so that time and memory are linear in
  // b whatever its characters. An ASCII character's run in `at` is
  // [ascii_begin[c], ascii_begin[c + 1]); the others' follow, in wide_runs
  // by character.
  std::vector<std::uint32_t> at;
  std::uint32_t ascii_begin[129] = {};
  struct WideRun {
    char32_t ch;
    std::uint32_t begin, end;
  };
  std::vector<WideRun> wide_runs;
  bool made = false;
};

void list_positions(JaroPattern& p) {
  const std::u32string& cb = p.cb;
  std::uint32_t count[128] = {};
  for (const char32_t ch : cb)
    if (ch < 128) ++count[ch];
    else p.wide_runs.push_back({ch, 0, 0});
  std::ranges::sort(p.wide_runs, {}, &JaroPattern::WideRun::ch);
  const auto [dup, last] = std::ranges::unique(p.wide_runs, {}, &JaroPattern::WideRun::ch);
  p.wide_runs.erase(dup, last);
  auto wide_run = [&](char32_t ch) { return std::ranges::lower_bound(p.wide_runs, ch, {}, &JaroPattern::WideRun::ch); };
  for (const char32_t ch : cb)
    if (ch >= 128) ++wide_run(ch)->end;
  std::uint32_t begin = 0;
  for (std::size_t c = 0; c < 128; ++c) {
    p.ascii_begin[c] = begin;
    begin += count[c];
  }
  p.ascii_begin[128] = begin;
  for (JaroPattern::WideRun& r : p.wide_runs) {
    const std::uint32_t size = r.end;
    r.begin = begin;
    r.end = begin += size;
  }
  // Each run filled from its start, in position order.
  std::uint32_t ascii_next[128];
  std::copy_n(p.ascii_begin, 128, ascii_next);
  std::vector<std::uint32_t> wide_next(p.wide_runs.size());
  for (std::size_t k = 0; k < p.wide_runs.size(); ++k) wide_next[k] = p.wide_runs[k].begin;
  p.at.resize(cb.size());
  for (std::size_t j = 0; j < cb.size(); ++j) {
    const char32_t ch = cb[j];
    std::uint32_t& next = ch < 128 ? ascii_next[ch] : wide_next[static_cast<std::size_t>(wide_run(ch) - p.wide_runs.begin())];
    p.at[next++] = static_cast<std::uint32_t>(j);
  }
}

const JaroPattern& jaro_pattern(std::string_view b) {
  thread_local JaroPattern p;
  if (p.made && p.text == b) return p;
  p.made = false;
  p.text.assign(b);
  p.cb = chars(b);
  std::fill(std::begin(p.ascii), std::end(p.ascii), 0);
  p.wide.clear();
  p.at.clear();
  p.wide_runs.clear();
  if (p.cb.size() > 64) list_positions(p);
  if (p.cb.size() <= 64) {
    for (std::size_t j = 0; j < p.cb.size(); ++j) {
      const char32_t ch = p.cb[j];
      if (ch < 128) {
        p.ascii[ch] |= std::uint64_t{1} << j;
        continue;
      }
      auto it = std::ranges::find(p.wide, ch, &std::pair<char32_t, std::uint64_t>::first);
      if (it == p.wide.end()) p.wide.emplace_back(ch, std::uint64_t{1} << j);
      else it->second |= std::uint64_t{1} << j;
    }
  }
  p.made = true;
  return p;
}

// Jaro with b's positions as bits, for b of at most 64 characters (a search
// text against a title or a whole content). Each of a's characters takes the
// first free position of b within the window holding it, exactly as the
// plain scan does; the scan stops once every position of b is taken or the
// window has passed b's end.
template <class Chars>
double jaro_word(const Chars& ca, const JaroPattern& pat) {
  const std::u32string& cb = pat.cb;
  const auto& ascii = pat.ascii;
  const auto& wide = pat.wide;
  const std::size_t m = ca.size(), n = cb.size();
  const std::size_t half = std::max(m, n) / 2;
  const std::size_t window = half > 0 ? half - 1 : 0;
  const std::uint64_t all = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
  std::uint64_t taken = 0;
  char32_t matched[64];
  std::size_t c = 0;
  for (std::size_t i = 0; i < m; ++i) {
    const std::size_t lo = i > window ? i - window : 0;
    if (lo >= n) break;
    const char32_t ch = static_cast<char32_t>(ca[i]);
    std::uint64_t at = 0;
    if (ch < 128) {
      at = ascii[ch];
    } else {
      auto it = std::ranges::find(wide, ch, &std::pair<char32_t, std::uint64_t>::first);
      if (it != wide.end()) at = it->second;
    }
    if (at == 0) continue;
    const std::size_t hi = std::min(n - 1, i + window);
    const std::uint64_t upto = hi == 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (hi + 1)) - 1;
    const std::uint64_t free = at & ~taken & upto & ~((std::uint64_t{1} << lo) - 1);
    if (free == 0) continue;
    taken |= free & (~free + 1);
    matched[c++] = ch;
    if (taken == all) break;
  }
  if (c == 0) return 0.0;
  std::size_t half_transpositions = 0;
  std::uint64_t rest = taken;
  for (std::size_t k = 0; k < c; ++k) {
    const int j = std::countr_zero(rest);
    rest &= rest - 1;
    if (matched[k] != cb[static_cast<std::size_t>(j)]) ++half_transpositions;
  }
  return jaro_score(c, half_transpositions, m, n);
}

// The same for a longer b. Each of a's characters takes the first free
// position of b holding it within the window, exactly as the plain scan
// does, from b's positions listed by character (JaroPattern). As the window
// only moves right and each character takes the first free one of its own
// positions, every position of a character past the one it took last is
// still free: a character's next candidate is the first of its positions
// not yet passed, found by skipping those the window has left behind. The
// scan stops once every position of b is taken or the window has passed
// b's end.
template <class Chars>
double jaro_blocks(const Chars& ca, const JaroPattern& pat) {
  const std::u32string& cb = pat.cb;
  const std::size_t m = ca.size(), n = cb.size();
  const std::size_t half = std::max(m, n) / 2;
  const std::size_t window = half > 0 ? half - 1 : 0;
  // Each character's next candidate in `at`.
  std::uint32_t ascii_next[128];
  std::copy_n(pat.ascii_begin, 128, ascii_next);
  std::vector<std::uint32_t> wide_next(pat.wide_runs.size());
  for (std::size_t k = 0; k < wide_next.size(); ++k) wide_next[k] = pat.wide_runs[k].begin;
  std::vector<std::uint64_t> taken((n + 63) / 64, 0);
  std::vector<char32_t> matched;
  matched.reserve(std::min(m, n));
  for (std::size_t i = 0; i < m && matched.size() < n; ++i) {
    const std::size_t lo = i > window ? i - window : 0;
    if (lo >= n) break;
    const auto ch = static_cast<char32_t>(ca[i]);
    std::uint32_t* next;
    std::uint32_t end;
    if (ch < 128) {
      next = &ascii_next[ch];
      end = pat.ascii_begin[ch + 1];
    } else {
      const auto it = std::ranges::lower_bound(pat.wide_runs, ch, {}, &JaroPattern::WideRun::ch);
      if (it == pat.wide_runs.end() || it->ch != ch) continue;
      next = &wide_next[static_cast<std::size_t>(it - pat.wide_runs.begin())];
      end = it->end;
    }
    while (*next < end && pat.at[*next] < lo) ++*next;
    if (*next == end) continue;
    const std::size_t j = pat.at[*next];
    if (j > std::min(n - 1, i + window)) continue;
    ++*next;
    taken[j / 64] |= std::uint64_t{1} << (j % 64);
    matched.push_back(ch);
  }
  const std::size_t c = matched.size();
  if (c == 0) return 0.0;
  std::size_t half_transpositions = 0, k = 0;
  for (std::size_t w = 0; w < taken.size(); ++w) {
    for (std::uint64_t rest = taken[w]; rest != 0; rest &= rest - 1) {
      const std::size_t j = w * 64 + static_cast<std::size_t>(std::countr_zero(rest));
      if (matched[k++] != cb[j]) ++half_transpositions;
    }
  }
  return jaro_score(c, half_transpositions, m, n);
}

// The last similarities this thread computed, by their two texts: the
// snippet search asks for each row's title and content twice, once in its
// condition and once in its projection.
struct JaroMemo {
  std::string a, b;
  double value = 0;
  bool used = false;
};
thread_local JaroMemo jaro_memo[2];
thread_local unsigned jaro_memo_next = 0;

double jaro_uncached(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return a.empty() && b.empty() ? 1.0 : 0.0;
  const JaroPattern& pat = jaro_pattern(b);
  if (pat.cb.size() <= 64) {
    if (is_ascii(a)) return jaro_word(a, pat);
    return jaro_word(chars(a), pat);
  }
  if (is_ascii(a)) return jaro_blocks(a, pat);
  return jaro_blocks(chars(a), pat);
}

}  // namespace

double jaro(std::string_view a, std::string_view b) {
  // Short or empty texts cost less to compare than to look up.
  if (a.empty() || b.empty() || a.size() + b.size() < 64) return jaro_uncached(a, b);
  for (const JaroMemo& e : jaro_memo)
    if (e.used && e.a == a && e.b == b) return e.value;
  const double v = jaro_uncached(a, b);
  JaroMemo& slot = jaro_memo[jaro_memo_next++ % 2];
  // Unused until both texts are in: a refused copy leaves no half entry.
  slot.used = false;
  slot.a.assign(a);
  slot.b.assign(b);
  slot.value = v;
  slot.used = true;
  return v;
}

double jaro_winkler(std::string_view a, std::string_view b) {
  const double j = jaro(a, b);
  if (!(j > 0.7)) return j;
  const auto ca = chars(a), cb = chars(b);
  std::size_t prefix = 0;
  while (prefix < 4 && prefix < ca.size() && prefix < cb.size() && ca[prefix] == cb[prefix]) ++prefix;
  return j + 0.1 * static_cast<double>(prefix) * (1.0 - j);
}

double sorensen_dice(std::string_view a, std::string_view b) {
  auto strip = [](std::string_view s) {
    std::u32string out;
    for (char32_t c : chars(s))
      if (!is_white_space(c)) out.push_back(c);
    return out;
  };
  const std::u32string ca = strip(a), cb = strip(b);
  if (ca == cb) return 1.0;
  auto bytes = [](const std::u32string& s) {
    std::size_t n = 0;
    for (char32_t c : s) n += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    return n;
  };
  const std::size_t ba = bytes(ca), bb = bytes(cb);
  if (ba < 2 || bb < 2) return 0.0;
  auto key = [](char32_t x, char32_t y) { return (std::uint64_t(x) << 32) | y; };
  std::unordered_map<std::uint64_t, std::size_t> bigrams;
  for (std::size_t i = 0; i + 1 < ca.size(); ++i) ++bigrams[key(ca[i], ca[i + 1])];
  std::size_t k = 0;
  for (std::size_t i = 0; i + 1 < cb.size(); ++i) {
    auto it = bigrams.find(key(cb[i], cb[i + 1]));
    if (it != bigrams.end() && it->second > 0) {
      --it->second;
      ++k;
    }
  }
  return 2.0 * static_cast<double>(k) / static_cast<double>(ba + bb - 2);
}

Result<sql::Value> distance_hamming(std::string_view a, std::string_view b) {
  const auto ca = chars(a), cb = chars(b);
  if (ca.size() != cb.size())
    return fail(err::InvalidArguments("string::distance::hamming", "Strings must be of equal length."));
  std::int64_t d = 0;
  for (std::size_t i = 0; i < ca.size(); ++i) d += ca[i] != cb[i];
  return sql::Value(d);
}

namespace {

// A distance, or the stop's error when the table was left unfinished.
Result<sql::Value> distance_or_stop(std::int64_t d, ctx::StopCheck* stop) {
  if (d < 0) return fail(stop->error());
  return sql::Value(d);
}

Result<sql::Value> normalized_or_stop(std::string_view a, std::string_view b, std::int64_t d, std::size_t la,
                                      std::size_t lb, ctx::StopCheck* stop) {
  if (d < 0) return fail(stop->error());
  return sql::Value(normalized(a, b, d, la, lb));
}

}  // namespace

Result<sql::Value> distance_levenshtein(std::string_view a, std::string_view b, ctx::StopCheck* stop) {
  return distance_or_stop(levenshtein_chars(chars(a), chars(b), stop), stop);
}
Result<sql::Value> distance_damerau_levenshtein(std::string_view a, std::string_view b, ctx::StopCheck* stop) {
  return distance_or_stop(damerau_chars(chars(a), chars(b), stop), stop);
}
Result<sql::Value> distance_osa(std::string_view a, std::string_view b, ctx::StopCheck* stop) {
  return distance_or_stop(osa_chars(chars(a), chars(b), stop), stop);
}
Result<sql::Value> distance_normalized_levenshtein(std::string_view a, std::string_view b, ctx::StopCheck* stop) {
  const auto ca = chars(a), cb = chars(b);
  return normalized_or_stop(a, b, levenshtein_chars(ca, cb, stop), ca.size(), cb.size(), stop);
}
Result<sql::Value> distance_normalized_damerau_levenshtein(std::string_view a, std::string_view b,
                                                           ctx::StopCheck* stop) {
  const auto ca = chars(a), cb = chars(b);
  return normalized_or_stop(a, b, damerau_chars(ca, cb, stop), ca.size(), cb.size(), stop);
}
sql::Value similarity_jaro(std::string_view a, std::string_view b) { return sql::Value(jaro(a, b)); }
sql::Value similarity_jaro_winkler(std::string_view a, std::string_view b) { return sql::Value(jaro_winkler(a, b)); }
sql::Value similarity_sorensen_dice(std::string_view a, std::string_view b) { return sql::Value(sorensen_dice(a, b)); }
sql::Value similarity_fuzzy(std::string_view a, std::string_view b) {
  return sql::Value(fuzzy::shared().score(a, b).value_or(0));
}

}  // namespace engine::fnc::string
