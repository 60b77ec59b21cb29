#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "engine/ctx/index_builder.h"
#include "engine/doc/flow.h"
#include "engine/idx/index.h"
#include "engine/rev/stored.h"

namespace engine::doc {

namespace {

using Values = idx::Values;

// Whether two equal values have the same keys: numbers of different forms
// are equal, but each form has keys of its own, so what may differ so is
// compared as stored. A text, an integer and the like are their keys, and
// so is an array of them.
bool own_keys(const sql::Value& v) {
  using VK = sql::ValueKind;
  switch (v.kind()) {
    case VK::None:
    case VK::Null:
    case VK::Bool:
    case VK::Strand:
    case VK::Uuid:
      return true;
    case VK::Number:
      return v.as_number().is_int();
    default:
      return false;
  }
}

Result<bool> same_keys(const sql::Value& a, const sql::Value& b) {
  if (own_keys(a) && own_keys(b)) return true;
  if (a.is_array() && b.is_array() && std::ranges::all_of(a.as_array(), own_keys) &&
      std::ranges::all_of(b.as_array(), own_keys))
    return true;
  return TRY(rev::to_stored_value(a)) == TRY(rev::to_stored_value(b));
}

Result<bool> same(const std::optional<Values>& a, const std::optional<Values>& b) {
  if (!a || !b) return !a && !b;
  if (a->size() != b->size()) return false;
  for (std::size_t i = 0; i < a->size(); ++i) {
    if (!(*a)[i].eq((*b)[i])) return false;
    if (!TRY(same_keys((*a)[i], (*b)[i]))) return false;
  }
  return true;
}

}  // namespace

Result<void> index(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef) {
  if (!std::holds_alternative<ctx::ForceAll>(opt.force) && doc.initial.value().eq(doc.current.value())) return {};
  List<sql::DefineIndexStatement> list = TRY(doc.table_indexes(ctx, opt));
  auto tb = TRY(doc.table(ctx, opt));
  if (tb->drop) return {};
  SharedThing rid = TRY(doc.id());
  for (const sql::DefineIndexStatement& ix : *list) {
    auto old_v = TRY(idx::column_values(ctx, opt, ix, doc.initial.doc()));
    auto new_v = TRY(idx::column_values(ctx, opt, ix, doc.current.doc()));
    if (TRY(same(old_v, new_v))) continue;
    // While a background build of the index has not caught up, it applies
    // the change itself; an index whose build failed is nobody's.
    if (const auto& builder = ctx->index_builder()) {
      if (TRY(builder->consume(ctx, opt, ix, old_v, new_v, *rid)) != ctx::ConsumeResult::Ignored) continue;
    }
    idx::IndexOperation op{ctx, opt, ix, std::move(old_v), std::move(new_v), *rid};
    TRY(op.compute());
  }
  return {};
}

}  // namespace engine::doc
