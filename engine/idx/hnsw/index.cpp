#include "engine/idx/hnsw/index.h"

#include <algorithm>
#include <string>

#include "engine/ctx/context.h"
#include "engine/ctx/options.h"
#include "engine/idx/hnsw/registry.h"
#include "engine/idx/trees/store/index_stores.h"
#include "engine/key/index.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/rev/stored.h"
#include "engine/sql/escape.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/value.h"

namespace engine::idx::hnsw {

HnswIndex::HnswIndex(std::shared_ptr<const key::IndexNames> names, HnswFlavor flavour, HnswDocs docs,
                     const sql::HnswParams& p, std::optional<std::uint64_t> position)
    : names_(names),
      flavour_(std::move(flavour)),
      docs_(std::move(docs)),
      vector_docs_(std::move(names)),
      docs_cache_(position),
      dimension_(p.dimension),
      vector_type_(p.vector_type),
      state_key_(key::index::hs(*names_)) {}

// The held changes live in the transaction's list of held writes under the
// state key: a read of the state record through the transaction, or its
// commit, writes them. Layers the transaction did not change are read
// through it without writing them.
class HnswIndex::Held final : public kvs::Transaction::Deferred {
 public:
  Held(std::shared_ptr<HnswIndex> index, std::uint64_t tx) : index_(std::move(index)), tx(tx) {}

  Result<void> flush(kvs::Transaction& tx) override {
    if (failed) return fail(*failed);
    HnswIndex* index = index_.get();
    auto w = TRY(index->lock_for_write());
    const bool shown = index->holding_ && index->holder_.lock().get() == this;
    if (!shown && !aside) return {};
    if (auto r = index->refresh(tx); !r) {
      failed = r.error();
      return r;
    }
    auto r = index->flavour_.visit([&](auto& g) { return g.flush(tx); });
    index->holding_ = false;
    index->holder_.reset();
    if (!r) {
      failed = r.error();
      index->flavour_.visit([](auto& g) { g.mark_all_dirty(); });
    }
    return r;
  }
  // What it holds at each point is copied, so that a rollback gives it
  // back; the graph then reads again the layers changed since.
  void point(base::PointOp op) override {
    HnswIndex* index = index_.get();
    auto w = index->lock_for_write();
    if (!w) {
      if (!failed) failed = w.error();
      return;
    }
    const bool shown = index->holding_ && index->holder_.lock().get() == this;
    switch (op) {
      case base::PointOp::Set:
        marks_.push_back(shown ? index->flavour_.visit([](const auto& g) { return g.copy_held(); })
                               : aside ? aside->copy() : nullptr);
        return;
      case base::PointOp::Release:
        if (!marks_.empty()) marks_.pop_back();
        return;
      case base::PointOp::Rollback:
        if (marks_.empty()) return;
        if (shown) {
          (void)index->flavour_.visit([](auto& g) { return g.set_aside(); });
          index->holding_ = false;
          index->holder_.reset();
        }
        aside = std::move(marks_.back());
        marks_.pop_back();
        return;
    }
  }
  std::size_t depth() const override { return marks_.size(); }

  // Kept while the transaction holds changes, also when the registry has
  // let go of it meanwhile.
  std::shared_ptr<HnswIndex> index_;
  const std::uint64_t tx;
  // Set aside while the graph serves another transaction.
  std::unique_ptr<HeldGraph> aside;
  std::optional<Error> failed;

 private:
  // What it held at each open point, innermost last.
  std::vector<std::unique_ptr<HeldGraph>> marks_;
};

std::shared_ptr<HnswIndex::Held> HnswIndex::held_of(kvs::Transaction& tx) const {
  if (!state_key_) return nullptr;
  return std::dynamic_pointer_cast<Held>(tx.find_deferred(*state_key_));
}

void HnswIndex::set_aside_holder() {
  if (!holding_) return;
  holding_ = false;
  std::shared_ptr<Held> h = holder_.lock();
  holder_.reset();
  auto aside = flavour_.visit([](auto& g) { return g.set_aside(); });
  if (h) h->aside = std::move(aside);
}

Result<void> HnswIndex::change(kvs::Transaction& tx, const std::function<Result<void>()>& f) {
  WriteLock w = TRY(lock_for_write());
  // Within a build of this task, the build writes.
  if (building_) return f();
  if (!state_key_) return fail(state_key_.error());
  if (std::shared_ptr<Held> before = held_of(tx); before && before->failed) return fail(*before->failed);
  TRY(refresh(tx));
  watch(tx);
  // Looked up again: the refresh may have written what was held.
  std::shared_ptr<Held> held = held_of(tx);
  if (!held) {
    held = std::make_shared<Held>(shared_from_this(), tx.serial());
    tx.defer(*state_key_, held);
  }
  holder_ = held;
  holding_ = true;
  flavour_.visit([](auto& g) { g.set_deferred(true); });
  building_ = true;
  auto r = f();
  building_ = false;
  flavour_.visit([](auto& g) { g.set_deferred(false); });
  if (!r) held->failed = r.error();
  return r;
}

Result<std::shared_ptr<HnswIndex>> HnswIndex::make(kvs::Transaction& tx, std::shared_ptr<const key::IndexNames> names,
                                                   std::string table, const sql::HnswParams& p) {
  HnswFlavor flavour(names, p);
  HnswDocs docs = TRY(HnswDocs::make(tx, std::move(table), names));
  return std::make_shared<HnswIndex>(std::move(names), std::move(flavour), std::move(docs), p,
                                     tx.snapshot_position());
}

Result<std::shared_ptr<HnswIndex>> HnswIndex::get_or_create(ctx::IndexStores& stores, const ctx::Context& ctx,
                                                            const ctx::Options& opt,
                                                            const sql::DefineIndexStatement& ix,
                                                            const sql::HnswParams& p) {
  TRY(opt.selection());
  auto names = std::make_shared<const key::IndexNames>(key::IndexNames{*opt.ns, *opt.db, ix.what, ix.name});
  const key::Key k = TRY(key::index::vm(*names, std::nullopt));
  const std::string bytes(k.begin(), k.end());
  return trees::index_registries(stores).hnsw.get_or_create(bytes, [&]() -> Result<std::shared_ptr<HnswIndex>> {
    auto tx = TRY(ctx.tx());
    return make(*tx, names, ix.what, p);
  });
}

// ------------------------------------------------------------ locks

HnswIndex::WriteLock::~WriteLock() {
  if (index_ != nullptr) index_->lock_.unlock();
}

HnswIndex::ReadLock::~ReadLock() {
  if (index_ != nullptr) index_->lock_.unlock_shared();
}

Result<HnswIndex::WriteLock> HnswIndex::lock_for_write() {
  if (!lock_.lock())
    return fail(err::Internal("The HNSW index `" + sql::escape::ident_text(names_->ix) +
                              "` cannot be changed by the condition of a nearest-neighbour search on it"));
  return WriteLock(this);
}

Result<void> HnswIndex::refresh(kvs::Transaction& tx) {
  auto forget_all = [&] {
    flavour_.visit([](auto& g) {
      g.mark_all_dirty();
      g.elements_mut().clear_cache();
    });
  };
  if (abandoned_.exchange(false)) {
    set_aside_holder();
    forget_all();
  }
  if (holding_) {
    std::shared_ptr<Held> h = holder_.lock();
    if (h && h->tx == tx.serial()) return {};
    if (!h) {
      // A rollback dropped what the graph held.
      holding_ = false;
      holder_.reset();
      forget_all();
    }
  }
  std::shared_ptr<Held> mine = held_of(tx);
  if (mine && mine->aside) {
    set_aside_holder();
    auto r = flavour_.visit([&](auto& g) { return g.take_back(tx, std::move(mine->aside)); });
    if (!r) {
      mine->failed = r.error();
      return r;
    }
    holder_ = mine;
    holding_ = true;
    return {};
  }
  set_aside_holder();
  return flavour_.refresh_state(tx);
}

void HnswIndex::watch(kvs::Transaction& tx) {
  {
    std::lock_guard l(watched_mu_);
    if (std::find(watched_.begin(), watched_.end(), &tx) != watched_.end()) return;
    watched_.push_back(&tx);
    docs_cache_.writer_began();
  }
  std::weak_ptr<HnswIndex> self = weak_from_this();
  kvs::Transaction* key = &tx;
  // Run by the transaction itself as it ends, so `key` is alive.
  tx.on_completion([self, key](bool committed) {
    auto index = self.lock();
    if (!index) return;
    if (!committed) index->abandoned_.store(true);
    index->docs_cache_.writer_ended(committed, committed ? key->commit_position() : std::nullopt);
    std::lock_guard l(index->watched_mu_);
    std::erase(index->watched_, key);
  });
}

Result<bool> HnswIndex::in_line_with(kvs::Transaction& tx) const {
  if (abandoned_.load()) return false;
  if (holding_) {
    std::shared_ptr<Held> h = holder_.lock();
    return h && h->tx == tx.serial();
  }
  // Its held changes come back at the refresh; reading the state record
  // here would write them.
  if (held_of(tx)) return false;
  auto v = TRY(tx.get(key::index::hs(*names_)));
  rev::HnswState stored;
  if (v) stored = TRY(rev::from_stored_value<rev::HnswState>(*v));
  return flavour_.visit([&](const auto& g) { return !g.any_dirty() && g.state() == stored; });
}

Result<HnswIndex::ReadLock> HnswIndex::lock_for_search(kvs::Transaction& tx) {
  const IndexLock::Task me = IndexLock::current();
  // The task building the index reads what it has built so far.
  if (lock_.writing(me)) {
    lock_.lock_shared();
    return ReadLock(this);
  }
  lock_.lock_shared();
  ReadLock held(this);
  auto same = in_line_with(tx);
  if (!same) return fail(std::move(same.error()));
  if (*same) return held;
  {
    ReadLock drop = std::move(held);
  }
  if (!lock_.lock()) return fail(err::Internal("The HNSW index `" + sql::escape::ident_text(names_->ix) +
                                               "` is read by a search of this task and out of date"));
  WriteLock w(this);
  TRY(refresh(tx));
  lock_.downgrade();
  w.index_ = nullptr;
  return ReadLock(this);
}

// ------------------------------------------------------------ documents

Result<vector::Vector> HnswIndex::vector_of(const sql::Value& v) const {
  vector::Vector vec = TRY(vector::Vector::make(vector_type_, dimension_, v));
  if (vec.len() != dimension_) return fail(err::InvalidVectorDimension(std::uint64_t(vec.len()), dimension_));
  return vec;
}

Result<void> HnswIndex::index_document(kvs::Transaction& tx, const sql::Id& id, std::span<const sql::Value> content) {
  if (!building_) TRY(refresh(tx));
  TRY(docs_.reload(tx));
  watch(tx);
  const DocId doc = TRY(docs_.resolve(tx, id));
  for (const sql::Value& v : content) {
    if (v.is_nullish()) continue;
    vector::Vector vec = TRY(vector_of(v));
    TRY(vector_docs_.insert(tx, std::move(vec), doc, flavour_));
  }
  return docs_.finish(tx);
}

Result<void> HnswIndex::remove_document(kvs::Transaction& tx, const sql::Id& id, std::span<const sql::Value> content) {
  TRY(docs_.reload(tx));
  const auto doc = TRY(docs_.remove(tx, id));
  if (!doc) return {};
  if (!building_) TRY(refresh(tx));
  watch(tx);
  for (const sql::Value& v : content) {
    if (v.is_nullish()) continue;
    vector::Vector vec = TRY(vector_of(v));
    TRY(vector_docs_.remove(tx, vec, *doc, flavour_));
  }
  return docs_.finish(tx);
}

// ------------------------------------------------------------ search

Result<std::vector<std::pair<double, ElementId>>> HnswIndex::search_layers(kvs::Transaction& tx,
                                                                           const HnswSearch& search,
                                                                           DocumentChecker& checker) {
  return flavour_.visit([&](const auto& g) { return g.knn_search_checked(tx, search, docs_, vector_docs_, checker); });
}

Result<KnnResult> HnswIndex::knn_search(kvs::Transaction& tx, const HnswSearch& search, DocumentChecker& checker) {
  if (search.k == 0) return KnnResult{};
  // Layer 0 with fewer than k candidates could not give k neighbours.
  HnswSearch s{search.query, search.k, std::max(search.ef, search.k)};
  const bool conditional = checker.conditional();
  std::vector<std::pair<double, ElementId>> list;
  if (conditional) list = TRY(search_layers(tx, s, checker));
  else list = TRY(flavour_.visit([&](const auto& g) { return g.knn_search(tx, s); }));
  const ElementDocsCache::View view = docs_cache_.open(tx);
  KnnResultBuilder builder(s.k);
  for (const auto& [d, e] : list) {
    if (!builder.check_add(d)) continue;
    std::optional<rev::Ids64> docs;
    if (!docs_cache_.find(view, e, docs)) {
      auto v = TRY(flavour_.visit([&](const auto& g) { return g.elements().get_vector(tx, e); }));
      if (!v) continue;
      docs = TRY(vector_docs_.get_docs(tx, v->vector()));
      docs_cache_.put(view, e, docs);
    }
    if (!docs) continue;
    if (conditional) {
      // Only approved documents count towards k (the verdicts are cached).
      rev::Ids64 kept = ids64::empty();
      for (DocId doc : ids64::ids(*docs)) {
        rev::Ids64 one = ids64::empty();
        ids64::insert(one, doc);
        if (TRY(checker.check_docs(tx, docs_, one))) ids64::insert(kept, doc);
      }
      if (ids64::len(kept) == 0) continue;
      *docs = std::move(kept);
    }
    checker.expire_ids(builder.add(d, *docs));
  }
  return std::move(builder).build();
}

// ------------------------------------------------------------ build scope

Result<HnswIndex::BuildScope> HnswIndex::begin_build(std::shared_ptr<HnswIndex> index, kvs::Transaction& tx) {
  WriteLock w = TRY(index->lock_for_write());
  // A scope within a scope of this task is the outer one's.
  if (index->building_) return BuildScope(nullptr, std::move(w));
  TRY(index->refresh(tx));
  index->watch(tx);
  index->flavour_.visit([](auto& g) { g.set_deferred(true); });
  index->building_ = true;
  return BuildScope(std::move(index), std::move(w));
}

Result<void> HnswIndex::BuildScope::finish(kvs::Transaction& tx) {
  if (!index_) {
    lock_.reset();
    return {};
  }
  auto r = index_->flavour_.visit([&](auto& g) { return g.flush(tx); });
  if (!r) return r;
  index_->holding_ = false;
  index_->holder_.reset();
  index_->building_ = false;
  index_.reset();
  lock_.reset();
  return {};
}

HnswIndex::BuildScope::~BuildScope() {
  if (!index_) return;
  index_->flavour_.visit([](auto& g) {
    g.set_deferred(false);
    g.mark_all_dirty();
  });
  index_->holding_ = false;
  index_->holder_.reset();
  index_->building_ = false;
}

}  // namespace engine::idx::hnsw
