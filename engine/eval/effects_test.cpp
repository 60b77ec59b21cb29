/*
 * Checks which code counts as having effects, and what happens when such code is met while effects
 * are deferred. Whole SELECT texts are parsed and given to effect_free, the method table is
 * compared with the check on built-ins, and future blocks are passed to allow_effects inside and
 * outside a DeferEffects scope. The deferral state belongs to the thread, so the order of the
 * calls in the last test matters.
 */
#include "engine/eval/effects.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/fnc/dispatch.h"
#include "engine/sql/statement/statement.h"
#include "engine/syn/query.h"

namespace engine::eval {
namespace {

struct Case {
  const char* select;
  bool free;
};

// Every clause is looked at, and what hides inside closures, blocks,
// futures, subqueries, record ids and paths.
TEST(Effects, WhichSelectsAreFreeOfEffects) {
  // Many rows come in pairs that differ only in a nested part, so a false shows that the search
  // reached it. tags.chain(|$v| rand()) is refused for the closure's body, since chain itself is
  // let through, and the last row hides its random draw in FETCH.
  const Case cases[] = {
      {"SELECT * FROM t", true},
      {"SELECT *, language.name, tags.*.name AS tags, search::score(0) AS sc, search::highlight('<', '>', 1) AS h, "
       "string::similarity::jaro(title, $q) AS f FROM t WHERE $q = '' OR content @0@ $q ORDER BY sc DESC, f DESC",
       true},
      {"SELECT g, count() AS c, math::sum(n) FROM t WHERE n > 1 GROUP BY g", true},
      {"SELECT n, tags FROM t SPLIT tags FETCH link", true},
      {"SELECT ->likes->person.name AS liked, link.link.n FROM t", true},
      {"SELECT array::map(tags, |$v| $v * 2) AS m FROM t", true},
      {"SELECT (SELECT VALUE n FROM u WHERE n = $parent.n) AS sub FROM t", true},
      {"SELECT { LET $a = n; IF $a > 1 { THROW 'big' }; RETURN $a + 1 } AS b FROM t", true},
      {"SELECT <future> { n + 1 } AS f FROM t", true},
      {"SELECT time::format(at, '%Y') FROM t", true},
      {"SELECT rand() FROM t", false},
      {"SELECT * FROM t WHERE time::now() > at", false},
      {"SELECT array::shuffle(tags) FROM t", false},
      {"SELECT session::id() FROM t", false},
      {"SELECT sleep(1s) FROM t", false},
      {"SELECT http::get('http://127.0.0.1/') FROM t", false},
      {"SELECT fn::mine(n) FROM t", false},
      {"SELECT function() { return 1; } FROM t", false},
      {"SELECT ml::model<1.0.0>(n) FROM t", false},
      {"SELECT person:rand() AS p FROM t", false},
      {"SELECT person:ulid() AS p FROM t", false},
      {"SELECT (CREATE log SET n = $parent.n) FROM t", false},
      {"SELECT (SELECT rand() FROM u) FROM t", false},
      {"SELECT * FROM t WHERE n IN (SELECT VALUE n FROM u WHERE rand() > 0.5)", false},
      {"SELECT array::map(tags, |$v| rand()) AS m FROM t", false},
      {"SELECT { CREATE log; RETURN 1 } AS b FROM t", false},
      {"SELECT <future> { UPSERT c:c SET v += 1 } AS f FROM t", false},
      {"SELECT tags.shuffle() FROM t", false},
      {"SELECT title.uppercase(), tags.len(), tags.map(|$v| $v + 1) FROM t", true},
      {"SELECT tags.chain(|$v| rand()) FROM t", false},
      {"SELECT n FROM t GROUP BY n FETCH type::field(rand::string())", false},
  };
  for (const Case& c : cases) {
    auto q = syn::parse(c.select);
    ASSERT_TRUE(q) << c.select << ": " << q.error().message();
    ASSERT_EQ(q->statements.size(), 1u) << c.select;
    const auto* s = std::get_if<sql::Statement::Select>(&q->statements.front().v);
    // The pointer is null when the text parsed as another kind of statement, and it is
    // dereferenced next, so this must stop the test.
    ASSERT_NE(s, nullptr) << c.select;
    EXPECT_EQ(effect_free(*s->v), c.free) << c.select;
  }
}

// Methods run built-ins by name, and the receiver picks which: a method
// name is let through only when no kind's method of that name runs a
// built-in that the check refuses.
TEST(Effects, AMethodWithAnEffectOnAnyKindIsRefused) {
  // Counts the table lines that really tested something. Without the check after the loop, a table
  // with no such methods would pass with nothing compared.
  std::size_t refused = 0;
  for (const fnc::MethodLine& m : fnc::method_lines()) {
    if (m.function.empty() || fnc::without_effects(m.function)) continue;
    EXPECT_FALSE(fnc::method_without_effects(m.name)) << m.name << " runs " << m.function;
    ++refused;
  }
  EXPECT_GE(refused, 1u);
  EXPECT_TRUE(fnc::method_without_effects("chain"));
  // Names that are no built-in count as having effects: an unknown one, and a bare family name
  // such as string without a function after it.
  EXPECT_FALSE(fnc::without_effects("no::such"));
  EXPECT_FALSE(fnc::without_effects("string"));
}

// While effects are deferred, a future's block or a closure with effects
// does not run: evaluation fails and the thread is marked, once.
TEST(Effects, DeferredEffectsFailAndMarkTheThread) {
  // Gets a block by parsing it as the future of a SELECT's first field. The text must parse, as
  // the result is not checked. The block is returned by value because the references point into q,
  // which ends with the lambda.
  auto block = [](const char* text) {
    auto q = syn::parse(std::string("SELECT <future> ") + text + " FROM t");
    const auto& s = *std::get<sql::Statement::Select>(q->statements.front().v).v;
    const auto& f = std::get<sql::Field::Single>(s.expr.fields.front().v).expr.get<sql::Future>();
    return f.block;
  };
  const sql::Block writes = block("{ CREATE log }");
  const sql::Block reads = block("{ 1 + 1 }");
  EXPECT_TRUE(allow_effects(writes));
  {
    // The inner braces bound the deferral: the same writing block is allowed before them, refused
    // within, and allowed again once the destructor has run.
    DeferEffects d;
    EXPECT_TRUE(allow_effects(reads));
    // A block that only reads must leave no mark, or the caller would run its record again for
    // nothing.
    EXPECT_FALSE(DeferEffects::take_met());
    EXPECT_FALSE(allow_effects(writes));
    EXPECT_TRUE(DeferEffects::take_met());
    // The call before has cleared the mark, so one refusal is reported once and cannot be blamed
    // on a later record.
    EXPECT_FALSE(DeferEffects::take_met());
  }
  EXPECT_TRUE(allow_effects(writes));
}

}  // namespace
}  // namespace engine::eval
