/*
 * Checks the distance and similarity functions in two ways: fixed rows with hand-worked results,
 * and generated texts whose results must equal those of slow reference versions written here. The
 * references decode both texts with `chars` and then work on whole characters, so a byte-wise
 * answer from the engine shows up as a mismatch. The generators start from constant seeds, so a
 * failure comes back on the next run. Jaro is also run on long texts, on repeated and interleaved
 * calls, and under a memory limit.
 */
#include "engine/fnc/string/distance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "base/memory_account.h"
#include "engine/fnc/fuzzy.h"
#include "engine/fnc/string/text.h"

namespace engine::fnc::string {
namespace {

// One pair of texts with its plain, unrestricted Damerau and optimal string alignment distances,
// in that order.
struct IntRow {
  std::string_view a, b;
  std::int64_t lev, dl, osa;
};

TEST(EditDistances, CountCharactersNotBytes) {
  // "ca" to "abc" tells the three apart: the unrestricted form swaps to "ac" and then inserts the
  // b between the swapped pair, 2 edits, which the alignment form may not do, so it needs 3. "é"
  // against "e" is 1 in characters but would be 2 in bytes.
  const IntRow rows[] = {
      {"", "", 0, 0, 0},          {"", "abc", 3, 3, 3},        {"abc", "", 3, 3, 3},
      {"flaw", "lawn", 2, 2, 2},  {"é", "e", 1, 1, 1},          {"ca", "abc", 3, 2, 3},
      {"ab", "ba", 2, 1, 1},      {"kitten", "sitting", 3, 3, 3}, {"北京", "京北", 2, 1, 1},
      {"abcdef", "abcdef", 0, 0, 0},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(levenshtein(r.a, r.b), r.lev) << r.a << " / " << r.b;
    EXPECT_EQ(damerau_levenshtein(r.a, r.b), r.dl) << r.a << " / " << r.b;
    EXPECT_EQ(osa_distance(r.a, r.b), r.osa) << r.a << " / " << r.b;
  }
}

// The textbook full-matrix form of the unrestricted distance, as an
// independent check of the linear-space one.
std::int64_t damerau_full(const std::u32string& a, const std::u32string& b) {
  const std::size_t m = a.size(), n = b.size();
  // Stands for infinity. A distance is at most the longer length, so a candidate that starts from
  // m + n and adds at least 1 can't win the minimum.
  const std::int64_t big = static_cast<std::int64_t>(m + n);
  // Indices are shifted by one: d[i + 1][j + 1] is the distance between the first i characters of
  // a and the first j of b. Row 0 and column 0 hold only `big`, for lookups that find no earlier
  // match.
  std::vector<std::vector<std::int64_t>> d(m + 2, std::vector<std::int64_t>(n + 2, 0));
  std::map<char32_t, std::size_t> da;
  d[0][0] = big;
  for (std::size_t i = 0; i <= m; ++i) d[i + 1][0] = big, d[i + 1][1] = static_cast<std::int64_t>(i);
  for (std::size_t j = 0; j <= n; ++j) d[0][j + 1] = big, d[1][j + 1] = static_cast<std::int64_t>(j);
  for (std::size_t i = 1; i <= m; ++i) {
    // The last column in this row where b matched a[i - 1]; 0 while there is none.
    std::size_t db = 0;
    for (std::size_t j = 1; j <= n; ++j) {
      // The last earlier row whose character of a equals b[j - 1]. With 0 for none, d[k][l] lands
      // on the `big` border and rules the transposition out.
      const std::size_t k = da.count(b[j - 1]) ? da[b[j - 1]] : 0;
      // Read before a match at j updates db, so that l stays an earlier column than j.
      const std::size_t l = db;
      std::int64_t cost = 1;
      if (a[i - 1] == b[j - 1]) cost = 0, db = j;
      // The last candidate swaps a pair and pays for the characters between its halves on both
      // sides. For "ca" and "abc" at i = 2, j = 3: k = 1, l = 1, d[1][1] = 0, plus 0 + 1 + 1,
      // gives 2.
      d[i + 1][j + 1] = std::min({d[i][j] + cost, d[i + 1][j] + 1, d[i][j + 1] + 1,
                                  d[k][l] + static_cast<std::int64_t>((i - k - 1) + 1 + (j - l - 1))});
    }
    // Recorded only once the row is done, which keeps k below i and i - k - 1 from wrapping.
    da[a[i - 1]] = i;
  }
  return d[m + 1][n + 1];
}

TEST(EditDistances, LinearSpaceDamerauAgreesWithTheFullMatrix) {
  std::mt19937 rng(7);
  // Five characters of one, two and three UTF-8 bytes. With at most 8 per text, repeats and
  // swapped pairs are frequent.
  const std::u32string alphabet = U"abcé北";
  for (int round = 0; round < 3000; ++round) {
    auto gen = [&] {
      std::string s;
      const int len = static_cast<int>(rng() % 9);
      for (int i = 0; i < len; ++i) {
        std::u32string one(1, alphabet[rng() % alphabet.size()]);
        for (char32_t c : one) {
          if (c < 0x80) s.push_back(static_cast<char>(c));
          else if (c < 0x800) s += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
          else s += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
        }
      }
      return s;
    };
    const std::string a = gen(), b = gen();
    ASSERT_EQ(damerau_levenshtein(a, b), damerau_full(chars(a), chars(b))) << a << " / " << b;
    // Each looser rule allows every edit of the stricter one, so the distances can only grow from
    // unrestricted to alignment to plain.
    ASSERT_LE(damerau_levenshtein(a, b), osa_distance(a, b)) << a << " / " << b;
    ASSERT_LE(osa_distance(a, b), levenshtein(a, b)) << a << " / " << b;
  }
}

TEST(EditDistances, HammingNeedsEqualCharacterCounts) {
  EXPECT_EQ(distance_hamming("abc", "abd")->as_number().as_int(), 1);
  EXPECT_EQ(distance_hamming("", "")->as_number().as_int(), 0);
  // Three bytes against two, yet two characters each, so the pair is accepted.
  EXPECT_EQ(distance_hamming("aé", "ab")->as_number().as_int(), 1);
  EXPECT_EQ(distance_hamming("é", "e")->as_number().as_int(), 1);
  auto r = distance_hamming("abc", "ab");
  // Stops the test here on a success, before the error is read.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "Incorrect arguments for function string::distance::hamming(). Strings must be of equal length.");
}

struct FloatRow {
  double (*f)(std::string_view, std::string_view);
  std::string_view a, b;
  double want;
};

TEST(Similarities, ExactValues) {
  // "MARTHA" shares a prefix of 3 with "MARHTA", so Winkler adds 3 × 0.1 × (1 − 0.9444) to reach
  // 0.9611. "aéb" and "aéc" share one bigram of two: 2 / (4 + 4 − 2) = 0.3333 with lengths in
  // bytes, where characters would give 0.5.
  const FloatRow rows[] = {
      {normalized_levenshtein, "", "", 1.0},
      {normalized_levenshtein, "", "abc", 0.0},
      {normalized_levenshtein, "abc", "abd", 0.6666666666666667},
      {normalized_damerau_levenshtein, "ab", "ba", 0.5},
      {normalized_damerau_levenshtein, "", "", 1.0},
      {jaro, "", "", 1.0},
      {jaro, "", "a", 0.0},
      {jaro, "a", "a", 1.0},
      {jaro, "MARTHA", "MARHTA", 0.9444444444444445},
      {jaro, "abc", "ABC", 0.0},
      {jaro, "ab", "ba", 0.0},
      {jaro, "DIXON", "DICKSONX", 0.7666666666666666},
      {jaro_winkler, "MARTHA", "MARHTA", 0.9611111111111111},
      {jaro_winkler, "DIXON", "DICKSONX", 0.8133333333333332},
      {jaro_winkler, "ab", "ba", 0.0},
      {sorensen_dice, "night", "nacht", 0.25},
      {sorensen_dice, "a b", "ab", 1.0},
      {sorensen_dice, "   ", "", 1.0},
      {sorensen_dice, "a", "ab", 0.0},
      {sorensen_dice, "aéb", "aéc", 0.3333333333333333},
  };
  // Compared without tolerance, so a reordered floating-point sum in a function can fail a row.
  for (const auto& r : rows) EXPECT_EQ(r.f(r.a, r.b), r.want) << r.a << " / " << r.b;
}

// The textbook scan over decoded characters, the reference of the engine's
// bit forms.
double plain_jaro(std::string_view sa, std::string_view sb) {
  const std::u32string a = chars(sa), b = chars(sb);
  const std::size_t m = a.size(), n = b.size();
  if (m == 0 && n == 0) return 1.0;
  if (m == 0 || n == 0) return 0.0;
  // The inner maximum keeps a length of 1 from wrapping below zero. Two characters give a window
  // of 0, which is why "ab" and "ba" share nothing.
  const std::size_t window = std::max<std::size_t>(std::max(m, n) / 2, 1) - 1;
  std::vector<bool> fa(m), fb(n);
  std::size_t c = 0;
  // Each character of a takes the leftmost equal character of b in its window that is still free;
  // the order of this greedy choice affects the score.
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = i > window ? i - window : 0; j < n && j <= i + window; ++j)
      if (!fb[j] && a[i] == b[j]) {
        fa[i] = fb[j] = true;
        ++c;
        break;
      }
  if (c == 0) return 0.0;
  std::size_t t = 0;
  // Pairs the k-th matched character of a with the k-th of b. Both sides have c flags set, so the
  // inner search for the next flag needs no bound.
  for (std::size_t i = 0, j = 0; i < m; ++i) {
    if (!fa[i]) continue;
    while (!fb[j]) ++j;
    t += a[i] != b[j++];
  }
  const double dc = static_cast<double>(c);
  // A swapped pair counts twice in t, hence the half. "MARTHA" and "MARHTA" have c = 6 and t = 2:
  // (1 + 1 + 5/6) / 3 = 0.9444.
  return (dc / static_cast<double>(m) + dc / static_cast<double>(n) + static_cast<double>(c - t / 2) / dc) / 3.0;
}

// Random texts over small alphabets (many matches, transpositions), both
// sides short and long, around the 64 characters the one-word form takes,
// with multi-byte characters among them.
TEST(Similarities, JaroAgreesWithThePlainScan) {
  const auto plain = plain_jaro;
  std::mt19937 rng(7);
  const std::vector<std::string> alphabet = {"a", "b", "c", "d", " ", "é", "京", "e"};
  auto text = [&](std::size_t max_len, std::size_t letters) {
    std::string s;
    const std::size_t len = std::uniform_int_distribution<std::size_t>(0, max_len)(rng);
    for (std::size_t i = 0; i < len; ++i) s += alphabet[rng() % letters];
    return s;
  };
  for (int round = 0; round < 4000; ++round) {
    // Cycles through 2 to 8 letters; multi-byte characters come in from 6 on.
    const std::size_t letters = 2 + static_cast<std::size_t>(round % 7);
    const std::string a = text(round % 3 == 0 ? 400 : 70, letters);
    const std::string b = text(round % 5 == 0 ? 80 : 66, letters);
    ASSERT_EQ(jaro(a, b), plain(a, b)) << a << " / " << b;
    // Each order is held to its own reference; the two orders are not assumed to agree.
    ASSERT_EQ(jaro(b, a), plain(b, a)) << b << " / " << a;
  }
}

// Texts past one word of positions on either side, at the lengths where
// the blocks turn over, and the edge texts: one repeated character, no
// shared character, all shared in reverse. Each pair is asked twice and
// between other pairs, so the last answers kept by the thread are checked
// too.
TEST(Similarities, JaroOnLongTextsAgreesWithThePlainScan) {
  std::mt19937 rng(11);
  const std::vector<std::string> alphabet = {"a", "b", "c", "d", " ", "é", "京", "e", "f", "g", "h", "i"};
  auto text = [&](std::size_t len, std::size_t letters) {
    std::string s;
    for (std::size_t i = 0; i < len; ++i) s += alphabet[rng() % letters];
    return s;
  };
  const std::size_t lengths[] = {0, 1, 2, 63, 64, 65, 127, 128, 129, 200, 1000};
  std::vector<std::string> texts;
  for (std::size_t len : lengths)
    for (std::size_t letters : {2u, 5u, 12u}) texts.push_back(text(len, letters));
  for (std::size_t len : {64u, 65u, 1000u}) {
    texts.push_back(std::string(len, 'a'));
    texts.push_back(std::string(len, 'z'));
    std::string up;
    for (std::size_t i = 0; i < len; ++i) up.push_back(static_cast<char>('a' + i % 26));
    texts.push_back(up);
    texts.push_back(std::string(up.rbegin(), up.rend()));
  }
  // Many distinct characters, ASCII and wide: each character's positions
  // are few and far apart, and the windows take them out of order.
  auto utf8 = [](char32_t c) {
    std::string out;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
  };
  for (std::size_t distinct : {90u, 300u, 700u}) {
    std::vector<char32_t> cs;
    // The first 60 run from U+0041 to U+007C and so stay ASCII; the rest take three bytes, the
    // only other length `utf8` writes.
    for (std::size_t k = 0; k < distinct; ++k) cs.push_back(k < 60 ? U'A' + static_cast<char32_t>(k) : 0x4E00 + static_cast<char32_t>(k));
    std::string in_order, reversed, mixed;
    for (char32_t c : cs) in_order += utf8(c);
    for (auto it = cs.rbegin(); it != cs.rend(); ++it) reversed += utf8(*it);
    // Every third character comes from the first 8, so a few characters are frequent while the
    // others stay rare.
    for (std::size_t k = 0; k < 2 * distinct; ++k) mixed += utf8(cs[rng() % (k % 3 == 0 ? 8 : distinct)]);
    texts.push_back(in_order);
    texts.push_back(reversed);
    texts.push_back(mixed);
  }
  std::string previous_a, previous_b;
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      const double want = plain_jaro(a, b);
      ASSERT_EQ(jaro(a, b), want) << a.size() << " / " << b.size();
      // Puts another pair between the two calls, the previous one with its sides exchanged. It is
      // skipped at the start and after an empty b.
      if (!previous_a.empty()) (void)jaro(previous_a, previous_b);
      ASSERT_EQ(jaro(a, b), want) << "again: " << a.size() << " / " << b.size();
      previous_a = b;
      previous_b = a;
    }
  }
}

// Jaro's memory follows its texts, not their distinct characters times
// their length: two texts of 4096 distinct characters, 1.2 MB each, are
// compared within a 32 MiB account that refuses what would pass it (a
// table of positions by character would take 240 MB).
TEST(Similarities, JaroOfManyDistinctCharactersTakesMemoryLikeItsTexts) {
  std::string a;
  for (int round = 0; round < 100; ++round)
    for (char32_t c = 0x4E00; c < 0x5E00; ++c) {
      a += static_cast<char>(0xE0 | (c >> 12));
      a += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      a += static_cast<char>(0x80 | (c & 0x3F));
    }
  // The extra character shifts b by one, so no character of a stands opposite its equal.
  const std::string b = "x" + a;
  // Made after both texts are built, so the limit is spent on the comparison and not on them.
  base::memory::AccountRef account = base::memory::Account::make(std::uint64_t{32} << 20, nullptr);
  const base::memory::Charging charging(account);
  const base::memory::Refusing refusing;
  // No valid score, so the bounds below fail as well if the call throws before assigning.
  double got = -1;
  EXPECT_NO_THROW(got = jaro(a, b));
  EXPECT_EQ(account->over(), base::memory::Over::None);
  EXPECT_GT(got, 0.99);
  EXPECT_LE(got, 1.0);
}

TEST(Similarities, JaroWinklerLeavesLowValuesAlone) {
  // Below the threshold the common prefix is not rewarded.
  for (auto [a, b] : {std::pair{"abcxyz", "abcqrs"}, {"ax", "ay"}}) {
    const double j = jaro(a, b);
    // Confirms that the pair really lies below the threshold. Both pairs score 0.6667; with its
    // prefix of 3 rewarded, the first would reach 0.7667.
    ASSERT_LE(j, 0.7) << a;
    EXPECT_EQ(jaro_winkler(a, b), j) << a;
  }
}

TEST(FuzzyFunction, ScoresAndZeros) {
  struct Row {
    std::string_view text, pattern;
    std::int64_t score;
  };
  // A lower-case pattern letter matches an ASCII capital for 14 instead of 16, while "é" does not
  // match "É" at all.
  const Row rows[] = {
      {"anything", "", 0}, {"abc", "abd", 0}, {"É", "é", 0}, {"", "a", 0},
      // Start row −1, match 16, first-character head bonus 8 × 2.
      {"a", "a", 31},
      // The run carries its head bonus.
      {"ab", "ab", 31 + 16 + 16},
      // A head bonus elsewhere: after a hard separator, after a soft one.
      {"x a", "a", -1 + 16 + 8},
      {"x-a", "a", -1 + 16 + 7},
      {"xA", "a", -1 + 14 + 6},
      {"xa", "a", -1 + 16},
      // A gap of k characters costs 3 + k.
      {"axb", "ab", 31 + 16 - 4},
      {"axxb", "ab", 31 + 16 - 5},
  };
  for (const auto& r : rows)
    EXPECT_EQ(similarity_fuzzy(r.text, r.pattern).as_number().as_int(), r.score) << r.text << " / " << r.pattern;
  // Only the order is checked: a match that differs in case scores above zero but below the exact
  // one.
  const auto hello = similarity_fuzzy("Hello", "hello").as_number().as_int();
  EXPECT_GT(hello, 0);
  EXPECT_LT(hello, similarity_fuzzy("Hello", "Hello").as_number().as_int());
}

}  // namespace
}  // namespace engine::fnc::string
