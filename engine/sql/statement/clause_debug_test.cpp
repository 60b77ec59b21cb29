/*
 * Fixes the exact diagnostic text of clause and index types. Rows pair the text produced with the
 * text wanted, and longer texts are compared by their beginning after the table. Tuples print in
 * parentheses, records with field names in braces, and an alternative without data as its bare
 * name.
 */
#include "engine/sql/statement/statement.h"

#include <gtest/gtest.h>

#include <string>

#include "base/describe_debug.h"

namespace engine::sql {
namespace {

Idiom field_idiom(std::string name) { return Idiom({Part{Part::Field{std::move(name)}}}); }

// The diagnostic text of clauses and index settings.
TEST(StatementTypes, ClauseDiagnosticShapes) {
  Data set{Data::SetExpression{{Assignment{field_idiom("x"), Operator{Operator::Inc{}}, Value(1)}}}};
  struct Case {
    std::string got, want;
  };
  // The name of the outer variant type isn't printed. `Fields(Fields([], false))` repeats a name
  // because the alternative of Output and its payload share it.
  const Case cases[] = {
      {base::debug_text(Output{Output::Fields{}}), "Fields(Fields([], false))"},
      {base::debug_text(Data{}), "EmptyExpression"},
      {base::debug_text(Data{Data::SetExpression{}}), "SetExpression([])"},
      {base::debug_text(Fields{}), "Fields([], false)"},
      {base::debug_text(Ordering{OrderList{{Order{field_idiom("a")}}}}),
       "Order(OrderList([Order { value: Idiom([Field(Ident(\"a\"))]), collate: false, numeric: false, direction: true "
       "}]))"},
      {base::debug_text(std::optional<Cond>(Cond{})), "Some(Cond(None))"},
      {base::debug_text(std::optional<Cond>(Cond{}), true), "Some(\n    Cond(\n        None,\n    ),\n)"},
      {base::debug_text(With{With::Index{{"a", "b"}}}), "Index([\"a\", \"b\"])"},
      {base::debug_text(ChangeFeed{Duration::from_secs(86400), false}), "ChangeFeed { expiry: 86400s, store_diff: false }"},
      {base::debug_text(Permissions{}),
       "Permissions { select: None, create: None, update: None, delete: None }"},
      {base::debug_text(TableType{TableType::Relation{}}),
       "Relation(Relation { from: None, to: None, enforced: false })"},
      {base::debug_text(Scoring{Scoring::Bm{1.2f, 0.75f}}), "Bm { k1: 1.2, b: 0.75 }"},
      {base::debug_text(Scoring{Scoring::Bm{1.0f, -0.1f}}), "Bm { k1: 1.0, b: -0.1 }"},
      {base::debug_text(Scoring{Scoring::Vs{}}), "Vs"},
      {base::debug_text(Filter{Filter::EdgeNgram{1, 3}}), "EdgeNgram(1, 3)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  // 32-bit floats keep their own shortest text inside an index definition.
  const std::string search = base::debug_text(Index{Index::Search{SearchParams{.sc = {Scoring::Bm{1.0f, -0.1f}}}}});
  // The prefix ends after `sc`, so later fields can change without failing this test. Widened to
  // double, -0.1f would print as -0.10000000149011612.
  EXPECT_TRUE(search.starts_with("Search(SearchParams { az: Ident(\"\"), hl: false, sc: Bm { k1: 1.0, b: -0.1 }, "))
      << search;
  // An assignment is an unnamed triple.
  EXPECT_TRUE(base::debug_text(set).starts_with("SetExpression([(Idiom(")) << base::debug_text(set);
}


}  // namespace
}  // namespace engine::sql
