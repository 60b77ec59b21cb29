#pragma once
// What a query's text fixes of its answers, read from its statements alone,
// for the checks that hold one way of answering to another (an index to a
// scan, the fast paths to the plain ones, a row sink to a statement's own
// answer): where each way may answer otherwise and both be right, the
// checks compare no more than the language fixes. Rows without ORDER BY
// come in any order; ORDER BY fixes the order but for ties; a LIMIT or
// START chooses among the rows as far as their order does.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/sql/clause.h"
#include "engine/sql/statement/statement.h"
#include "engine/sql/value.h"

namespace statement_shapes {

// Every SELECT the query holds, those of its subqueries included, set
// WITH NOINDEX.
void without_indexes(engine::sql::Query& q);

// What one answer's rows are held to.
struct Answer {
  enum class Rows : std::uint8_t {
    Any,      // in any order: the same rows, each as often
    Ordered,  // in the order of `orders`, rows that tie in any order
    Open,     // nothing fixed: not compared (a grouping of rows read in no fixed order)
  };
  Rows rows = Rows::Any;
  // For Ordered: the order, and whether its operands are the whole row (a
  // SELECT VALUE ordered by its value) rather than fields of it.
  engine::sql::OrderList orders;
  bool whole_row = false;
  // Whether each answer's rows can be checked for their order by
  // themselves: not after FETCH, which replaces what the order read.
  bool checked_order = true;
  // A SELECT with LIMIT or START: its rows are held to the unlimited
  // statement's, of which they are a window; START and LIMIT where the
  // text gives them as numbers.
  bool limited = false;
  std::optional<std::uint64_t> start, limit;
  // A SELECT of the query's own that hands on its rows one by one (no
  // ONLY, no EXPLAIN): what a row sink can take.
  bool sinkable = false;
  // The statement's index among the query's statements.
  std::size_t statement = 0;
};

struct Shape {
  // Whether the text's answers and what it leaves are fixed at all; `why`
  // not, when they are not (a nested statement reading in no fixed order,
  // a LIMIT with effects).
  bool fixed = true;
  std::string why;
  // One per answer the text gives, in order, when the answers can be told
  // from the statements (no RETURN inside a transaction, whose answer
  // stands for the block's); empty otherwise, each answer then held as Any.
  std::vector<Answer> answers;
  bool any_limited() const;
};

Shape shape_of(const engine::sql::Query& q);

// The query with START and LIMIT taken off each statement behind a limited
// answer of `s`.
engine::sql::Query unlimited(engine::sql::Query q, const Shape& s);

// Why two answers of one statement differ where the language fixes them;
// none when they agree. Values that are not arrays compare whole.
std::optional<std::string> differs(const Answer& a, const engine::sql::Value& x, const engine::sql::Value& y);
// Why `rows` is no answer the limited statement may give, `all` being what
// it answers unlimited: the right number of them, each among `all`, and in
// order the window of `all` they stand for (ties aside).
std::optional<std::string> outside(const Answer& a, const engine::sql::Value& rows, const engine::sql::Value& all);
// Why the rows of an Ordered answer are out of its order; none otherwise.
std::optional<std::string> out_of_order(const Answer& a, const engine::sql::Value& rows);

}  // namespace statement_shapes
