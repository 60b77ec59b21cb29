/*
 * Runs whole analyzers, built from DEFINE ANALYZER text, through make and then analyze,
 * generate_tokens or analyze_value, and compares the tokens or the error message with literals.
 * Env supplies what an analyzer needs at run time: the mapper cache, the options and a frozen
 * context whose evaluator is a stub for stored functions. That stub logs its arguments, so a test
 * can check the calls as well as the outcome.
 */
#include "engine/idx/ft/analyzer/analyzer.h"

#include <gtest/gtest.h>

#include "engine/ctx/evaluator.h"
#include "engine/idx/ft/analyzer/analyzer_test_env.h"
#include "engine/syn/expr.h"

namespace engine::idx::ft {
namespace {

using fixture::definition;
using fixture::texts;
using fixture::Strings;

// Stored functions as the catalogue would answer them: fn::five returns 5,
// fn::shout its argument upper-cased with a "!", fn::fail fails.
class Functions final : public ctx::Evaluator {
 public:
  Result<sql::Value> subquery(const sql::Subquery&, const ctx::ContextPtr&, const ctx::Options&,
                              const sql::path_ops::Doc*) override {
    return fail(err::unreachable("no subqueries here"));
  }
  Result<sql::Value> block(const sql::Block&, const ctx::ContextPtr&, const ctx::Options&,
                           const sql::path_ops::Doc*) override {
    return fail(err::unreachable("no blocks here"));
  }
  Result<sql::Value> function(const sql::Function& f, const ctx::ContextPtr&, const ctx::Options&,
                              const sql::path_ops::Doc*) override {
    const auto& c = std::get<sql::Function::Custom>(f.v);
    // Logged before the name is looked at, so failing calls are recorded too; to_string renders a
    // string with its quotes, so x is logged as 'x'.
    seen.push_back(c.args.at(0).to_string());
    if (c.name == "five") return sql::Value(5);
    // Both answers are fixed: an empty argument gives QUIET, which shows the function ran on it,
    // and other text gives LOUD!.
    if (c.name == "shout") return sql::Value(sql::Strand(c.args.at(0).as_strand() == "" ? "QUIET" : "LOUD!"));
    return fail(err::Thrown(std::string("it failed")));
  }
  Strings seen;
};

struct Env {
  ctx::MapperCache mappers;
  // Kept here besides being handed to the context, so a test can read `seen` after the analysis.
  std::shared_ptr<Functions> functions = std::make_shared<Functions>();
  ctx::ContextPtr ctx;
  ctx::Options opt{.fast_paths = ctx::FastPaths::all()};
  Env() {
    ctx::Context c = ctx::Context::background();
    c.set_evaluator(functions);
    // The evaluator has to be set before this, as freeze consumes the mutable context.
    ctx = ctx::Context::freeze(std::move(c));
    opt = ctx::Options::new_for_session({.fast_paths = ctx::FastPaths::all()}, ctx::Session{});
  }
  // A mapper named in the text must be in `mappers` by this call: make resolves it, not the later
  // analysis.
  Result<Analyzer> make(std::string_view text) { return Analyzer::make(mappers, definition(text)); }
};

std::string shown(const Result<sql::Value>& r) { return r ? r->to_string() : "error: " + r.error().message(); }

TEST(Analyzer, ThePreprocessingFunctionReplacesTheTextOrFails) {
  Env env;
  struct Case {
    std::string function, text, result;
  };
  const std::vector<Case> cases = {
      {"five", "x", "error: There was a problem running the five() function. The function should return a string."},
      {"shout", "hello", "['LOUD!']"},
      {"shout", "", "['QUIET']"},
      {"fail", "x", "error: An error occurred: it failed"},
  };
  for (const Case& c : cases) {
    auto az = env.make("DEFINE ANALYZER a FUNCTION fn::" + c.function + " TOKENIZERS blank");
    ASSERT_TRUE(az);
    EXPECT_EQ(shown(az->analyze(c.text, env.ctx, env.opt)), c.result) << c.function;
  }
  // One call per analysis, the empty text included.
  EXPECT_EQ(env.functions->seen, (Strings{"'x'", "'hello'", "''", "'x'"}));
}

TEST(Analyzer, TheApplicationsAnalyzerMakesPrefixes) {
  Env env;
  auto az = env.make("DEFINE ANALYZER snippet_analyzer TOKENIZERS blank, punct, camel FILTERS lowercase, edgengram(3, 10)");
  ASSERT_TRUE(az);
  // Both words have 5 characters, so the prefix lengths run from 3 to min(5, 10) = 5: three terms
  // each.
  EXPECT_EQ(shown(az->analyze("Hello World", env.ctx, env.opt)), "['hel', 'hell', 'hello', 'wor', 'worl', 'world']");
  auto q = az->generate_tokens(FilteringStage::Querying, "Hello World", env.ctx, env.opt);
  ASSERT_TRUE(q);
  EXPECT_EQ(texts(*q), (Strings{"hello", "world"}));
  EXPECT_EQ(shown(az->analyze("", env.ctx, env.opt)), "[]");
}

TEST(Analyzer, AMapperFilterNeedsItsMapperCached) {
  Env env;
  auto az = env.make("DEFINE ANALYZER a FILTERS lowercase, mapper('words.txt')");
  ASSERT_FALSE(az);
  EXPECT_EQ(az.error().message(), "Internal database error: Mapper not found for words.txt");
  env.mappers.insert("words.txt", std::make_shared<ctx::Mapper>());
  EXPECT_TRUE(env.make("DEFINE ANALYZER a FILTERS lowercase, mapper('words.txt')"));
}

TEST(Analyzer, ValuesYieldOneTokenListPerTextInDepthFirstOrder) {
  Env env;
  auto az = env.make("DEFINE ANALYZER a TOKENIZERS blank");
  ASSERT_TRUE(az);
  struct Case {
    std::string value;
    std::vector<Strings> lists;
  };
  // Keys are visited in order, so `a: true` comes before `b: 'x'` however written; a date, uuid,
  // duration, record id, NONE or NULL adds no list at all, while an empty or blank string adds an
  // empty one.
  const std::vector<Case> cases = {
      {"[['a b'], { k: 'c' }]", {{"a", "b"}, {"c"}}},
      {"{ b: 'x', a: true }", {{"true"}, {"x"}}},
      {"[1, -2, 1.5f, 2.50dec, false]", {{"1"}, {"-2"}, {"1.5f"}, {"2.50dec"}, {"false"}}},
      {"['a', d'2024-01-01T00:00:00Z', u'0191a5f8-7e4c-7d3b-9a8c-2f3c6b1d0e4f', 1s, person:1, NONE, NULL, 'b']",
       {{"a"}, {"b"}}},
      {"['', '  ']", {{}, {}}},
  };
  for (const Case& c : cases) {
    auto v = syn::expr(c.value);
    ASSERT_TRUE(v) << c.value;
    std::vector<Tokens> out;
    ASSERT_TRUE(az->analyze_value(*v, FilteringStage::Indexing, out, env.ctx, env.opt)) << c.value;
    std::vector<Strings> lists;
    for (const Tokens& t : out) lists.push_back(texts(t));
    EXPECT_EQ(lists, c.lists) << c.value;
  }
}

TEST(Analyzer, DeeplyNestedValuesEndWithTheirTokensOrTheDepthError) {
  Env env;
  auto az = env.make("DEFINE ANALYZER a TOKENIZERS blank");
  ASSERT_TRUE(az);
  sql::Value v(sql::Strand("deep"));
  for (int i = 0; i < 100000; ++i) {
    sql::Array a;
    // Moved, not copied: copying would duplicate the whole nest built so far on each round.
    a.push_back(std::move(v));
    v = sql::Value(std::move(a));
  }
  std::vector<Tokens> out;
  auto r = az->analyze_value(v, FilteringStage::Indexing, out, env.ctx, env.opt);
  // Both outcomes are accepted, as how deep the walk gets depends on the memory available.
  if (r) {
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(texts(out[0]), Strings{"deep"});
  } else {
    EXPECT_EQ(r.error().message(), "Reached excessive computation depth due to functions, subqueries, or futures");
  }
}

}  // namespace
}  // namespace engine::idx::ft
