/*
 * Finds where a pattern best fits in a text near an expected offset, trading wrong characters
 * against distance. match_main settles the cheap cases and hands the rest to match_bitap, which
 * allows one more error per round and keeps the best position so far. Each hit lowers the score
 * threshold, which narrows the later rounds and ends the search early. The limits clamped by the
 * constructor keep a pattern within one 64-bit word.
 */
#include <algorithm>
#include <cmath>

#include "base/dmp/detail.h"

namespace base::dmp {

using detail::len;

Dmp::Dmp(Settings settings) : s_(settings) {
  s_.match_max_bits = std::clamp<int64_t>(s_.match_max_bits, 1, 64);
  // Split patches must keep room for new text between their two contexts.
  s_.patch_margin = std::clamp<int64_t>(s_.patch_margin, 0, (s_.match_max_bits - 1) / 2);
  s_.match_distance = std::max<int64_t>(s_.match_distance, 0);
}

Result<int64_t> Dmp::match_main(TextView text, TextView pattern, int64_t loc) const {
  loc = std::clamp<int64_t>(loc, 0, len(text));
  if (text == pattern) return 0;
  if (text.empty()) return -1;
  // An exact hit at loc is accepted at any pattern length; the length limit applies only in
  // match_bitap.
  if (detail::slice(text, loc, loc + len(pattern)) == pattern) return loc;
  return match_bitap(text, pattern, loc);
}

Result<int64_t> Dmp::match_bitap(TextView text, TextView pattern, int64_t loc) const {
  const int64_t m = len(pattern), n = len(text);
  if (m > s_.match_max_bits) return fail(std::string(kPatternTooLong));
  if (m == 0) return std::clamp<int64_t>(loc, 0, n);

  // The bit of each pattern position, per distinct character.
  std::vector<std::pair<char32_t, uint64_t>> alphabet;
  for (int64_t i = 0; i < m; ++i) {
    // The first character gets the highest bit because the text is scanned from right to left. For
    // "ab", a has bit 1 and b bit 0.
    const uint64_t bit = uint64_t{1} << (m - i - 1);
    auto c = pattern[static_cast<size_t>(i)];
    auto it = std::find_if(alphabet.begin(), alphabet.end(), [&](auto& e) { return e.first == c; });
    if (it == alphabet.end()) alphabet.push_back({c, bit});
    else it->second |= bit;
  }
  std::sort(alphabet.begin(), alphabet.end());
  auto mask_of = [&](char32_t c) -> uint64_t {
    auto it = std::lower_bound(alphabet.begin(), alphabet.end(), std::pair<char32_t, uint64_t>{c, 0});
    return it != alphabet.end() && it->first == c ? it->second : 0;
  };

  const double distance = static_cast<double>(s_.match_distance);
  // Lower is better. With 4 characters, 1 error and 100 positions away at distance 1000, the score
  // is 0.25 + 0.1 = 0.35.
  auto score = [&](int64_t errors, int64_t x) {
    const double accuracy = static_cast<double>(errors) / static_cast<double>(m);
    const int64_t proximity = x > loc ? x - loc : loc - x;
    if (s_.match_distance == 0) return proximity != 0 ? 1.0 : accuracy;
    return accuracy + static_cast<double>(proximity) / distance;
  };

  double threshold = s_.match_threshold;
  int64_t best_loc = detail::find(text, pattern, loc);
  if (best_loc != -1) {
    // An exact occurrence caps the threshold, so worse fuzzy candidates are never considered.
    threshold = std::min(score(0, best_loc), threshold);
    best_loc = detail::rfind_from(text, pattern, loc + m);
    if (best_loc != -1) threshold = std::min(score(0, best_loc), threshold);
  }

  const uint64_t match_mask = uint64_t{1} << (m - 1);
  best_loc = -1;
  int64_t bin_max = m + n;
  // rd[j - base] for j in [base, finish + 1]; the previous row is kept whole
  // because the next row reads it one position either side.
  std::vector<uint64_t> rd, last_rd;
  int64_t last_base = 0;
  for (int64_t d = 0; d < m; ++d) {
    // Widest reach from loc at which d errors can still score.
    int64_t bin_min = 0, bin_mid = bin_max;
    // bin_max carries over between rounds, since more errors can only shorten the reach.
    while (bin_min < bin_mid) {
      if (score(d, loc + bin_mid) <= threshold) bin_min = bin_mid;
      else bin_max = bin_mid;
      bin_mid = (bin_max - bin_min) / 2 + bin_min;
    }
    bin_max = bin_mid;
    const int64_t start = std::max<int64_t>(1, loc - bin_mid + 1);
    const int64_t finish = std::min(loc + bin_mid, n) + m;
    const int64_t base = start;
    rd.assign(static_cast<size_t>(finish + 2 - base), 0);
    auto row = [&](int64_t j) -> uint64_t& { return rd[static_cast<size_t>(j - base)]; };
    auto last = [&](int64_t j) -> uint64_t {
      const int64_t i = j - last_base;
      return i >= 0 && i < static_cast<int64_t>(last_rd.size()) ? last_rd[static_cast<size_t>(i)] : 0;
    };
    row(finish + 1) = (uint64_t{1} << d) - 1;
    for (int64_t j = finish; j >= start; --j) {
      const uint64_t char_match = j - 1 < n ? mask_of(text[static_cast<size_t>(j - 1)]) : 0;
      uint64_t v = ((row(j + 1) << 1) | 1) & char_match;
      // The previous row supplies the extra error: a substituted character, a pattern character
      // absent from the text, or an extra text character.
      if (d != 0) v |= (((last(j + 1) | last(j)) << 1) | 1) | last(j + 1);
      row(j) = v;
      if (v & match_mask) {
        const double sc = score(d, j - 1);
        if (sc <= threshold) {
          threshold = sc;
          best_loc = j - 1;
          // Past loc on the near side nothing can score better.
          if (best_loc <= loc) break;
        }
      }
    }
    // If one more error fails even at loc itself, further rounds cannot succeed. With 32
    // characters and threshold 0.5, this stops at 17/32.
    if (score(d + 1, loc) > threshold) break;
    std::swap(last_rd, rd);
    last_base = base;
  }
  return best_loc;
}

}  // namespace base::dmp
