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
  // Decided by how far a background index build has come when it runs
  // (shape_of): not compared.
  bool timed = false;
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
  // Whether the text may start a background index build, whose end the
  // checks after it wait for; whether an answer of it is decided by the
  // build's timing (the ones marked, or any where the answers cannot be
  // told apart), and whether what it leaves is.
  bool builds = false;
  bool timed_answers = false;
  bool timed_holds = false;
};

// With the answers marked that a background index build's timing decides.
// A build (DEFINE INDEX ... CONCURRENTLY; a REBUILD INDEX of such an index
// builds it again so) starts once the statement holding it commits: one
// outside BEGIN at its end, one inside at its block's end. From then on, to
// the text's end and past it, the build may have come any way: a MATCHES
// its full-text index serves answers once it is built and fails before
// ("There was no suitable index"); INFO FOR INDEX tells how far it came; a
// write its unique index would refuse is refused once it is built and
// queued before (a vector of another dimension is refused by an M-tree or
// HNSW index either way); a DEFINE INDEX OVERWRITE ... CONCURRENTLY of it
// is refused while it runs; a LIMIT or START chooses among rows in the
// index's order or the scan's. Such a statement's answer is timed, and so
// is its whole block (a failure cancels it); where it writes, sets a
// parameter or redefines the index, or is a block that does, every later
// answer and what the text leaves are timed too. Beside a unique build,
// any write counts (events and nested writes may reach its
// table), and what the text's stored definitions hold (an event, a field,
// a function) counts for every statement.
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
