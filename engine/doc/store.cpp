/*
 * Fixes the identity fields of a changed record and writes it to the store. reset_record_data()
 * works on the current value in memory, so it has to run after the statement's changes and before
 * store_record_data() writes that value under the record's key.
 */
#include "engine/eval/data_id.h"
#include "engine/doc/store.h"

#include "engine/key/thing.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/payload.h"
#include "engine/sql/value_ops.h"

namespace engine::doc {

namespace {

using sql::Value;

const sql::Idiom& path(std::string_view name) {
  if (name == "id") return eval::id_path();
  if (name == "in") return eval::in_path();
  if (name == "out") return eval::out_path();
  return eval::edge_marker_path();
}

void put(Document& doc, std::string_view name, Value v) {
  sql::value_ops::put(doc.current.value_mut(), path(name).parts, std::move(v));
}

Value initial_at(const Document& doc, std::string_view name) {
  return sql::value_ops::pick(doc.initial.value(), path(name).parts);
}

}  // namespace

Result<void> reset_record_data(Document& doc, const ctx::ContextPtr&, const ctx::Options&, StatementRef) {
  SharedThing rid = TRY(doc.id());
  set_record_id(doc.current.value_mut(), *rid);
  if (const auto* rel = std::get_if<WorkRelate>(&doc.work)) {
    put(doc, "__", Value(true));
    bool is_new = doc.is_new();
    Value in = initial_at(doc, "in");
    const sql::Thing* t = in.get_if<sql::Thing>();
    // An existing edge keeps its ends: if it is stored with in a:1, relating it from a:2 fails. A
    // new record has no stored ends to compare.
    if (!is_new && !(t && t->eq(rel->from))) return fail(err::InOverride(in));
    put(doc, "in", Value(rel->from));
    Value out = initial_at(doc, "out");
    t = out.get_if<sql::Thing>();
    if (!is_new && !(t && t->eq(rel->to))) return fail(err::OutOverride(out));
    put(doc, "out", Value(rel->to));
  }
  Value marker = initial_at(doc, "__");
  // Puts back the marker and ends of a stored edge, so that replacing its content can't turn it
  // into a plain record or move it.
  if (marker.is_bool() && marker.as_bool()) {
    put(doc, "__", Value(true));
    put(doc, "in", initial_at(doc, "in"));
    put(doc, "out", initial_at(doc, "out"));
  }
  return {};
}

Result<void> store_record_data(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm) {
  if (!doc.changed()) return {};
  auto tb = TRY(doc.table(ctx, opt));
  // A table defined with drop stores nothing, and the statement still succeeds.
  if (tb->drop) return {};
  SharedThing rid = TRY(doc.id());
  std::string_view ns = TRY(opt.selected_ns());
  std::string_view db = TRY(opt.selected_db());
  auto key = key::thing::encode(ns, db, rid->tb, rid->id);
  auto tx = TRY(ctx->tx());
  bool must_be_new = false;
  switch (stm.kind()) {
    case StatementKind::Create:
      must_be_new = true;
      break;
    case StatementKind::Upsert:
    case StatementKind::Insert:
      // A record that looked new may have been stored since. The first attempt then fails with
      // RecordExists instead of overwriting it; the retry may overwrite.
      must_be_new = !doc.retry && doc.is_new();
      break;
    default:
      break;
  }
  const Value& v = doc.current.value();
  if (!must_be_new) return tx->set(std::move(key), v);
  auto put = tx->put(std::move(key), v);
  if (!put && put.error().is(err::Kind::TxKeyAlreadyExists)) return fail(err::RecordExists(sql::payload(*rid)));
  return put;
}

}  // namespace engine::doc
