#include "engine/idx/index.h"

#include <algorithm>
#include <string>

#include "engine/eval/compute.h"
#include "engine/idx/ft/fulltext.h"
#include "engine/idx/given_kinds.h"
#include "engine/idx/hnsw/index.h"
#include "engine/idx/mtree/index.h"
#include "engine/idx/trees/store/index_stores.h"
#include "engine/key/index.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/rev/stored.h"
#include "engine/sql/escape.h"
#include "engine/sql/payload.h"

namespace engine::idx {

namespace {

bool flattened(const sql::Idiom& path) {
  return !path.parts.empty() && std::holds_alternative<sql::Part::Flatten>(path.parts.back().v);
}

// The duplicate an entry shows: its one column's value, or the columns as an array.
err::Excerpt value_text(const sql::Array& combo) {
  if (combo.size() == 1) return err::Excerpt(combo.front());
  return err::Excerpt(sql::Value(combo));
}

// The record's old vectors come off before its new ones go on.
Result<void> update_mtree(IndexOperation& op, const sql::MTreeParams& p) {
  const auto [ns, db] = TRY(op.options.selection());
  auto ikb = std::make_shared<const key::IndexNames>(
      key::IndexNames{std::string(ns), std::string(db), op.definition.what, op.definition.name});
  auto tx = TRY(op.context->tx());
  auto mt = TRY(mtree::MTreeIndex::make(op.context->index_stores(), *tx, std::move(ikb), p, AccessMode::Write));
  std::optional<Values> old_v = std::exchange(op.old_values, std::nullopt);
  std::optional<Values> new_v = std::exchange(op.new_values, std::nullopt);
  if (old_v) TRY(mt.remove_document(*tx, op.record_id, *old_v));
  if (new_v) TRY(mt.index_document(*tx, op.record_id, *new_v));
  return mt.finish(*tx);
}

// Under the index's write lock, the record's old vectors come off before its
// new ones go on; what they change in the graph is held for the transaction,
// in the object its view is on (get_index_hnsw).
Result<void> update_hnsw(IndexOperation& op, const sql::HnswParams& p) {
  const auto& stores = op.context->index_stores();
  if (!stores) return fail(err::unreachable("No index stores"));
  auto index = TRY(trees::get_index_hnsw(*stores, *op.context, op.options, op.definition, p));
  auto tx = TRY(op.context->tx());
  std::optional<Values> old_v = std::exchange(op.old_values, std::nullopt);
  std::optional<Values> new_v = std::exchange(op.new_values, std::nullopt);
  return index->change(*tx, hnsw::HnswIndex::reads(op.options), [&]() -> Result<void> {
    if (old_v) TRY(index->remove_document(*tx, op.record_id.id, *old_v));
    if (new_v) TRY(index->index_document(*tx, op.record_id.id, *new_v));
    return {};
  });
}

// One full-text index's changes over the records of one transaction, held
// in memory: a term's document set or a tree node touched by many records
// is then written once, when the transaction needs the index's keys or
// commits. Held across the records' save points: a rollback gives back
// what it held at the point, a release keeps what it holds.
class HeldFullText final : public kvs::Transaction::Deferred {
 public:
  HeldFullText(ft::FtIndex ft, Bytes params, std::shared_ptr<const sql::DefineAnalyzerStatement> az)
      : ft(std::move(ft)), params(std::move(params)), az(std::move(az)) {}
  Result<void> flush(kvs::Transaction& tx) override { return ft.finish(tx); }
  void point(base::PointOp op) override { ft.point(op); }
  std::size_t depth() const override { return ft.depth(); }

  ft::FtIndex ft;
  Bytes params;  // the index definition in its stored form
  std::shared_ptr<const sql::DefineAnalyzerStatement> az;
};

// A held index whose record change failed: it cannot be written, and the
// transaction cannot commit.
class FailedFullText final : public kvs::Transaction::Deferred {
 public:
  explicit FailedFullText(Error e) : e_(std::move(e)) {}
  Result<void> flush(kvs::Transaction&) override { return fail(e_); }
  // What it holds never changes; only the points are counted.
  void point(base::PointOp op) override {
    if (op == base::PointOp::Set)
      ++depth_;
    else if (depth_ > 0)
      --depth_;
  }
  std::size_t depth() const override { return depth_; }

 private:
  Error e_;
  std::size_t depth_ = 0;
};

// Past this many held nodes and sets a record's change is written at once.
constexpr std::size_t kMostHeld = 50'000;

}  // namespace

EntryCombinations::EntryCombinations(const Values& values, const sql::Idioms& cols) {
  const std::size_t n = std::min(values.size(), cols.v.size());
  cursors_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    Cursor c;
    if (values[i].is_array() && !flattened(cols.v[i])) {
      c.items = &values[i].as_array();
      c.finished = c.items->empty();
    } else {
      c.single = values[i];
    }
    cursors_.push_back(std::move(c));
  }
}

std::optional<sql::Array> EntryCombinations::next() {
  if (!more_) return std::nullopt;
  sql::Array combo;
  combo.reserve(cursors_.size());
  for (const Cursor& c : cursors_) {
    if (c.items == nullptr) combo.push_back(c.single);
    else combo.push_back(c.items->empty() ? sql::Value(sql::Null{}) : (*c.items)[c.pos]);
  }
  more_ = false;
  for (Cursor& c : cursors_) {
    if (c.items == nullptr || c.finished) continue;
    if (c.pos + 1 >= c.items->size()) {
      c.finished = true;
      continue;
    }
    ++c.pos;
    more_ = true;
    break;
  }
  return combo;
}

Result<std::optional<Values>> column_values(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                            const sql::DefineIndexStatement& ix, const sql::path_ops::Doc& doc) {
  if (doc.value.is_nullish()) return std::optional<Values>();
  Values out;
  out.reserve(ix.cols.v.size());
  for (const sql::Idiom& col : ix.cols.v) out.push_back(TRY(eval::compute(sql::Value(col), ctx, opt, &doc)));
  return std::optional<Values>(std::move(out));
}

void SharedValues::add(const sql::Array& combo) {
  auto stored = rev::to_stored_value(sql::Value(combo));
  if (!stored) {
    combos_.push_back(combo);
    return;
  }
  if (seen_.insert(std::move(*stored)).second) combos_.push_back(combo);
}

Result<bool> SharedValues::is_shared(kvs::Transaction& tx, const ctx::Options& opt,
                                     const sql::DefineIndexStatement& ix, const sql::Array& combo) const {
  const auto [ns, db] = TRY(opt.selection());
  kvs::Range holders{TRY(key::index::values_by_record_beg(ns, db, ix.what, ix.name, combo)),
                     TRY(key::index::values_end(ns, db, ix.what, ix.name, combo))};
  return !TRY(tx.keys(std::move(holders), 1)).empty();
}

Result<std::optional<Error>> SharedValues::first_shared(kvs::Transaction& tx, const ctx::Options& opt,
                                                        const sql::DefineIndexStatement& ix) const {
  const auto [ns, db] = TRY(opt.selection());
  for (const sql::Array& combo : combos_) {
    if (!TRY(is_shared(tx, opt, ix, combo))) continue;
    // A further holder takes the entry on when its holder gives the value
    // up, so the entry names a record that holds it.
    auto held = TRY(tx.get(key::index::entry(ns, db, ix.what, ix.name, combo, nullptr)));
    if (!held) return fail(err::CorruptedIndex(std::string("Unique entry is missing")));
    return std::optional<Error>(err::IndexExists(sql::payload(TRY(rev::from_stored_value<sql::Thing>(*held))),
                                                 sql::escape::ident_text(ix.name), value_text(combo)));
  }
  return std::optional<Error>();
}

Result<void> SharedValues::forget_unshared(kvs::Transaction& tx, const ctx::Options& opt,
                                           const sql::DefineIndexStatement& ix) {
  std::vector<sql::Array> kept;
  for (const sql::Array& combo : combos_)
    if (TRY(is_shared(tx, opt, ix, combo))) kept.push_back(combo);
  combos_ = std::move(kept);
  // A value forgotten is noted again when a record is given it.
  seen_.clear();
  for (const sql::Array& combo : combos_)
    if (auto stored = rev::to_stored_value(sql::Value(combo))) seen_.insert(std::move(*stored));
  return {};
}

Result<void> IndexOperation::compute() {
  using I = sql::Index;
  return std::visit(
      [&](const auto& k) -> Result<void> {
        using T = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<T, I::Uniq>) return update(true);
        else if constexpr (std::is_same_v<T, I::Idx>) return update(false);
        else if constexpr (std::is_same_v<T, I::Search>) return update_full_text(k.v);
        else if constexpr (std::is_same_v<T, I::MTree>) return update_mtree(*this, k.v);
        else return update_hnsw(*this, k.v);
      },
      definition.index.v);
}

Result<void> IndexOperation::update(bool unique) {
  auto tx = TRY(context->tx());
  auto guard = TRY(tx->lock());
  kvs::Transactor& tr = *guard;
  // A unique index holds no value for a combination of NONE and NULL alone,
  // so any number of records share it; such an entry carries the record's
  // id in its key, as a plain one does, and a read of the whole index in
  // order still meets every record.
  auto keyed_by_record = [&](const sql::Array& combo) {
    return !unique || std::all_of(combo.begin(), combo.end(), [](const sql::Value& v) { return v.is_nullish(); });
  };
  auto key_of = [&](const sql::Array& combo) -> Result<key::Key> {
    const auto [ns, db] = TRY(options.selection());
    return key::index::entry(ns, db, definition.what, definition.name, combo,
                             keyed_by_record(combo) ? &record_id.id : nullptr);
  };
  // A build that meets a value another record holds goes on, and keeps the
  // record as a further holder of it, keyed by its id. Whichever holder
  // gives the value up, the others still hold it: the first of them takes
  // the entry on, and a later record is refused the value while any holds it.
  auto holder_key = [&](const sql::Array& combo) -> Result<key::Key> {
    const auto [ns, db] = TRY(options.selection());
    return key::index::entry(ns, db, definition.what, definition.name, combo, &record_id.id);
  };
  auto hand_on = [&](const sql::Array& combo) -> Result<void> {
    const auto [ns, db] = TRY(options.selection());
    kvs::Range holders{TRY(key::index::values_by_record_beg(ns, db, definition.what, definition.name, combo)),
                       TRY(key::index::values_end(ns, db, definition.what, definition.name, combo))};
    auto first = TRY(tr.scan(std::move(holders), 1));
    if (first.empty()) return {};
    TRY(tr.set(key_of(combo), std::move(first.front().second)));
    return tr.del(std::move(first.front().first));
  };
  std::optional<Values> old_v = std::exchange(old_values, std::nullopt);
  std::optional<Values> new_v = std::exchange(new_values, std::nullopt);
  if (old_v) {
    EntryCombinations gen(*old_v, definition.cols);
    while (auto combo = gen.next()) {
      auto k = TRY(key_of(*combo));
      auto r = tr.delc(std::move(k), &record_id);
      if (!r && !r.error().is(err::Kind::TxConditionNotMet)) return fail(std::move(r.error()));
      if (keyed_by_record(*combo)) continue;
      if (r) TRY(hand_on(*combo));
      else TRY(tr.del(holder_key(*combo)));
    }
  }
  if (new_v) {
    const auto [ns, db] = TRY(options.selection());
    TRY(note_given(tr, ns, db, definition, given_by(*new_v, definition.cols)));
    EntryCombinations gen(*new_v, definition.cols);
    while (auto combo = gen.next()) {
      auto k = TRY(key_of(*combo));
      auto put = tr.putc(std::move(k), record_id, static_cast<const sql::Thing*>(nullptr));
      if (put) continue;
      auto again = TRY(key_of(*combo));
      auto held = TRY(tr.get(std::move(again)));
      // Absent or unreadable: the put failed for its own reason.
      if (!held) return fail(std::move(put.error()));
      auto owner = rev::from_stored_value<sql::Thing>(*held);
      if (!owner) return fail(std::move(put.error()));
      // A record holding one value twice meets the entry it has just written.
      if (*owner == record_id) continue;
      if (shared == nullptr)
        return fail(err::IndexExists(sql::payload(*owner), sql::escape::ident_text(definition.name), value_text(*combo)));
      shared->add(*combo);
      TRY(tr.set(holder_key(*combo), record_id));
    }
  }
  return {};
}

Result<void> IndexOperation::update_full_text(const sql::SearchParams& p) {
  const auto [ns, db] = TRY(options.selection());
  auto ikb = std::make_shared<const key::IndexNames>(
      key::IndexNames{std::string(ns), std::string(db), definition.what, definition.name});
  auto tx = TRY(context->tx());
  // Records of one statement may run on several threads; their changes of
  // the held index take turns.
  std::lock_guard turn(tx->deferred_turn());
  const key::Key prefix = TRY(key::index::index_prefix(ns, db, definition.what, definition.name));
  auto az = TRY(tx->get_db_analyzer(ns, db, p.az));
  Bytes params = TRY(rev::to_stored_value(definition));
  std::shared_ptr<kvs::Transaction::Deferred> taken = tx->take_deferred(prefix);
  auto held = std::dynamic_pointer_cast<HeldFullText>(taken);
  if (taken && !held) {
    tx->defer(prefix, taken);
    return taken->flush(*tx);
  }
  // What a failed change leaves cannot be written, nor the transaction
  // commit.
  auto failed = [&](Error e) -> Result<void> {
    tx->defer(prefix, std::make_shared<FailedFullText>(e));
    return fail(std::move(e));
  };
  // A changed definition or analyzer starts over from what is stored.
  if (held && (held->az != az || held->params != params)) {
    auto written = held->ft.finish(*tx);
    held.reset();
    if (!written) return failed(std::move(written.error()));
  }
  if (!held)
    held = std::make_shared<HeldFullText>(
        TRY(ft::FtIndex::make(context, options, p.az, std::move(ikb), p, AccessMode::Write)), std::move(params), az);
  old_values.reset();
  std::optional<Values> new_v = std::exchange(new_values, std::nullopt);
  auto changed = new_v ? held->ft.index_document(context, options, record_id, *new_v)
                       : held->ft.remove_document(context, record_id);
  if (!changed) return failed(std::move(changed.error()));
  held->ft.mark();
  if (held->ft.kept() > kMostHeld || !options.fast_paths.on(ctx::FastPath::HeldFullText)) {
    if (auto written = held->ft.finish(*tx); !written) return failed(std::move(written.error()));
    return {};
  }
  tx->defer(prefix, std::move(held));
  return {};
}

}  // namespace engine::idx
