#pragma once
// Random statement trees in the forms the parser builds, so that their text
// parses back to the same tree; for the tests of every writer of statements.
// `any_value`, `kind`, `any_path` and `any_statement` reach every value kind,
// declared type, path part and data, control and small statement, for the
// forms that need not parse back. Test code only.
#include <cmath>
#include <random>
#include <utility>
#include <variant>
#include <string>

#include "engine/sql/boxed.h"
#include "engine/sql/geometry.h"
#include "engine/sql/statement/statement.h"

namespace engine::sql {

class RoundtripGen {
 public:
  explicit RoundtripGen(std::uint32_t seed) : rng_(seed) {}

  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  bool coin() { return pick(2) == 0; }

  std::string name();
  std::string text();
  Idiom path();
  Idiom field_path();
  // A step with any of the clauses its parentheses may hold.
  Graph graph();
  Block block(int depth);
  Value value(int depth = 0);
  SelectStatement select(int depth);
  Statement statement();

  // A value of any of the thirty kinds, for the forms that carry every kind
  // (their text need not parse back); `kind_at` picks the kind, -1 any.
  Value any_value(int depth = 0, int kind_at = -1);

  // A declared type of any of the 23 variants, literals included.
  Kind kind(int depth = 0);

  Literal literal(int depth);

  // A path of any of the sixteen parts.
  Idiom any_path(int depth = 0);
  Part part(int depth);
  std::vector<DestructurePart> destructure(int depth);

  Geometry geometry(int depth);

  Block any_block(int depth);

  // Every one of the fourteen subquery variants.
  Subquery subquery(int depth);

  // Every data, control and small statement, with every clause, data
  // clause, operator and distance they can hold, for the forms that need not
  // parse back; `at` picks the statement by its index, -1 any of them.
  static constexpr std::size_t kAnyStatements[] = {0,  1,  2,  3,  4,  5,  6,  7,  9,  10, 11, 13, 14,
                                                   16, 17, 18, 20, 21, 22, 23, 24, 25, 26, 27, 28};
  Statement any_statement(int depth = 0, int at = -1);

  // An entry of any of the nineteen kinds; the definitions, removals and
  // alterations in their empty forms.
  BlockEntry any_entry(int depth);
  Block entries_block(int depth);

  // Any of the 43 operators, the three with data filled in.
  Operator any_operator();
  Distance distance();

  // A data clause of any of the ten kinds.
  Data any_data(int depth);

  SelectStatement any_select(int depth);
  CreateStatement any_create(int depth);
  // UPDATE and UPSERT hold the same fields.
  template <class S>
  S any_update(int depth) {
    S u;
    u.only = coin();
    u.what = targets(depth);
    if (coin()) u.data = any_data(depth);
    if (coin()) u.cond = Cond{leaf(depth)};
    if (coin()) u.output = output(depth);
    if (coin()) u.timeout = Timeout{duration()};
    u.parallel = coin();
    return u;
  }
  DeleteStatement any_delete(int depth);
  InsertStatement any_insert(int depth);
  RelateStatement any_relate(int depth);
  IfelseStatement any_ifelse(int depth);
  ForeachStatement any_foreach(int depth);
  OutputStatement any_output_statement(int depth);
  SetStatement any_let(int depth);
  RebuildStatement any_rebuild();

 private:
  std::mt19937 rng_;

  Value leaf(int depth);
  Idiom any_place(int depth) { return depth > 2 || coin() ? path() : any_path(depth + 1); }
  Values targets(int depth);
  Fields fields(int depth);
  Output output(int depth);
  Fetchs fetchs(int depth);
 public:
  Duration duration() { return *Duration::from_parts(pick(1u << 30), pick(1000000000)); }
  Datetime datetime();
};

}  // namespace engine::sql
