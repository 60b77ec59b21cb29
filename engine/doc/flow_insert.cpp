#include "engine/doc/alter.h"
#include "engine/doc/check.h"
#include "engine/doc/edges.h"
#include "engine/doc/field.h"
#include "engine/doc/flow.h"
#include "engine/doc/pluck.h"
#include "engine/doc/store.h"
#include "engine/eval/compute.h"
#include "engine/eval/data_id.h"
#include "engine/sql/payload.h"
#include "engine/sql/statement/data.h"
#include "engine/sql/value_ops.h"

namespace engine::doc {

namespace {

using sql::Value;

constexpr Step kCreateWay[] = {check_permissions_quick, check_table_type,     check_data_fields,  merge_insert_data,
                               store_edges,             process_table_fields, cleanup_table_fields, reset_record_data,
                               check_permissions_table, store_record_data,    store_edge_keys,    index,
                               process_table_views,     process_lives,        process_events,     process_changefeeds};

// The stored record keeps its data but what ON DUPLICATE KEY UPDATE changes,
// and a relation keeps the graph keys it was created with.
constexpr Step kUpdateWay[] = {check_permissions_quick, check_table_type,     check_data_fields,   check_permissions_table,
                               alter_record_data,       process_table_fields, cleanup_table_fields, reset_record_data,
                               check_permissions_table, store_record_data,    index,               process_table_views,
                               process_lives,           process_events,       process_changefeeds};

err::PayloadPtr thing_field(const Error& e) {
  const err::Field& f = e.field(0);
  const auto* p = std::get_if<err::PayloadPtr>(&f);
  return p ? *p : nullptr;
}

// A taken key is retried against the stored record with ON DUPLICATE KEY
// UPDATE, skipped with IGNORE. A taken unique value is retried only where
// the row did not name its own id. A nested statement's error is its own,
// as in the UPSERT flow.
Error create_way_error(Error e, Document& doc, const sql::InsertStatement& s) {
  if (e.from_nested()) return e;
  if (e.is(err::Kind::RecordExists)) {
    if (s.update) {
      if (auto t = thing_field(e)) return err::RetryWithId(std::move(t));
      return e;
    }
    if (s.ignore) {
      doc.discarded = true;
      return err::Ignore();
    }
    return e;
  }
  if (e.is(err::Kind::IndexExists) && s.update) {
    bool retry = std::visit(
        [&](const auto& w) {
          using W = std::decay_t<decltype(w)>;
          if constexpr (std::is_same_v<W, WorkRelate>) {
            return true;
          } else if constexpr (std::is_same_v<W, WorkInsert>) {
            if (!w.data) return true;
            Value id = sql::value_ops::pick(*w.data, eval::id_path().parts);
            return id.is_none() || id.is_null();
          } else {
            return doc.generate.has_value();
          }
        },
        doc.work);
    if (!retry) return e;
    if (auto t = thing_field(e)) return err::RetryWithId(std::move(t));
  }
  return e;
}

Result<void> merge_value(Document& doc, const Value& data, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                         const RecordView& view) {
  Value v = TRY(eval::compute_catch_return(data, ctx, opt, &view.doc()));
  return sql::value_ops::merge(doc.current.value_mut(), std::move(v));
}

}  // namespace

Result<void> merge_insert_data(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef) {
  SharedThing rid = TRY(doc.id());
  sql::value_ops::put(doc.current.value_mut(), eval::id_path().parts, Value(*rid));
  const bool reduced = TRY(doc_reduced(doc, ctx, opt, ReduceMode::Current));
  // The view is read while the current value changes: evaluate from a copy.
  const RecordView view = reduced ? doc.current_reduced : doc.current;
  if (const auto* ins = std::get_if<WorkInsert>(&doc.work); ins && ins->data)
    TRY(merge_value(doc, *ins->data, ctx, opt, view));
  if (const auto* rel = std::get_if<WorkRelate>(&doc.work); rel && rel->data)
    TRY(merge_value(doc, *rel->data, ctx, opt, view));
  sql::value_ops::put(doc.current.value_mut(), eval::id_path().parts, Value(*rid));
  return {};
}

Result<Value> insert(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm) {
  const auto* s = stm.get_if<sql::InsertStatement>();
  if (!s) return fail(err::unreachable("Expected an INSERT statement: " + stm.debug()));
  if (doc.retry) return run_steps(kUpdateWay, doc, ctx, opt, stm);
  // A relation row arrives with the record read: a taken key is met here,
  // not when the record is stored, and gets the same answer.
  if (!doc.initial.value().is_none()) {
    if (s->update) return run_steps(kUpdateWay, doc, ctx, opt, stm);
    if (s->ignore) return fail(err::Ignore());
    return fail(err::RecordExists(sql::payload(*TRY(doc.id()))));
  }
  auto out = run_steps(kCreateWay, doc, ctx, opt, stm);
  if (out) return out;
  return fail(create_way_error(std::move(out.error()), doc, *s));
}

}  // namespace engine::doc
