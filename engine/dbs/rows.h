#pragma once
// Where a statement's rows go one at a time, instead of into its answer: a
// reader that turns each into its own form as it comes holds one row at a
// time, not the whole list beside what it makes of it.
#include <cstddef>
#include <functional>

#include "engine/err/error.h"

namespace engine::sql {
class Value;
}

namespace engine::dbs {

// Takes each row once, in the order the statement's answer would hold
// them; a failure ends the statement with that error.
struct RowSink {
  // What a row is made into before `take` has it, where one is given: a
  // function of the row alone, which may run on whichever thread made the
  // row (a worker of a parallel scan), so that the row is made, turned
  // into what the reader keeps and freed on one thread, and the rows'
  // turning runs side by side. Its failure is the statement's.
  std::function<Result<sql::Value>(sql::Value row)> shape;
  // Called on the query's thread, whose memory ceiling counts what it
  // makes, with each row as `shape` made it.
  std::function<Result<void>(sql::Value row)> take;

  // `take` of the row `shape` makes.
  Result<void> operator()(sql::Value row) const;
};

// The statement of a query whose rows go to `sink`, by the index of its
// answer (the query's first answer is 0). A SELECT hands each row on as it
// is made, or, where its clauses need them all first (an order, a
// grouping), as each leaves the list once they are all there; any other
// statement, its answer once made: an array element by element, another
// value as one row. Its answer is then NONE. Inside BEGIN and COMMIT the
// rows go once the block has committed.
struct StreamedStatement {
  std::size_t index = 0;
  RowSink sink;
};

}  // namespace engine::dbs
