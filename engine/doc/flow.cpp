/*
 * Applies a data statement to one record by walking a constant list of steps, all of which work on
 * the same `Document`. The steps change its `current` value while `initial` keeps what was read,
 * and later steps compare the two. A step's error ends the walk; `Ignore` is such an error too,
 * and means that the record gives no row. UPSERT alone chooses between two lists, and may turn an
 * error of the first into a request to run again on an existing record.
 */
#include "engine/doc/flow.h"

#include "engine/ctx/planner.h"
#include "engine/doc/alter.h"
#include "engine/doc/check.h"
#include "engine/doc/field.h"
#include "engine/doc/pluck.h"
#include "engine/doc/store.h"
#include "engine/eval/data_id.h"
#include "engine/sql/payload.h"
#include "engine/sql/value_ops.h"

namespace engine::doc {

namespace {

using sql::Value;

// No step here changes or stores the record.
constexpr Step kSelect[] = {ignore_missing_record, check_permissions_quick, check_where, check_permissions_table};

// The table permission is checked only after the data is in place, since a new record has nothing
// to judge before. Storing comes before indexing, so a taken id is met before a taken unique
// value.
constexpr Step kCreate[] = {check_permissions_quick, check_table_type,    check_data_fields,     alter_record_data,
                            process_table_fields,    cleanup_table_fields, reset_record_data,     check_permissions_table,
                            store_record_data,       index,                process_table_views,   process_lives,
                            process_events,          process_changefeeds};

// The table permission runs again once the record's changes are made: a
// record that may be changed only into something it may not be is not stored.
constexpr Step kUpdate[] = {ignore_missing_record, check_permissions_quick, check_data_fields,   check_where,
                            check_permissions_table, alter_record_data,    process_table_fields, cleanup_table_fields,
                            reset_record_data,     check_permissions_table, store_record_data,  index,
                            process_table_views,   process_lives,          process_events,      process_changefeeds};

// Differs from `kUpdate` in its start: a missing record is not skipped, and the table type is
// checked.
constexpr Step kUpsertUpdate[] = {check_permissions_quick, check_table_type,      check_data_fields,
                                  check_where,             check_permissions_table, alter_record_data,
                                  process_table_fields,    cleanup_table_fields,  reset_record_data,
                                  check_permissions_table, store_record_data,     index,
                                  process_table_views,     process_lives,         process_events,
                                  process_changefeeds};

// The indexes see the cleared record before its keys go.
constexpr Step kDelete[] = {ignore_missing_record, check_permissions_quick, check_where,   check_permissions_table,
                            clear_current_value,   index,                  purge,         process_table_views,
                            process_lives,         process_events,         process_changefeeds};

// Null when the error's first field holds something other than a payload; callers then return the
// error as it is.
err::PayloadPtr thing_field(const Error& e) {
  const err::Field& f = e.field(0);
  const auto* p = std::get_if<err::PayloadPtr>(&f);
  return p ? *p : nullptr;
}

bool is_field_error(const Error& e) {
  return e.is(err::Kind::FieldCheck) || e.is(err::Kind::FieldValue) || e.is(err::Kind::FieldReadonly) ||
         e.is(err::Kind::FieldUndefined);
}

// An insert's data that names no id (or NULL) leaves the id to be found.
bool names_no_id(const WorkInsert& w) {
  if (!w.data) return true;
  Value id = sql::value_ops::pick(*w.data, eval::id_path().parts);
  return id.is_none() || id.is_null();
}

// The create way's error, turned into a retry against the record that
// already holds the id or the unique index value where the record may be
// that one. Only the record's own errors are: a statement nested in its
// steps (an event, a field's VALUE, a view) failed on records of its own.
Error create_way_error(Error e, const Document& doc, StatementRef stm) {
  // This test must come first: a nested statement's error can be of the same kinds as those below.
  if (e.from_nested()) return e;
  if (e.is(err::Kind::RecordExists)) {
    if (auto t = thing_field(e)) return err::RetryWithId(std::move(t));
    return e;
  }
  if (e.is(err::Kind::IndexExists)) {
    // A record that named its own id must not be redirected to another one. With a generated id, a
    // clash on a unique value retries against the record holding it; for `UPSERT t:1` the error
    // stands.
    bool retry = std::visit(
        [&](const auto& w) {
          using W = std::decay_t<decltype(w)>;
          if constexpr (std::is_same_v<W, WorkRelate>) return true;
          else if constexpr (std::is_same_v<W, WorkInsert>) return names_no_id(w);
          else return doc.generate.has_value();
        },
        doc.work);
    if (!retry) return e;
    if (auto t = thing_field(e)) return err::RetryWithId(std::move(t));
    return e;
  }
  if (is_field_error(e)) {
    const sql::Data* data = stm.data();
    // The stored record may hold the fields that the clause leaves out, so a merging clause such
    // as SET is tried again on the record's own id. CONTENT and REPLACE keep their error, as does
    // a statement with a WHERE.
    bool merging = stm.kind() == StatementKind::Upsert && !stm.cond() && data &&
                   !std::holds_alternative<sql::Data::ContentExpression>(data->v) &&
                   !std::holds_alternative<sql::Data::ReplaceExpression>(data->v);
    if (!merging) return e;
    auto id = doc.id();
    if (!id) return std::move(id.error());
    return err::RetryWithId(sql::payload(**id));
  }
  return e;
}

}  // namespace

Result<Value> run_steps(std::span<const Step> steps, Document& doc, const ctx::ContextPtr& ctx,
                        const ctx::Options& opt, StatementRef stm) {
  for (Step step : steps) TRY(step(doc, ctx, opt, stm));
  // Reached only when every step has succeeded, so the output is taken from the final state of the
  // record.
  return pluck(doc, ctx, opt, stm);
}

// A document without an id, or a table without an executor, offers nothing and is no error.
Result<void> offer_nearest(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef) {
  if (!doc.id_ptr) return {};
  ctx::QueryExecutor* exe = ctx::QueryExecutor::of_table(ctx, doc.id_ptr->tb);
  if (!exe) return {};
  // `doc_reduced` has to run before `current_reduced` is read: its result tells which view
  // applies.
  const bool reduced = TRY(doc_reduced(doc, ctx, opt, ReduceMode::Current));
  const RecordView& view = reduced ? doc.current_reduced : doc.current;
  return exe->collect_nearest(ctx, opt, *doc.id_ptr, view.doc());
}

// There is no WHERE check, as this pass gathers what that condition needs. The permissions still
// apply, so an unreadable record takes no place among the nearest.
constexpr Step kCollectNearest[] = {ignore_missing_record, check_permissions_quick, check_permissions_table,
                                    offer_nearest};

Result<Value> select(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm) {
  return run_steps(kSelect, doc, ctx, opt, stm);
}

// Shares the list with `select`, so both accept the same records.
Result<void> select_checks(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm) {
  for (Step step : kSelect) TRY(step(doc, ctx, opt, stm));
  return {};
}

Result<Value> collect_nearest(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm) {
  for (Step step : kCollectNearest) TRY(step(doc, ctx, opt, stm));
  // The offer has been made by now; `Ignore` only keeps the record out of the result.
  return fail(err::Ignore());
}

Result<Value> create(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm) {
  return run_steps(kCreate, doc, ctx, opt, stm);
}

Result<Value> update(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm) {
  return run_steps(kUpdate, doc, ctx, opt, stm);
}

Result<Value> upsert(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm) {
  // A retry takes the update way whatever was read, so it cannot fall back into creating and ask
  // for another retry.
  if (doc.retry || !doc.initial.value().is_none()) return run_steps(kUpsertUpdate, doc, ctx, opt, stm);
  // A missing record meets no WHERE check on the create way.
  doc.matched = true;
  auto out = run_steps(kCreate, doc, ctx, opt, stm);
  if (out) return out;
  return fail(create_way_error(std::move(out.error()), doc, stm));
}

Result<Value> delete_(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm) {
  return run_steps(kDelete, doc, ctx, opt, stm);
}

Result<void> ignore_missing_record(Document& doc, const ctx::ContextPtr&, const ctx::Options&, StatementRef) {
  // A document without an id passes even if its value is NONE.
  if (doc.id_ptr && doc.current.value().is_none()) return fail(err::Ignore());
  return {};
}

Result<void> clear_current_value(Document& doc, const ctx::ContextPtr&, const ctx::Options&, StatementRef) {
  // `initial` is left alone, so `index` can still find the old column values whose entries have to
  // go.
  doc.current.set_value(Value());
  return {};
}

}  // namespace engine::doc
