/*
 * Checks path evaluation from the parsed text to the printed result. The tables cover where a walk
 * starts, what is evaluated once it ends, how the futures mode changes a read, and how recursion
 * repeats. Each table row gets a new Env, so no binding or option carries over.
 */
#include <gtest/gtest.h>

#include "engine/eval/eval_test_util.h"

namespace engine::eval {
namespace {

using testing::Env;
using testing::text;
using testing::val;

// Evaluation applies to what the walk reaches, not to what it passes. With { a: $p }, reading a
// evaluates the parameter, but a.name looks for a field on the unevaluated parameter and finds
// NONE. Without a document, name.is_none() skips the field and calls the method on NONE, hence
// true.
TEST(Idiom, WhereTheWalkStarts) {
  struct Case {
    const char* what;
    const char* in;
    const char* doc;  // nullptr: no document
    const char* want;
  };
  const Case cases[] = {
      {"a field of the document", "name", "{ name: 'Ann' }", "'Ann'"},
      {"no document", "name", nullptr, "NONE"},
      {"a value start needs no document", "[1, 2, 3][1]", nullptr, "2"},
      {"a parameter start", "$p.name", nullptr, "'Bob'"},
      {"a RETURN in the start gives the start", "(RETURN [3, 4])[1]", nullptr, "4"},
      {"a stored expression is evaluated for the reader", "a", "{ a: 1 + 1 }", "2"},
      {"a stored parameter is evaluated for the reader", "a", "{ a: $p }", "{ name: 'Bob' }"},
      {"only what the walk reaches is evaluated", "a.name", "{ a: $p }", "NONE"},
      {"without a document the walk starts at the first method", "name.is_none()", nullptr, "true"},
      {"a method on a document field", "tags.len()", "{ tags: [1, 2] }", "2"},
  };
  for (const Case& c : cases) {
    Env env;
    env.let("p", "{ name: 'Bob' }");
    if (c.doc) {
      const Doc doc{val(c.doc), std::nullopt};
      EXPECT_EQ(env.show(c.in, &doc), c.want) << c.what;
    } else {
      EXPECT_EQ(env.show(c.in), c.want) << c.what;
    }
  }
}

// With no parts the walk gives back the document's own value, which is then computed, so 1 + 1
// becomes 2; a null document gives NONE.
TEST(Idiom, EmptyPathIsTheDocument) {
  Env env;
  const Doc doc{val("{ a: 1 + 1 }"), std::nullopt};
  EXPECT_EQ(text(compute(sql::Value(sql::Idiom()), env.ctx, env.opt, &doc)), "{ a: 2 }");
  EXPECT_EQ(text(compute(sql::Value(sql::Idiom()), env.ctx, env.opt, nullptr)), "NONE");
}

TEST(Idiom, AFutureReadAlongAPath) {
  const Doc doc{val("{ f: <future> { { x: 5 } } }"), std::nullopt};
  struct Case {
    ctx::Futures mode;
    const char* in;
    const char* want;
  };
  // The two reads differ under Disabled: f ends on the future and leaves it unrun, while f.x must
  // go through it and so runs it with futures on. Under Never even f.x stops at the future.
  const Case cases[] = {
      {ctx::Futures::Disabled, "f", "<future> { { x: 5 } }"},
      {ctx::Futures::Disabled, "f.x", "5"},  // reading through a future runs it
      {ctx::Futures::Enabled, "f", "{ x: 5 }"},
      {ctx::Futures::Never, "f.x", "<future> { { x: 5 } }"},
  };
  for (const Case& c : cases) {
    Env env;
    env.opt.futures = c.mode;
    EXPECT_EQ(env.show(c.in, &doc), c.want) << c.in << " under mode " << int(c.mode);
  }
}

TEST(Idiom, RecursivePaths) {
  struct Case {
    const char* in;
    const char* want;
  };
  // With (.link) only the link repeats: a to b to c, then name gives 'c'. Without the brackets
  // .link.name repeats, so the second round reads from the string 'b' and finds NONE. The chain
  // has three levels, so a minimum of nine rounds is not met and gives NONE.
  const Case cases[] = {
      {"$p.{2}(.link).name", "'c'"},
      {"$p.{2}.link.name", "NONE"},  // the whole rest repeats
      {"$p.{1..}(.link).name", "'c'"},
      {"$p.{1..}.{ name, next: link.@ }", "{ name: 'a', next: { name: 'b', next: { name: 'c', next: NONE } } }"},
      {"$p.{9..}.{ name, next: link.@ }", "NONE"},
  };
  for (const Case& c : cases) {
    Env env;
    env.let("p", "{ name: 'a', link: { name: 'b', link: { name: 'c' } } }");
    EXPECT_EQ(env.show(c.in), c.want) << c.in;
  }
}

}  // namespace
}  // namespace engine::eval
