#pragma once
// The change one record makes to one index, and the expansion of column
// values into the entries they produce. Removal expands old values by the
// same rules as writing, so it reaches exactly what was written.
#include <optional>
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

struct IndexOperation {
  ctx::ContextPtr context;
  const ctx::Options& options;
  const sql::DefineIndexStatement& definition;
  std::optional<Values> old_values;
  std::optional<Values> new_values;
  const sql::Thing& record_id;
  // Where set, a unique index's value that another record holds is left to
  // that record and the first such refusal is kept here, instead of
  // failing: a background build goes on over the rest of the table.
  std::optional<Error>* duplicate = nullptr;

  // Every index kind. Consumes both value lists.
  Result<void> compute();

 private:
  Result<void> update(bool unique);
  // New values index the record again, replacing its old terms; none
  // remove it.
  Result<void> update_full_text(const sql::SearchParams& p);
};

}  // namespace engine::idx
