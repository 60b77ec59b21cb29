/*
 * Converts between UTF-8 and text held as char32_t code points, and provides the search, affix and
 * character class helpers that work on such text. Decoding never fails: malformed input turns into
 * U+FFFD, and positions in the result count code points, not bytes. The multi-character searches
 * and the overlap test share one Knuth-Morris-Pratt failure table, which keeps them linear in the
 * input length.
 */
#include <algorithm>
#include <vector>

#include "base/dmp/detail.h"

namespace base::dmp {

namespace {
struct CodeRange {
  char32_t lo, hi;
};
#include "base/dmp/char_class.inc"

template <size_t N>
bool in_ranges(const CodeRange (&ranges)[N], char32_t c) {
  // Finds the first range starting after c, so only the range before it can hold c. This needs the
  // table sorted by lo with no overlaps.
  auto it = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                             [](char32_t v, const CodeRange& r) { return v < r.lo; });
  return it != std::begin(ranges) && c <= std::prev(it)->hi;
}
}  // namespace

Text from_utf8(std::string_view s) {
  Text out;
  // Each pass of the loop consumes at least one byte and appends one code point, so the byte count
  // is an upper bound.
  out.reserve(s.size());
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int extra = 0;
    char32_t cp = 0, min = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3, cp = b & 0x07, min = 0x10000;
    } else {
      // Stray continuation bytes land here, as do 0xC0 and 0xC1, which could only begin overlong
      // forms of ASCII.
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < extra; ++k, ++j) {
      if (j >= n || (static_cast<unsigned char>(s[j]) & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
    }
    // The min test rejects overlong forms: E0 80 80 decodes to 0, below 0x800.
    if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      // Skips only the lead byte, so the bytes after it are examined again: E2 82 41 gives U+FFFD,
      // U+FFFD, 'A'.
      ++i;
      continue;
    }
    out.push_back(cp);
    i = j;
  }
  return out;
}

std::string to_utf8(TextView t) {
  std::string out;
  out.reserve(t.size());
  for (char32_t c : t) {
    // Surrogates have no UTF-8 form; replacing them before the width is chosen sends them down the
    // three-byte branch.
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c <= 0x10FFFF) {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out += "\xEF\xBF\xBD";
    }
  }
  return out;
}

namespace detail {

Work::Work(const Settings& s) : left_(s.diff_work_limit) {
  if (s.diff_timeout > 0) {
    timed_ = true;
    // The cap keeps a huge or infinite timeout from overflowing the clock's integer ticks.
    deadline_ = std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(std::min(s.diff_timeout, 1e9)));
  }
}

namespace {
// f[i] is the length of the longest proper prefix of p that also ends at i; "abab" gives 0, 0, 1,
// 2.
std::vector<int64_t> failure_table(TextView p) {
  std::vector<int64_t> f(p.size(), 0);
  int64_t k = 0;
  for (size_t i = 1; i < p.size(); ++i) {
    while (k > 0 && p[i] != p[static_cast<size_t>(k)]) k = f[static_cast<size_t>(k - 1)];
    if (p[i] == p[static_cast<size_t>(k)]) ++k;
    f[i] = k;
  }
  return f;
}

// Calls on_match(start) for each occurrence at or after `from` until it
// returns false.
template <class F>
void scan(TextView hay, TextView needle, int64_t from, F on_match) {
  const int64_t n = len(hay), m = len(needle);
  if (from < 0) from = 0;
  // An empty needle matches at every position, the end of hay included.
  if (m == 0) {
    for (int64_t i = from; i <= n; ++i)
      if (!on_match(i)) return;
    return;
  }
  if (m > n - from) return;
  auto f = failure_table(needle);
  int64_t k = 0;
  for (int64_t i = from; i < n; ++i) {
    while (k > 0 && hay[static_cast<size_t>(i)] != needle[static_cast<size_t>(k)])
      k = f[static_cast<size_t>(k - 1)];
    if (hay[static_cast<size_t>(i)] == needle[static_cast<size_t>(k)]) ++k;
    if (k == m) {
      if (!on_match(i - m + 1)) return;
      // Falling back instead of resetting to 0 keeps overlapping matches ("aa" in "aaa" is
      // reported at 0 and 1) and brings k below m before needle[k] is read again.
      k = f[static_cast<size_t>(k - 1)];
    }
  }
}
}  // namespace

int64_t find(TextView hay, TextView needle, int64_t from) {
  if (from > len(hay)) return -1;
  if (needle.size() == 1) {
    // A negative start is clamped first, since the cast would turn it into a huge index.
    auto p = hay.find(needle[0], static_cast<size_t>(std::max<int64_t>(from, 0)));
    return p == TextView::npos ? -1 : static_cast<int64_t>(p);
  }
  int64_t found = -1;
  scan(hay, needle, from, [&](int64_t at) {
    found = at;
    return false;
  });
  return found;
}

// Here `from` is the lowest start allowed, unlike the upper limit in std::string::rfind. The scan
// runs through all matches and keeps the last start, or -1.
int64_t rfind_from(TextView hay, TextView needle, int64_t from) {
  if (from > len(hay)) return -1;
  if (needle.empty()) return len(hay);
  int64_t found = -1;
  scan(hay, needle, from, [&](int64_t at) {
    found = at;
    return true;
  });
  return found;
}

int64_t common_prefix(TextView a, TextView b) {
  auto r = std::mismatch(a.begin(), a.begin() + static_cast<ptrdiff_t>(std::min(a.size(), b.size())),
                         b.begin());
  return r.first - a.begin();
}

// Takes no account of a common prefix: for "aa" and "aaa" both functions return 2, so the two
// spans can overlap.
int64_t common_suffix(TextView a, TextView b) {
  auto r = std::mismatch(a.rbegin(), a.rbegin() + static_cast<ptrdiff_t>(std::min(a.size(), b.size())),
                         b.rbegin());
  return r.first - a.rbegin();
}

int64_t common_overlap(TextView a, TextView b) {
  const size_t l = std::min(a.size(), b.size());
  if (l == 0) return 0;
  // An overlap can't be longer than the shorter text; "xab" and "abc" give 2.
  TextView tail = a.substr(a.size() - l), head = b.substr(0, l);
  // Run the matcher for `head` over `tail`: its final state is the longest
  // prefix of `head` that ends where `tail` ends.
  auto f = failure_table(head);
  size_t k = 0;
  for (char32_t c : tail) {
    while (k > 0 && (k == l || c != head[k])) k = static_cast<size_t>(f[k - 1]);
    if (c == head[k]) ++k;
  }
  return static_cast<int64_t>(k);
}

bool is_alnum(char32_t c) {
  // Setting bit 0x20 folds upper case onto lower case; '@' and '[' become 0x60 and 0x7B, just
  // outside the letters.
  if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  return in_ranges(kAlnumRanges, c);
}

bool is_space(char32_t c) { return in_ranges(kSpaceRanges, c); }

}  // namespace detail
}  // namespace base::dmp
