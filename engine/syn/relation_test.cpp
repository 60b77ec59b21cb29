/*
 * Runs the relation schema reader on a fresh parser per case and compares the debug form of the
 * result or, after the prefix `error `, its oldest message.
 */
#include "engine/syn/relation.h"

#include <gtest/gtest.h>

#include "base/describe_debug.h"

namespace engine::syn {
namespace {

TEST(RelationSchema, SidesAndEnforced) {
  struct Case {
    std::string text, want;
  };
  // Clause order does not matter, and empty input is a valid schema with both sides None.
  const Case cases[] = {
      {"FROM a|b TO c ENFORCED",
       "Relation { from: Some(Record([Table(\"a\"), Table(\"b\")])), to: Some(Record([Table(\"c\")])), enforced: true "
       "}"},
      {"IN a OUT b",
       "Relation { from: Some(Record([Table(\"a\")])), to: Some(Record([Table(\"b\")])), enforced: false }"},
      {"TO c FROM a",
       "Relation { from: Some(Record([Table(\"a\")])), to: Some(Record([Table(\"c\")])), enforced: false }"},
      {"FROM a FROM b", "Relation { from: Some(Record([Table(\"b\")])), to: None, enforced: false }"},
      {"", "Relation { from: None, to: None, enforced: false }"},
      {"FROM a|", "error Unexpected end of file, expected an identifier"},
      {"TO 1", "error Unexpected token `a number`, expected an identifier"},
  };
  for (const auto& c : cases) {
    auto p = Parser::with_fixed_limits(c.text);
    auto r = parse_relation_schema(p);
    // Rendering takes the same text the parser read, because the error's spans are offsets into
    // it.
    EXPECT_EQ(r ? base::debug_text(*r) : "error " + r.error().render(c.text).errors.at(0), c.want) << c.text;
  }
}

}  // namespace
}  // namespace engine::syn
