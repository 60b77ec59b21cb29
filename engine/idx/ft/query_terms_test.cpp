#include "engine/idx/ft/query_terms.h"

#include <gtest/gtest.h>

#include <map>

#include "engine/idx/ft/analyzer/analyzer_test_env.h"
#include "engine/idx/ft/term_doc_sets.h"

namespace engine::idx::ft {
namespace {

// A term dictionary of a few words, and the query terms of a text over it
// as "id/len" or "-" for a missing one.
struct QueryTermsEnv {
  ctx::MapperCache mappers;
  ctx::ContextPtr ctx = ctx::Context::freeze(ctx::Context::background());
  ctx::Options opt = ctx::Options::new_for_session({.fast_paths = ctx::FastPaths::all()}, ctx::Session{});
  std::map<std::string, TermId, std::less<>> dictionary = {{"foo", 7}, {"bar", 3}, {"été", 9}};

  std::pair<std::string, QueryTermSet> terms(std::string_view text) {
    auto analyzer = Analyzer::make(
        mappers, fixture::definition("DEFINE ANALYZER a TOKENIZERS blank, punct FILTERS lowercase, edgengram(1, 3)"));
    EXPECT_TRUE(analyzer);
    TermLookup lookup = [&](std::string_view s) -> Result<std::optional<TermId>> {
      auto it = dictionary.find(s);
      if (it == dictionary.end()) return std::optional<TermId>();
      return std::optional<TermId>(it->second);
    };
    auto r = extract_querying_terms(*analyzer, lookup, std::string(text), ctx, opt);
    EXPECT_TRUE(r) << text;
    if (!r) return {};
    std::string shown;
    for (const auto& t : r->first) {
      if (!shown.empty()) shown += " ";
      shown += t ? std::to_string(t->id) + "/" + std::to_string(t->len) : "-";
    }
    return {shown, r->second};
  }
};

// A query word is looked up whole, or as its longest edge n-gram when it is
// longer: the index holds no gram past that length.
TEST(QueryTerms, OneEntryPerTokenLookedUpAsTheIndexHoldsIt) {
  QueryTermsEnv env;
  struct Case {
    const char* text;
    const char* list;
    std::set<TermId> set;
    bool missing;
  };
  const std::vector<Case> cases = {
      // The same word at another position counts again.
      {"foo foo", "7/3 7/3", {7}, false},
      {"FOO bar", "7/3 3/3", {3, 7}, false},
      // Punctuation is a token of its own, and no term.
      {"foo, bar", "7/3 - 3/3", {3, 7}, true},
      // Not in the dictionary, and an n-gram of a known word is not one either.
      {"foo qux", "7/3 -", {7}, true},
      {"fo", "-", {}, true},
      {"Foobar", "7/3", {7}, false},
      {"bart foo", "3/3 7/3", {3, 7}, false},
      {"Été", "9/3", {9}, false},
      {"", "", {}, false},
      {"  ", "", {}, false},
  };
  for (const Case& c : cases) {
    auto [list, set] = env.terms(c.text);
    EXPECT_EQ(list, c.list) << c.text;
    EXPECT_EQ(set.terms.values(), std::vector<TermId>(c.set.begin(), c.set.end())) << c.text;
    EXPECT_EQ(set.missing_terms, c.missing) << c.text;
  }
}

TEST(QueryTerms, IsSubset) {
  struct Case {
    std::set<TermId> query;
    bool missing;
    std::set<TermId> value;
    bool want;
  };
  const std::vector<Case> cases = {
      {{}, false, {}, true},
      {{}, false, {1, 2}, true},
      {{}, true, {1, 2}, false},
      {{1}, true, {1, 2}, false},
      {{1, 2}, false, {1, 2, 3}, true},
      {{1, 4}, false, {1, 2, 3}, false},
      {{1, 2, 3}, false, {1, 2}, false},
      {{1ull << 40}, false, {1, 1ull << 40}, true},
  };
  auto bitmap = [](const std::set<TermId>& ids) {
    base::roaring::Bitmap64 b;
    for (TermId id : ids) b.add(id);
    return b;
  };
  for (const Case& c : cases)
    EXPECT_EQ((QueryTermSet{bitmap(c.query), c.missing}.is_subset(bitmap(c.value))), c.want);
}

TEST(TermDocSets, HitsAreTheIntersectionOfEveryTerm) {
  auto docs = [](std::initializer_list<std::uint64_t> ids) {
    base::roaring::Bitmap64 b;
    for (auto id : ids) b.add(id);
    return b;
  };
  const TermDocSet foo{7, docs({1, 2, 3})}, bar{3, docs({2, 3, 4})}, none{5, docs({})};
  struct Case {
    TermDocSets sets;
    std::vector<std::uint64_t> hits;
  };
  const std::vector<Case> cases = {
      {{foo, bar}, {2, 3}},
      {{foo, foo}, {1, 2, 3}},
      {{foo, std::nullopt}, {}},
      {{std::nullopt, foo}, {}},
      {{foo, none}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    auto hits = intersect_term_docs(c.sets);
    EXPECT_EQ(hits ? hits->values() : std::vector<std::uint64_t>{}, c.hits);
    EXPECT_EQ(hits.has_value(), !c.hits.empty());
    for (std::uint64_t doc = 0; doc < 6; ++doc)
      EXPECT_EQ(holds_every_term(c.sets, doc), hits && hits->contains(doc)) << doc;
  }
}

}  // namespace
}  // namespace engine::idx::ft
