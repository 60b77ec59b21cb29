/*
 * Answers ANALYZE INDEX by opening the structure behind an index in read mode and returning its
 * statistics. Permission and selection are checked first, then the index definition is fetched in
 * the current transaction, and its kind decides which structure is opened. An error at any step
 * ends the statement with that error.
 */
#include "engine/dbs/stmt/analyze.h"

#include <string>
#include <variant>

#include "engine/idx/ft/fulltext.h"
#include "engine/idx/mtree/index.h"
#include "engine/key/index.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/statement/auth.h"
#include "engine/sql/statement/clauses.h"
#include "engine/sql/statement/control.h"
#include "engine/sql/statement/define.h"

namespace engine::dbs::stmt {

Result<sql::Value> compute(const sql::AnalyzeStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt) {
  const auto& ix = std::get<sql::AnalyzeStatement::Idx>(s.v);
  TRY(opt.is_allowed(sql::Action::View, sql::ResourceKind{sql::ResourceKind::Index{}}, sql::Base{sql::Base::Db{}}));
  auto tx = TRY(ctx->tx());
  // Has to come before the lookup and the key names below, which dereference opt.ns and opt.db.
  TRY(opt.selection());
  auto def = TRY(tx->get_tb_index(*opt.ns, *opt.db, ix.table, ix.index));
  return std::visit(
      [&](const auto& kind) -> Result<sql::Value> {
        using T = std::decay_t<decltype(kind)>;
        // The visitor is compiled once per index kind, so the choice must be `if constexpr`:
        // members such as kind.v.az need not exist on the other kinds.
        if constexpr (std::is_same_v<T, sql::Index::Search>) {
          auto ikb = std::make_shared<const key::IndexNames>(key::IndexNames{*opt.ns, *opt.db, ix.table, ix.index});
          auto ft = TRY(idx::ft::FtIndex::make(ctx, opt, kind.v.az, std::move(ikb), kind.v, idx::AccessMode::Read));
          auto stats = TRY(ft.statistics(ctx));
          return stats.to_value();
        } else if constexpr (std::is_same_v<T, sql::Index::MTree>) {
          auto ikb = std::make_shared<const key::IndexNames>(key::IndexNames{*opt.ns, *opt.db, ix.table, ix.index});
          auto mt = TRY(idx::mtree::MTreeIndex::make(ctx->index_stores(), *tx, std::move(ikb), kind.v,
                                                     idx::AccessMode::Read));
          sql::Object o;
          // The M-tree answer is an object with the single key doc_ids, while the full-text one is
          // whatever its statistics convert to.
          o.emplace("doc_ids", idx::ft::bstatistics_value(TRY(mt.statistics(*tx))));
          return sql::Value(std::move(o));
        } else
          return fail(err::FeatureNotYetImplemented(std::string("Statistics on unique and non-unique indexes.")));
      },
      def->index.v);
}

}  // namespace engine::dbs::stmt
