#include <array>

#include "engine/eval/data_id.h"
#include "engine/ctx/evaluator.h"
#include "engine/doc/flow.h"
#include "engine/key/thing.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/value_ops.h"

namespace engine::doc {

namespace {

using sql::Value;

const sql::Idiom& field(std::string_view name) {
  return name == "in" ? eval::in_path() : name == "out" ? eval::out_path() : eval::edge_marker_path();
}

}  // namespace

Result<void> purge(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef) {
  if (!doc.changed()) return {};
  std::shared_ptr<kvs::Transaction> tx = TRY(ctx->tx());
  SharedThing rid;
  {
    auto guard = TRY(tx->lock());
    if (!doc.id_ptr) return {};
    rid = doc.id_ptr;
    std::string_view ns = TRY(opt.selected_ns());
    std::string_view db = TRY(opt.selected_db());
    TRY(guard->del(key::thing::encode(ns, db, rid->tb, rid->id)));
    const Value& stored = doc.initial.value();
    Value marker = sql::value_ops::pick(stored, field("__").parts);
    Value in = sql::value_ops::pick(stored, field("in").parts);
    Value out = sql::value_ops::pick(stored, field("out").parts);
    const sql::Thing* from = in.get_if<sql::Thing>();
    const sql::Thing* to = out.get_if<sql::Thing>();
    if (marker.is_bool() && marker.as_bool() && from && to) {
      const std::array keys = {
          key::graph::make(ns, db, from->tb, from->id, sql::Dir::Out, *rid),
          key::graph::make(ns, db, rid->tb, rid->id, sql::Dir::In, *from),
          key::graph::make(ns, db, rid->tb, rid->id, sql::Dir::Out, *to),
          key::graph::make(ns, db, to->tb, to->id, sql::Dir::In, *rid),
      };
      for (const key::graph::Graph& k : keys) TRY(guard->del(key::graph::encode(k)));
    }
  }
  // Every edge of the record, in either direction, goes through its own
  // DELETE: its own purge removes the graph keys at both of its ends. The
  // edges go whatever their own delete permission says, so that no edge
  // outlives the record it hangs from. An edge can be an end too; its own
  // keys are gone by now, so only the edges hanging from it are found.
  sql::DeleteStatement edges;
  edges.what.v.push_back(Value(sql::Edges{sql::Dir::Both, *rid, {}}));
  const std::shared_ptr<ctx::Evaluator>& ev = ctx->evaluator();
  if (!ev) return fail(err::unreachable("No statement evaluator in the query context"));
  TRY(ev->subquery(sql::Subquery{sql::Subquery::Delete{std::move(edges)}}, ctx, opt.with_perms(false), nullptr));
  return {};
}

}  // namespace engine::doc
