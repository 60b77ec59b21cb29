#pragma once
// SELECT … ORDER BY … LIMIT with only the best rows made whole, two ways.
// Over index accesses whose ordering fields depend on nothing but the
// record's identity, every hit gets its ordering operands from its id and
// origin alone; the hits are ranked, and only as many as the limit keeps,
// best first, go through the record pipeline. Over any other access, every
// record gets its WHERE check and the fields the ordering reads; the best
// START + LIMIT are kept, and only those get their other fields; a scan
// tries both on the few fields they read, straight from the stored bytes,
// and leaves unread a record that surely ranks behind every one kept.
// Used only where the statement's answer is provably the one of the full
// pass: what is left unevaluated for the records beyond the limit (the WHERE
// check of the first way, the other fields) can neither fail nor change
// anything.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/dbs/iter/iterator.h"
#include "engine/sql/clause.h"

namespace engine::dbs::iter::ordered_limit {

struct Plan {
  // Ranked before the records are read, or once each record is read and
  // checked.
  enum class Way : std::uint8_t { Identity, Record };
  Way way = Way::Identity;
  // The fields whose output the ordering reads, in statement order. In the
  // record way a name the ordering reads from `*` is one of them.
  sql::Fields key_fields;
  // The record way: the name each key field writes.
  std::vector<std::string> key_names;
  // The record way: the other fields, in statement order, made for the kept
  // records only; the key fields' outputs written over them, as the full
  // projection writes every field at its own name (`*` aside, which
  // `rest` makes).
  sql::Fields rest;
  // The names of the key fields the statement itself lists.
  std::vector<std::string> written_keys;
  // The record way: the ordered names that paths of several parts write
  // (`language.name`), or more than one field, each a plain read at its own
  // path, and those fields in statement order, after `*` where the
  // statement has it: their part of the key is made as the full projection
  // makes those names, from the record's own values at them.
  std::vector<std::string> path_heads;
  sql::Fields path_fields;
  const sql::OrderList* orders = nullptr;
  // START plus LIMIT: the rows the statement can return.
  std::uint64_t wanted = 0;
};

// The plan for a sequential pass over `entries` of `it` (its START, LIMIT
// and record flow); none where the statement does not qualify.
std::optional<Plan> plan(const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm,
                         const std::vector<Iterable>& entries, const Iterator& it);

// Runs the pass. The identity way: where an ordering operand cannot be had
// without the record (its evaluation fails), every hit goes through the
// pipeline in the order it was found, as the plain pass would take them.
// The record way: a record whose check or ordering fields fail ends the
// pass with that error, as the plain pass ends at it; a record that is not
// data throughout (a stored future) is made whole where it stands.
Result<void> run(Iterator& it, const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm,
                 std::vector<Iterable> entries, const Plan& plan, bool distinct);

}  // namespace engine::dbs::iter::ordered_limit
