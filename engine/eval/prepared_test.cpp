/*
 * Checks PreparedCondition against compute_catch_return over a table of conditions and a table of
 * documents. Constructing a PreparedCondition fills a list of field names, and evaluate then takes
 * one value pointer per name, in that order. Both sides are printed as text, so an error has to
 * match in wording as well as in kind.
 */
#include "engine/eval/prepared.h"

#include <gtest/gtest.h>

#include "engine/eval/eval_test_util.h"

namespace engine::eval {
namespace {

using testing::Env;
using testing::val;

// The prepared condition against compute on the same documents, at every
// depth budget from none up: the same value or the same error, each time.
TEST(PreparedCondition, GivesWhatComputeGives) {
  const std::string_view conds[] = {
      "n % 7 = 3 AND string::len(title) > 3 AND lang = 'rust'",
      "n % 0 = 1",
      "n + title",
      "-n < 0 OR !lang",
      "+n",
      "lang ?? 'none'",
      "missing ?: n * 2",
      "n ** 2 >= 16 AND n / 0 = n",
      "tags CONTAINS 'b' AND 'a' INSIDE tags",
      "tags[1] = 'b' AND tags.len() = 3",
      "lang IN ['rust', 'cpp'] AND { a: n }.a = n",
      "string::uppercase(lang) == 'RUST' AND math::abs(n - 10) <= 3",
      "string::len(n)",
      "type::is::string(title) AND string::starts_with(title, 'snippet')",
      "nested.deep.x = 1 OR nested.deep = NONE",
      "id = t:1 OR id.id() = 2",
      "n = $this.n AND $parent = NONE",
      "true",
      "NONE",
  };
  const std::string_view docs[] = {
      "{ id: t:1, n: 10, title: 'snippet number 10', lang: 'rust', tags: ['a', 'b', 'tag10'] }",
      "{ id: t:2, n: 3, title: 'ab', lang: 'cpp', tags: [], nested: { deep: { x: 1 } } }",
      "{ id: t:3, title: 'x', lang: NULL }",
      "{ id: t:4, n: 9223372036854775807, lang: 5, tags: 'b' }",
  };
  Env env;
  for (std::string_view c : conds) {
    const sql::Value cond = val(c);
    std::vector<std::string> fields;
    // Prepared once per condition and reused for all four documents and ten budgets, so evaluating
    // must leave nothing behind that changes a later result.
    const PreparedCondition prepared(cond, fields);
    for (std::string_view d : docs) {
      sql::path_ops::Doc doc;
      doc.value = val(d);
      sql::Object& o = doc.value.as_object();
      // Every field a slot names is in the document, NONE where it had none.
      for (const std::string& f : fields) o.try_emplace(f);
      std::vector<const sql::Value*> slots;
      // Pointers are taken in a second loop, once all names are inserted, so no insertion can move
      // an entry already pointed at.
      for (const std::string& f : fields) slots.push_back(&o.find(f)->second);
      for (std::uint32_t dive : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, env.opt.dive}) {
        ctx::Options opt = env.opt;
        opt.dive = dive;
        // The reference side reads the same padded document, so a missing field is NONE for both.
        const std::string want = testing::text(compute_catch_return(cond, env.ctx, opt, &doc));
        EXPECT_EQ(testing::text(prepared.evaluate(env.ctx, opt, doc, slots)), want) << c << " on " << d << " at " << dive;
      }
    }
  }
}

}  // namespace
}  // namespace engine::eval
