#pragma once
// INSERT and RELATE: each turns its rows or its pairs of records into the
// iterator's targets (one per record to write) and returns what the
// iterator collected. Nothing is written before every target is built.
#include "engine/ctx/context.h"
#include "engine/ctx/options.h"
#include "engine/sql/path_env.h"
#include "engine/sql/value.h"

namespace engine::sql {
struct InsertStatement;
struct RelateStatement;
}  // namespace engine::sql

namespace engine::dbs::stmt {

using Doc = sql::path_ops::Doc;

Result<sql::Value> compute(const sql::InsertStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                           const Doc* doc);
Result<sql::Value> compute(const sql::RelateStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                           const Doc* doc);

// The record id a row of an INSERT goes to. With a table, the row's "id"
// names the id within that table (NONE a new random id; a record id of
// another table is IdInvalid, never moved); without, it must be a record id
// that is no generator.
Result<sql::Thing> insert_row_id(const sql::Value& row, const std::optional<std::string>& into);

// The id a RELATE's edge table gives one pair: the data clause's "id"
// within that table, else a new random id.
Result<sql::Thing> edge_record_id(const std::string& tb, std::optional<sql::Value> named);

}  // namespace engine::dbs::stmt
