// The change-feed step: every stored change of a record is buffered in the
// transaction, to be written under the commit's stamp. The database's
// change feed, when it has one, decides over the table's.
#include "engine/doc/flow.h"
#include "engine/kvs/tx/transaction.h"

namespace engine::doc {

Result<void> process_changefeeds(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef) {
  // Imports are recorded like every other write.
  if (!doc.changed()) return {};
  std::string_view ns = TRY(opt.selected_ns());
  std::string_view db = TRY(opt.selected_db());
  auto tb = TRY(doc.table(ctx, opt));
  auto tx = TRY(ctx->tx());
  auto dbdef = TRY(tx->ensure_db(ns, db, opt.strict));
  const auto& feed = dbdef->changefeed ? dbdef->changefeed : tb->changefeed;
  if (!feed || !doc.id_ptr) return {};
  auto guard = TRY(tx->lock());
  guard->record_change(std::string(ns), std::string(db), tb->name, *doc.id_ptr, doc.initial.value(),
                       doc.current.value(), feed->store_diff);
  return {};
}

}  // namespace engine::doc
