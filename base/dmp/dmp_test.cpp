/*
 * Checks text patches end to end through make_patch_text and apply_patch_text, and calls Dmp
 * directly for what those two hide: which patches were placed, match positions and raw diffs.
 * Several tests rest on one property, that a patch made from two texts and applied to the first
 * gives the second, also under odd settings or a small work limit. The errors keep reading and
 * applying apart: text that cannot be read gives kInvalidInput, while patches that read well but
 * contradict themselves give kMalformedPatch. The expected patch texts are literal, so a change to
 * header numbers, escapes or default context shows up here.
 */
#include "base/dmp/dmp.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace base::dmp {
namespace {

TEST(DmpPatchText, ChangeTextForm) {
  struct Case {
    std::string old_text, new_text, patch;
  };
  // An empty side is written with start 0 and length 0, while a side with text starts at 1.
  // Identical texts give no header at all. In the last case é is one of the 13 characters counted,
  // although it is written as two escaped bytes.
  const Case cases[] = {
      {"abc", "abd", "@@ -1,3 +1,3 @@\n ab\n-c\n+d\n"},
      {"", "x", "@@ -0,0 +1,1 @@\n+x\n"},
      {"a", "b", "@@ -1,1 +1,1 @@\n-a\n+b\n"},
      {"x", "", "@@ -1,1 +0,0 @@\n-x\n"},
      {"same", "same", ""},
      // Offsets count characters, and the escapes are the UTF-8 bytes.
      {"\xF0\x9F\x98\x80" "a", "\xF0\x9F\x98\x80" "b", "@@ -1,2 +1,2 @@\n %F0%9F%98%80\n-a\n+b\n"},
      {"", "AZaz09 -_.!~*'();/?:@&=+$,#", "@@ -0,0 +1,27 @@\n+AZaz09 -_.!~*'();/?:@&=+$,#\n"},
      {"", "%\n\t\"<>^`{|}\\\xC3\xA9", "@@ -0,0 +1,13 @@\n+%25%0A%09%22%3C%3E%5E%60%7B%7C%7D%5C%C3%A9\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(make_patch_text(c.old_text, c.new_text), c.patch) << c.new_text;
}

TEST(DmpPatchText, MakeThenApplyGivesTheNewText) {
  // The last pair deletes 300 adjacent characters, far more than the default 32 that one match can
  // cover, so applying it also runs patch_split_max and the joining of its pieces.
  const std::pair<std::string, std::string> pairs[] = {
      {"", ""},
      {"", "new"},
      {"old", ""},
      {"The quick brown fox jumps over the lazy dog.", "The quick red fox leaps over the lazy dogs!"},
      {"l\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x8E\x89", "\xF0\x9F\x8E\x89 l\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD"},
      {std::string(300, 'a') + "\nline\n" + std::string(300, 'b'), std::string(300, 'a') + "\nLINE\n"},
  };
  for (const auto& [a, b] : pairs) {
    auto applied = apply_patch_text(make_patch_text(a, b), a);
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_EQ(*applied, b);
  }
}

TEST(DmpPatchText, ReadingRefusesMalformedText) {
  const std::string bad[] = {
      "hello",
      "\n@@ -1,1 +1,1 @@\n-a\n",          // text before the first header
      "@@ -1,1 +1,1 @@\nxabc\n",          // unknown sign
      "@@ -1,1 +1,1 @@ \n-a\n",           // junk after the header
      "@@ -1,1 +1,1 @@\r\n-a\r\n",        // carriage returns are not line ends
      "@@ -x,1 +1,1 @@\n",
      "@@ -1,1 +1 1 @@\n",
      "@@ -0,5 +1,5 @@\n-abcde\n",        // a start before the text
      "@@ -0 +1 @@\n",
      "@@ -99999999999999999999,1 +1,1 @@\n",
      "@@ -1,1 +1,1 @@\n-a%\n",          // cut escapes
      "@@ -1,1 +1,1 @@\n-a%4\n",
      "@@ -1,1 +1,1 @@\n-%ZZ\n",
      "@@ -1,1 +1,1 @@\n-%C3\n",         // escapes that decode to ill-formed UTF-8
      "@@ -1,1 +1,1 @@\n-%ED%A0%80\n",
      "@@ -1,1 +1,1 @@\n-\xFF\n",         // raw ill-formed UTF-8
      "@@ -1,1 +1,1 @@\n-a\n@@ nope\n",   // a later bad header
  };
  // Applying must report the same error as reading, because the patch text is read in full before
  // the target text is touched.
  for (const auto& text : bad) {
    auto r = patch_from_text(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), kInvalidInput);
    EXPECT_EQ(apply_patch_text(text, "abc").error(), kInvalidInput);
  }
}

TEST(DmpPatchText, ReadingAcceptsTheLenientForms) {
  struct Case {
    std::string text;
    int64_t start1, length1;
    size_t diffs;
  };
  // start1 is the 0-based value after reading, so "-3" becomes 2. length1 comes from the header
  // and is not compared with the body at this stage. The last case mixes lower-case escapes with
  // raw UTF-8.
  const Case cases[] = {
      {"@@ -3 +3 @@\n-a\n+b\n", 2, 1, 2},          // no length means 1
      {"@@ -3, +3, @@\n-a\n+b\n", 2, 1, 2},
      {"@@ -3,0 +3,2 @@\n+ab", 3, 0, 1},           // length 0 keeps the start; no final line feed
      {"@@ -1,2 +1,2 @@\n\n a\n\n b\n", 0, 2, 2},   // empty lines are skipped
      {"@@ -1,1 +1,1 @@\n-%c3%a9\n+\xC3\xA9\n", 0, 1, 2},
  };
  for (const auto& c : cases) {
    auto r = patch_from_text(c.text);
    ASSERT_TRUE(r) << c.text;
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].start1, c.start1) << c.text;
    EXPECT_EQ((*r)[0].length1, c.length1) << c.text;
    EXPECT_EQ((*r)[0].diffs.size(), c.diffs) << c.text;
  }
  // Empty patch text is a valid list of no patches, not an error.
  EXPECT_EQ(patch_from_text("")->size(), 0u);
  EXPECT_EQ((*patch_from_text("@@ -1,1 +1,1 @@\n-%C3%A9\n"))[0].diffs[0].text, U"\u00e9");
}

TEST(DmpPatchApply, RefusesPatchesWhoseHeaderDisagreesWithTheBody) {
  // All three parse. The first claims 5 source characters where the body has 1, the second claims
  // 3 destination characters where it has 1, and the third has no body for its lengths of 1.
  const std::string bad[] = {
      "@@ -1,5 +1,1 @@\n-a\n+b\n",
      "@@ -1,1 +1,3 @@\n-a\n+b\n",
      "@@ -1,1 +1,1 @@\n",
  };
  for (const auto& text : bad) {
    auto r = apply_patch_text(text, "abc");
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), kMalformedPatch);
  }
  // With no diffs and both lengths 0 the lengths agree, so the negative start alone must cause the
  // refusal.
  Patch negative;
  negative.start1 = -1;
  EXPECT_EQ(Dmp().patch_apply({negative}, U"abc").error(), kMalformedPatch);
}

TEST(DmpPatchApply, ReportsWhichPatchesFitted) {
  Dmp dmp;
  Patches patches = dmp.patch_make(U"The quick brown fox jumps over the lazy dog.",
                                   U"That quick brown fox jumped over a lazy dog.");
  // The target differs from the source between and after the edits, so both patches have to be
  // placed fuzzily and must leave "red rabbit" and "tired tiger" alone.
  auto fuzzy = dmp.patch_apply(patches, U"The quick red rabbit jumps over the tired tiger.");
  ASSERT_TRUE(fuzzy);
  EXPECT_EQ(fuzzy->text, U"That quick red rabbit jumped over a tired tiger.");
  EXPECT_EQ(fuzzy->results, (std::vector<bool>{true, true}));
  auto unrelated = dmp.patch_apply(patches, U"I am the very model of a modern major general.");
  ASSERT_TRUE(unrelated);
  EXPECT_EQ(unrelated->text, U"I am the very model of a modern major general.");
  EXPECT_EQ(unrelated->results, (std::vector<bool>{false, false}));
}

TEST(DmpMatch, PatternLongerThanTheBitLimit) {
  Dmp dmp;
  const Text text = U"abcdefghijklmnopqrstuvwxyz0123456789abcdefghij";
  // The limit is 32 by default. This pattern has 33 characters and is not found exactly at loc, so
  // the call reaches match_bitap, which refuses it.
  EXPECT_EQ(dmp.match_main(text, Text(33, U'q'), 0).error(), kPatternTooLong);
  EXPECT_EQ(dmp.match_main(text, text.substr(0, 33), 0).value(), 0);  // exact at loc needs no bitap
  // Exactly 32 characters with one wrong: an error share of 1/32 at distance 0, well under the
  // threshold of 0.5.
  EXPECT_EQ(dmp.match_main(text, U"abcdefghijklmnopqrstuvwxyz01234X", 0).value(), 0);
}

// Settings outside the algorithm's comfortable range must neither hang nor
// break the make-then-apply round trip.
TEST(DmpSettings, OddValuesStillRoundTrip) {
  // The constructor clamps some of these: 500 bits become 64, a margin of 100 becomes 15 with 32
  // bits, and 1 bit forces the margin to 0. A match distance of 0 accepts matches only at the
  // expected place.
  std::vector<Settings> variants(6);
  variants[0].patch_margin = 0;
  variants[1].match_max_bits = 1;
  variants[2].match_max_bits = 500;
  variants[3].patch_margin = 100;
  variants[4].match_distance = 0;
  variants[5].edit_cost = 10;
  const std::string a = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu " + std::string(80, 'x');
  const std::string b = "alpha BETA gamma epsilon zeta ETA theta kappa lambda mu nu " + std::string(70, 'x') + "yz";
  for (const auto& s : variants) {
    auto r = apply_patch_text(make_patch_text(a, b, s), a, s);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, b) << s.patch_margin << " " << s.match_max_bits;
  }
}

// Past the work limit the diff turns coarse but stays a correct diff.
TEST(DmpDiff, WorkLimitGivesACoarseButValidDiff) {
  // The fixed seed gives the same texts on each run, which the size comparison at the end relies
  // on.
  std::mt19937 rng(5);
  auto random_text = [&](size_t n) {
    Text t;
    for (size_t i = 0; i < n; ++i) t.push_back(U'a' + rng() % 8);
    return t;
  };
  Settings small;
  small.diff_work_limit = 2000;
  const Text a = random_text(3000), b = random_text(3000);
  for (const Settings& s : {small, Settings{}}) {
    Dmp dmp(s);
    Diffs d = dmp.diff_main(a, b);
    EXPECT_EQ(diff_text1(d), a);
    EXPECT_EQ(diff_text2(d), b);
    auto applied = dmp.patch_apply(dmp.patch_make(a, b), a);
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->text, b);
  }
  // Coarse pieces collapse into one deletion and one insertion, so the limited diff has fewer
  // entries. This also proves that the small limit was really reached.
  EXPECT_LT(Dmp(small).diff_main(a, b).size(), Dmp().diff_main(a, b).size());
}

// More distinct lines than the line pass has symbols: the rest of the text
// becomes one line and the diff is still exact.
TEST(DmpDiff, LinePassBeyondItsSymbolCount) {
  // The second text lacks the 7 lines whose number leaves 7 modulo 100000. The added head and tail
  // make the texts differ at their first and last characters, so no common prefix or suffix
  // shortens the work.
  Text a, b;
  for (int i = 0; i < 700000; ++i) {
    Text line = from_utf8(std::to_string(i) + "\n");
    a += line;
    if (i % 100000 != 7) b += line;
  }
  a = U"head\n" + a;
  b += U"tail";
  Diffs d = Dmp().diff_main(a, b);
  EXPECT_EQ(diff_text1(d), a);
  EXPECT_EQ(diff_text2(d), b);
}

TEST(DmpUtf8, IllFormedBytesBecomeReplacementCharacters) {
  // Each bad byte gives its own U+FFFD: a cut four-byte sequence yields three, not one. The
  // literal is split before "b" because the compiler would otherwise read b as a further hex
  // digit.
  const std::pair<std::string, Text> cases[] = {
      {"a\xFF" "b", U"a\uFFFDb"},
      {"\xC0\x80", U"\uFFFD\uFFFD"},
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"\xF0\x9F\x98", U"\uFFFD\uFFFD\uFFFD"},
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(from_utf8(bytes), text);
  }
  EXPECT_EQ(to_utf8(U"\U0001F600\u00e9"), "\xF0\x9F\x98\x80\xC3\xA9");
}

}  // namespace
}  // namespace base::dmp
