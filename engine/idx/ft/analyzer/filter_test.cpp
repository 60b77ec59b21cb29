/*
 * Checks the filters either through a definition, run by the Filters fixture, or by handing
 * PreparedFilter lists to apply_filters. The cases cover the resulting texts, whether a token
 * stays a range of its text (Ref) or owns a new one (Owned), its positions, the difference between
 * indexing and querying, and the n-gram budget. The last two tests differ in whether a memory
 * account is charged, which decides the budget and the error.
 */
#include "engine/idx/ft/analyzer/filter.h"

#include <gtest/gtest.h>

#include "base/memory_account.h"
#include "engine/idx/ft/analyzer/analyzer_test_env.h"
#include "engine/idx/mapper.h"
#include "engine/sql/value.h"

namespace engine::idx::ft {
namespace {

using fixture::definition;
using fixture::placed;
using fixture::texts;
using fixture::Strings;

// Builds a new analyzer per run, with filters and no tokenizer named; mappers must be inserted
// before the run that names them.
struct Filters {
  ctx::MapperCache mappers;
  ctx::ContextPtr ctx = ctx::Context::freeze(ctx::Context::background());
  ctx::Options opt = ctx::Options::new_for_session({.fast_paths = ctx::FastPaths::all()}, ctx::Session{});

  Result<Tokens> run(const std::string& filters, std::string text, FilteringStage stage = FilteringStage::Indexing) {
    auto az = Analyzer::make(mappers, definition("DEFINE ANALYZER a FILTERS " + filters));
    if (!az) return fail(az.error());
    return az->generate_tokens(stage, std::move(text), ctx, opt);
  }
  Strings terms(const std::string& filters, std::string text, FilteringStage stage = FilteringStage::Indexing) {
    auto t = run(filters, std::move(text), stage);
    // An error becomes a one-entry list, so a failed run shows its message and can't pass for a
    // text without terms.
    return t ? texts(*t) : Strings{"error: " + t.error().message()};
  }
};

TEST(Filter, RulesOfEachFilter) {
  struct Case {
    std::string filters, text;
    Strings terms;
  };
  // Lengths count characters: żółw has 4 in 7 bytes, so bounds 2 and 3 give żó and żół. In the
  // ascii rows 北 turns into "Bei " with a trailing space, kept between two characters and dropped
  // at a token's end; a character without an ASCII form becomes [?].
  const std::vector<Case> cases = {
      {"edgengram(3, 10)", "hello", {"hel", "hell", "hello"}},
      {"edgengram(3, 10)", "internationalization",
       {"int", "inte", "inter", "intern", "interna", "internat", "internati", "internatio"}},
      {"edgengram(3, 10)", "ab", {}},
      {"ngram(2, 4)", "abcd", {"ab", "abc", "abcd", "bc", "bcd", "cd"}},
      {"ngram(2, 3)", "a", {}},
      {"edgengram(2, 3)", "żółw", {"żó", "żół"}},
      {"snowball(english)", "Running", {"run"}},
      {"snowball(english)", "run", {"run"}},
      {"snowball(german)", "Häuser", {"haus"}},
      {"ascii", "café", {"cafe"}},
      {"ascii", "cafe", {"cafe"}},
      {"ascii", "北京", {"Bei Jing"}},
      {"ascii", "北 京", {"Bei", "Jing"}},
      {"ascii", "aɁb", {"a[?]b"}},
      {"lowercase", "ÀB", {"àb"}},
      {"lowercase", "ΟΔΟΣ", {"οδος"}},
      {"uppercase", "straße", {"STRASSE"}},
      {"lowercase, edgengram(3, 10)", "snippet _analyzer",
       {"sni", "snip", "snipp", "snippe", "snippet", "_an", "_ana", "_anal", "_analy", "_analyz", "_analyze",
        "_analyzer"}},
  };
  Filters f;
  for (const Case& c : cases) EXPECT_EQ(f.terms(c.filters, c.text), c.terms) << c.filters << " on " << c.text;
}

// Bounds a new definition may no longer have, as older ones stored them.
TEST(Filter, GramBoundsApplyAsStored) {
  using K = PreparedFilter::Kind;
  struct Case {
    std::vector<PreparedFilter> filters;
    Strings terms;
  };
  // With min 0 and max 2, the prefix lengths of abc are 0, 1 and 2, so an empty term comes first;
  // a following filter skips empty tokens before its own rule. The n-grams with min 0 start at 0
  // to 3, the end included, hence the last empty term.
  const std::vector<Case> cases = {
      {{{.kind = K::EdgeNgram, .min = 3, .max = 2}}, {}},
      {{{.kind = K::Ngram, .min = 3, .max = 2}}, {}},
      {{{.kind = K::EdgeNgram, .min = 0, .max = 2}}, {"", "a", "ab"}},
      {{{.kind = K::EdgeNgram, .min = 0, .max = 2}, {.kind = K::Lowercase}}, {"a", "ab"}},
      {{{.kind = K::Ngram, .min = 0, .max = 1}}, {"", "a", "", "b", "", "c", ""}},
  };
  for (const Case& c : cases) {
    auto out = apply_filters(tokenize({}, "abc"), &c.filters, FilteringStage::Indexing);
    ASSERT_TRUE(out);
    EXPECT_EQ(texts(*out), c.terms);
  }
}

TEST(Filter, UnchangedTokensStayRangesOfTheText) {
  Filters f;
  struct Case {
    std::string filters, text;
    std::vector<TextToken::Form> forms;
  };
  using F = TextToken::Form;
  // A result equal to the token's text keeps the Ref. Among grams only the one spanning the whole
  // token does: hello at length 5, abcd from 0 to 4.
  const std::vector<Case> cases = {
      {"lowercase", "hello", {F::Ref}},
      {"lowercase", "Hello", {F::Owned}},
      {"snowball(english)", "run", {F::Ref}},
      {"ascii", "cafe", {F::Ref}},
      {"edgengram(3, 10)", "hello", {F::Owned, F::Owned, F::Ref}},
      {"ngram(2, 4)", "abcd", {F::Owned, F::Owned, F::Ref, F::Owned, F::Owned, F::Owned}},
  };
  for (const Case& c : cases) {
    auto t = f.run(c.filters, c.text);
    ASSERT_TRUE(t) << t.error().message();
    std::vector<F> forms;
    for (const TextToken& tok : t->list()) forms.push_back(tok.form);
    EXPECT_EQ(forms, c.forms) << c.filters << " on " << c.text;
  }
}

TEST(Filter, GramsKeepTheRangeAndMoveTheGeneratedStart) {
  PreparedFilter ngram{.kind = PreparedFilter::Kind::Ngram, .min = 2, .max = 3};
  const std::vector<PreparedFilter> list{ngram};
  // The character range starts at 10 and the byte range at 0, so mixing them up would show.
  Tokens in("abcd", {TextToken{.byte_start = 0, .byte_end = 4, .start = 10, .gen_start = 10, .end = 14, .len = 4}});
  auto out = apply_filters(std::move(in), &list, FilteringStage::Indexing);
  ASSERT_TRUE(out);
  // gen_start is the token's plus the gram's first character: cd begins 2 characters in, so 10 + 2
  // = 12, while start, end and bytes stay those of abcd.
  EXPECT_EQ(placed(*out), (Strings{"ab (10,10,14) [0,4]", "abc (10,10,14) [0,4]", "bc (10,11,14) [0,4]",
                                   "bcd (10,11,14) [0,4]", "cd (10,12,14) [0,4]"}));
  EXPECT_EQ(out->list().at(1).len, 3u);
}

// A query is looked up as the index stores it: a word past the edge
// n-grams' longest is cut to that prefix, anything shorter stays whole.
TEST(Filter, QueryingCutsWordsToTheLongestEdgeGram) {
  struct Case {
    const char* filters;
    const char* text;
    Strings terms;
  } cases[] = {
      {"lowercase, edgengram(3, 10)", "Internationalization", {"internatio"}},
      {"lowercase, edgengram(3, 10)", "authentication", {"authentica"}},
      {"lowercase, edgengram(3, 10)", "concurrency", {"concurrenc"}},
      {"lowercase, edgengram(3, 10)", "serializer", {"serializer"}},
      {"lowercase, edgengram(3, 10)", "ab", {"ab"}},
      {"edgengram(2, 3)", "żółwik", {"żół"}},
      {"ngram(2, 3)", "abcd", {"abcd"}},
  };
  Filters f;
  // serializer has exactly 10 characters and stays whole; ab is kept although shorter than min 3,
  // and the n-gram filter doesn't run at this stage.
  for (const Case& c : cases) EXPECT_EQ(f.terms(c.filters, c.text, FilteringStage::Querying), c.terms) << c.text;
}

TEST(Filter, MapperReplacesExactTermsOnly) {
  Filters f;
  auto m = std::make_shared<ctx::Mapper>();
  m->terms.emplace("went", "go");
  m->terms.emplace("gone", "");
  f.mappers.insert("m.txt", m);
  auto t = f.run("mapper('m.txt')", "I went Went gone");
  ASSERT_TRUE(t) << t.error().message();
  // go keeps the range 2 to 6 of went, the word it replaces, and the empty replacement for gone
  // keeps 12 to 16.
  EXPECT_EQ(placed(*t), (Strings{"I (0,0,1) [0,1]", "go (2,2,6) [2,6]", "Went (7,7,11) [7,11]", " (12,12,16) [12,16]"}));
  // An empty replacement is a term of its own unless a later filter drops it.
  auto kept = f.run("mapper('m.txt')", "gone");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->list().size(), 1u);
  EXPECT_EQ(f.terms("mapper('m.txt'), lowercase", "gone"), Strings{});
}

TEST(Filter, HugeGramListsFailInsteadOfExhaustingMemory) {
  Filters f;
  // 5000 characters have 5000 * 5001 / 2 = 12502500 grams, which at 64 each already pass the
  // budget; the costs are summed before the first gram is made.
  auto t = f.run("ngram(1, 60000)", std::string(5000, 'a'));
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().message(), "A value can't be analyzed: The n-grams of the text would take more than 268435456 bytes.");
  // Each of the first 4998 starts gives 3 grams, the last two give 2 and 1: 14997.
  EXPECT_EQ(f.terms("ngram(1, 3)", std::string(5000, 'a')).size(), 3u * 5000 - 3);
}

// Within a query the budget is the room its ceilings leave, and passing it
// is that ceiling's error, whichever of them leaves the least.
TEST(Filter, GramListsPastTheQuerysRoomFailWithItsCeiling) {
  struct Case {
    std::uint64_t own, shared;
    const char* ceiling;
  };
  const Case cases[] = {{std::uint64_t{16} << 20, std::uint64_t{1} << 40, "MARQUEE_QUERY_MEMORY_LIMIT"},
                        {std::uint64_t{1} << 40, std::uint64_t{16} << 20, "MARQUEE_ALL_QUERIES_MEMORY_LIMIT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ceiling);
    auto shared = base::memory::Account::make(c.shared, nullptr);
    // The shared account is the query's parent, and each case makes another of the two the tight
    // one.
    auto query = base::memory::Account::make(c.own, shared.get());
    const base::memory::Charging charging(query);
    Filters f;
    // Start 0 alone costs 5000 * 64 + 12502500 = 12822500 and start 1 nearly as much, so 16 MiB is
    // passed by the second start at the latest.
    auto t = f.run("ngram(1, 60000)", std::string(5000, 'a'));
    ASSERT_FALSE(t);
    EXPECT_TRUE(t.error().message().starts_with("Failed to allocate space for \"the n-grams of a text of about "))
        << t.error().message();
    EXPECT_NE(t.error().message().find(c.ceiling), std::string::npos) << t.error().message();
  }
}

}  // namespace
}  // namespace engine::idx::ft
