#pragma once
// The change one record makes to one index, and the expansion of column
// values into the entries they produce. Removal expands old values by the
// same rules as writing, so it reaches exactly what was written.
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "engine/ctx/context.h"
#include "engine/ctx/options.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/path_env.h"
#include "engine/sql/value.h"

namespace engine::idx {

using Values = std::vector<sql::Value>;

// One combination per step: the first takes every array column's first
// element; each later one moves the earliest column that can still move. A
// flattened column (its path ends in …) keeps its array as one value.
class EntryCombinations {
 public:
  EntryCombinations(const Values& values, const sql::Idioms& cols);
  std::optional<sql::Array> next();

 private:
  struct Cursor {
    sql::Value single;
    const sql::Array* items = nullptr;  // null: a single value
    std::size_t pos = 0;
    bool finished = false;
  };
  std::vector<Cursor> cursors_;
  bool more_ = true;
};

// The values of the index's columns in the record `doc`, one per column,
// as its entries are made of them; none for a record that is NONE or NULL
// (none there to index). The errors of evaluating a column's path.
Result<std::optional<Values>> column_values(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                            const sql::DefineIndexStatement& ix, const sql::path_ops::Doc& doc);

// The values of a unique index that a background build found held by more
// than one record, in the order it found them. Each further holder is kept
// under its own id, so a value stays refused while any record holds it;
// whether the index ends shared is judged from its entries at the build's
// close, as the table then stands, not from the order its changes came in.
class SharedValues {
 public:
  // Notes a value another record held when a record was given it; once
  // each. A try that did not commit may leave one that no record shares.
  void add(const sql::Array& combo);
  bool empty() const { return combos_.empty(); }
  // The refusal of the first value still held by more than one record, as
  // the entries in `tx` show, naming the record its entry holds; none when
  // each has one holder left. The errors of the reads.
  Result<std::optional<Error>> first_shared(kvs::Transaction& tx, const ctx::Options& opt,
                                            const sql::DefineIndexStatement& ix) const;
  // Forgets the values that `tx` shows held by one record at most.
  Result<void> forget_unshared(kvs::Transaction& tx, const ctx::Options& opt, const sql::DefineIndexStatement& ix);

 private:
  Result<bool> is_shared(kvs::Transaction& tx, const ctx::Options& opt, const sql::DefineIndexStatement& ix,
                         const sql::Array& combo) const;
  std::vector<sql::Array> combos_;
  std::set<std::vector<std::uint8_t>> seen_;
};

struct IndexOperation {
  ctx::ContextPtr context;
  const ctx::Options& options;
  const sql::DefineIndexStatement& definition;
  std::optional<Values> old_values;
  std::optional<Values> new_values;
  const sql::Thing& record_id;
  // Where set, a unique index's value that another record holds is kept
  // for this record too, as a further holder, and noted here instead of
  // failing: a background build goes on over the rest of the table.
  SharedValues* shared = nullptr;

  // Every index kind. Consumes both value lists.
  Result<void> compute();

 private:
  Result<void> update(bool unique);
  // New values index the record again, replacing its old terms; none
  // remove it.
  Result<void> update_full_text(const sql::SearchParams& p);
};

}  // namespace engine::idx
