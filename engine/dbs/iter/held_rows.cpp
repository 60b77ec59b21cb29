#include "engine/dbs/iter/held_rows.h"

#include <optional>
#include <utility>

#include "engine/dbs/iter/parallel.h"
#include "engine/dbs/results/order.h"
#include "engine/doc/process.h"
#include "engine/sql/memory.h"

namespace engine::dbs::iter {

using sql::Value;

HeldRows::HeldRows(const sql::OrderList& orders, ctx::FastPaths paths)
    : orders_(&orders), paths_(paths) {}

Result<Value> HeldRows::operands(const Value& row) const {
  const auto* o = row.get_if<sql::Object>();
  // Where the row is no object a field step reads it otherwise: kept whole.
  if (o == nullptr) return row.try_copy();
  sql::Object key;
  for (const sql::Order& item : orders_->orders) {
    const std::string& name = std::get<sql::Part::Field>(item.value.parts.front().v).name;
    if (key.contains(name)) continue;
    if (auto at = o->find(name); at != o->end()) key.emplace(name, TRY(at->second.try_copy()));
  }
  return Value(std::move(key));
}

Value HeldRows::pair(Value key, Value finished) {
  // Held until the last row is made: a text at its length, not at the
  // room it grew into.
  if (auto* text = finished.get_if<sql::Strand>(); text && text->capacity() > text->size() + text->size() / 8)
    text->shrink_to_fit();
  sql::Array both;
  both.reserve(2);
  both.push_back(std::move(key));
  both.push_back(std::move(finished));
  return Value(std::move(both));
}

Value HeldRows::split(doc::Outcome& o) const {
  if (!o.out) return Value();
  auto* both = o.out->get_if<sql::Array>();
  if (both == nullptr || both->size() != 2) {
    o.out = fail(err::unreachable("A held row came without its order operands"));
    return Value();
  }
  Value key = std::move((*both)[0]);
  Value row = std::move((*both)[1]);
  o.out = std::move(row);
  return key;
}

bool HeldRows::batch_in_order(const std::vector<doc::Outcome>& outs, const std::vector<Value>& keys) const {
  if (!paths_.on(ctx::FastPath::InOrderRows) || keys.size() != outs.size()) return false;
  std::vector<std::size_t> at;
  at.reserve(outs.size());
  for (std::size_t i = 0; i < outs.size(); ++i) {
    if (!outs[i].out) {
      if (outs[i].out.error().is(err::Kind::Ignore)) continue;
      return false;
    }
    at.push_back(i);
  }
  // A batch is small: told here, on the job that made it.
  auto in_order = results::came_in_order(keys, at, *orders_);
  return in_order && *in_order;
}

Result<void> HeldRows::hold(Value both) {
  auto& a = both.get<sql::Array>();
  TRY(hold(std::move(a[0]), std::move(a[1])));
  // The pair was made on a worker: its block is freed on the pool with the
  // operands, not here, where every row waits its turn.
  pairs_.push_back(std::move(both));
  return {};
}

Result<void> HeldRows::hold(Value key, Value row) {
  TRY(sql::memory::within());
  keys_.push_back(std::move(key));
  rows_.push_back(std::move(row));
  return {};
}

void HeldRows::told_in_order(std::size_t from) {
  if (rows_.size() > from + 1) told_.push_back(results::OrderedRun{from, rows_.size()});
}

Result<void> HeldRows::hand_on(const ctx::ContextPtr& ctx, const std::function<Result<void>(Value)>& take) {
  // The same order the held rows would sort into: a stable sort of their
  // order operands. Rows no batch told of (a scan not run on the pool) are
  // told with the runs' first rows, in parts on the pool and watching the
  // deadline.
  std::vector<Value> keys = std::exchange(keys_, {});
  std::vector<std::size_t> ordering(keys.size());
  for (std::size_t i = 0; i < ordering.size(); ++i) ordering[i] = i;
  const bool in_order =
      paths_.on(ctx::FastPath::InOrderRows) && TRY(results::came_in_order(keys, {}, *orders_, told_, ctx.get()));
  if (!in_order) TRY(results::sort_indices(ordering, keys, *orders_, ctx.get(), paths_, true));
  // The operands, the pairs not split where they were made, and the box
  // each held text came in, were made on the workers: freed on the pool
  // side by side, not one by one here before the first row can leave. A
  // text goes on in a box made here, which its taker frees here at once.
  std::vector<Value> pairs = std::exchange(pairs_, {});
  std::vector<std::optional<sql::Strand>> texts(rows_.size());
  parallel::for_each_index(*ctx, keys.size(), 512, [&](std::size_t i) {
    keys[i] = Value();
    if (i < pairs.size()) pairs[i] = Value();
    if (auto* text = rows_[i].get_if<sql::Strand>()) {
      texts[i] = std::move(*text);
      rows_[i] = Value();
    }
  });
  keys = {};
  pairs = {};
  for (std::size_t i : ordering) TRY(take(texts[i] ? Value(std::move(*texts[i])) : std::exchange(rows_[i], Value())));
  rows_ = {};
  return {};
}

}  // namespace engine::dbs::iter
