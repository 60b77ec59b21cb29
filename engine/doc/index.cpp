#include <optional>
#include <utility>
#include <vector>

#include "engine/ctx/index_builder.h"
#include "engine/doc/flow.h"
#include "engine/eval/compute.h"
#include "engine/idx/index.h"

namespace engine::doc {

namespace {

using Values = idx::Values;

Result<std::optional<Values>> index_values(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                           const sql::DefineIndexStatement& ix, const RecordView& version) {
  if (version.value().is_nullish()) return std::optional<Values>();
  Values out;
  out.reserve(ix.cols.v.size());
  for (const sql::Idiom& col : ix.cols.v) out.push_back(TRY(eval::compute(sql::Value(col), ctx, opt, &version.doc())));
  return std::optional<Values>(std::move(out));
}

bool same(const std::optional<Values>& a, const std::optional<Values>& b) {
  if (!a || !b) return !a && !b;
  if (a->size() != b->size()) return false;
  for (std::size_t i = 0; i < a->size(); ++i)
    if (!(*a)[i].eq((*b)[i])) return false;
  return true;
}

}  // namespace

Result<void> index(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef) {
  const auto* forced = std::get_if<ctx::ForceIndexes>(&opt.force);
  const bool force_index = forced != nullptr;
  bool own_list = false;
  // DEFINE INDEX builds its one index over unchanged records, so a forced
  // list of the record's own table skips the change tests.
  if (forced && *forced && !(*forced)->empty() && doc.id_ptr && (**forced)[0].what == doc.id_ptr->tb) {
    own_list = true;
  } else if (!std::holds_alternative<ctx::ForceAll>(opt.force) && doc.initial.value().eq(doc.current.value())) {
    return {};
  }
  List<sql::DefineIndexStatement> table_list;
  if (!own_list) table_list = TRY(doc.table_indexes(ctx, opt));
  auto tb = TRY(doc.table(ctx, opt));
  if (tb->drop) return {};
  SharedThing rid = TRY(doc.id());
  const auto& list = own_list ? **forced : *table_list;
  for (const sql::DefineIndexStatement& ix : list) {
    auto old_v = TRY(index_values(ctx, opt, ix, doc.initial));
    auto new_v = TRY(index_values(ctx, opt, ix, doc.current));
    if (!force_index && same(old_v, new_v)) continue;
    // While a background build of the index has not caught up, it applies
    // the change itself.
    if (const auto& builder = ctx->index_builder()) {
      if (TRY(builder->consume(ctx, opt, ix, old_v, new_v, *rid)) == ctx::ConsumeResult::Enqueued) continue;
    }
    idx::IndexOperation op{ctx, opt, ix, std::move(old_v), std::move(new_v), *rid};
    TRY(op.compute());
  }
  return {};
}

}  // namespace engine::doc
