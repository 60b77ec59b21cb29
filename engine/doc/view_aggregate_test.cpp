/*
 * Checks the running mean by evaluating the expression that `aggregate_mean` builds, not by
 * comparing its tree. A view record with a given mean and hidden counter is written as text, the
 * assignment for the mean is computed on it, and the printed result is compared.
 */
#include "engine/doc/view_aggregate.h"

#include <gtest/gtest.h>

#include "engine/dbs/executor.h"
#include "engine/eval/compute.h"
#include "engine/sql/fmt.h"
#include "engine/syn/expr.h"

namespace engine::doc {
namespace {

using sql::Value;

// A text that does not parse fails the test and yields NONE, so the caller can carry on.
Value val(std::string_view text) {
  auto v = syn::value(text);
  EXPECT_TRUE(v) << text;
  return v ? std::move(*v) : Value();
}

// The mean's assignment, evaluated on a view record holding `avg` over
// `count` values, as the UPSERT's data clause would.
std::string mean_after(GroupAction action, std::string_view avg, int count, std::string_view value) {
  Assignments set, gone;
  sql::Idiom out({sql::Part{sql::Part::Field{"avg"}}});
  aggregate_mean(set, gone, action, out, val(value));
  EXPECT_EQ(set.size(), 2u);
  EXPECT_EQ(gone.size(), action == GroupAction::Remove ? 1u : 0u);
  ctx::Context c = ctx::Context::background();
  c.set_evaluator(dbs::evaluator());
  ctx::ContextPtr ctx = ctx::Context::freeze(std::move(c));
  // With a count of 0 neither field exists, which exercises the defaults for a missing mean and
  // counter.
  std::string record = count == 0 ? "{}"
                                  : "{ avg: " + std::string(avg) + ", __: { '" + value_text_md5(out) +
                                        "': { c: " + std::to_string(count) + " } } }";
  sql::path_ops::Doc doc{val(record), std::nullopt};
  const ctx::Options opt = ctx::Options::new_for_session({.fast_paths = ctx::FastPaths::all()}, ctx::Session{});
  // The first assignment is the mean; the counter's step is not run.
  auto r = eval::compute(set.front().value, ctx, opt, &doc);
  return r ? r->to_string() : "error: " + r.error().message();
}

TEST(ViewMean, AddsAndRemovesOneValue) {
  struct Case {
    GroupAction action;
    std::string_view avg;
    int count;
    std::string_view value, want;
  } cases[] = {
      {GroupAction::Add, "", 0, "3dec", "3dec"},
      {GroupAction::Add, "1dec", 1, "2dec", "1.5dec"},
      {GroupAction::Remove, "1.5dec", 2, "2dec", "1.0dec"},
      // The last value leaves no mean rather than the NaN of a zero divisor.
      {GroupAction::Remove, "4dec", 1, "4dec", "NONE"},
  };
  // The numbers in order: (0 * 0 + 3) / 1 = 3, (1 * 1 + 2) / 2 = 1.5 and (1.5 * 2 - 2) / 1 = 1.0.
  for (const auto& c : cases) EXPECT_EQ(mean_after(c.action, c.avg, c.count, c.value), c.want) << c.value;
}

}  // namespace
}  // namespace engine::doc
