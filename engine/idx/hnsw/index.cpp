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
                     const sql::HnswParams& p, std::shared_ptr<ElementDocsCache> docs_cache)
    : names_(names),
      params_(p),
      flavour_(std::move(flavour)),
      docs_(std::move(docs)),
      vector_docs_(std::move(names)),
      docs_cache_(std::move(docs_cache)),
      dimension_(p.dimension),
      vector_type_(p.vector_type),
      state_key_(key::index::hs(*names_)) {}

// Over the shared graph as it was when made (`generation`), or over a base
// of its own read at the transaction's snapshot. Its flush writes the
// changed layers and the state; it stays in the list, so that the
// transaction's later changes, its rollbacks and its commit find it.
class HnswIndex::View final : public kvs::Transaction::Deferred, public std::enable_shared_from_this<View> {
 public:
  View(std::shared_ptr<HnswIndex> index, std::unique_ptr<HnswFlavor> own_base,
       std::optional<std::uint64_t> generation, std::optional<std::uint64_t> at)
      : index(std::move(index)),
        own_base(std::move(own_base)),
        generation(generation),
        graph(Overlay{}, this->own_base ? *this->own_base : this->index->flavour_, at) {}

  Result<void> flush(kvs::Transaction& tx) override {
    WriteLock w = TRY(lock_for_write());
    // Out of the list while it flushes; back in whatever the flush gives.
    tx.defer(*index->state_key_, shared_from_this());
    if (const auto& f = failed.get()) return fail(*f);
    const bool changed = graph.visit([](const auto& g) { return g.any_dirty(); });
    auto r = graph.visit([&](auto& g) { return g.flush(tx); });
    if (!r) return r;
    wrote = wrote || changed;
    return {};
  }
  void point(base::PointOp op) override {
    auto w = lock_for_write();
    if (!w) {
      failed.assign(w.error());
      return;
    }
    graph.visit([op](auto& g) { g.point(op); });
    failed.point(op);
  }
  std::size_t depth() const override {
    return graph.visit([](const auto& g) { return g.depth(); });
  }
  // Refused to a task that reads the view for a search.
  Result<WriteLock> lock_for_write() {
    if (!lock.lock()) return fail(index->refused("cannot be changed by the condition of a nearest-neighbour search on it"));
    return WriteLock(&lock);
  }

  // Kept while the transaction holds the view, also when the registry has
  // let go of the index meanwhile.
  const std::shared_ptr<HnswIndex> index;
  const std::unique_ptr<HnswFlavor> own_base;
  // The shared graph's generation it is over; none over its own base.
  const std::optional<std::uint64_t> generation;
  HnswFlavor graph;
  // A change that failed: the transaction cannot commit unless a rollback
  // takes it back.
  base::SavePointedValue<std::optional<Error>> failed;
  // A flush has written changes: the commit gives the shared graph a new
  // state.
  bool wrote = false;
  // Held by the transaction's changes and searches of the view, so that its
  // tasks take turns; `changing` while one of them makes a change or a build.
  IndexLock lock;
  bool changing = false;
};

HnswIndex::Reads HnswIndex::reads(const ctx::Options& opt) {
  return opt.fast_paths.on(ctx::FastPath::HnswShared) ? Reads::Shared : Reads::Store;
}

std::shared_ptr<HnswIndex> HnswIndex::held_by(kvs::Transaction& tx, const key::IndexNames& names) {
  if (!tx.holds_deferred()) return nullptr;
  auto k = key::index::hs(names);
  if (!k) return nullptr;
  auto v = std::dynamic_pointer_cast<View>(tx.find_deferred(*k));
  return v ? v->index : nullptr;
}

void HnswIndex::let_go(kvs::Transaction& tx, const key::IndexNames& names) {
  if (!tx.holds_deferred()) return;
  auto k = key::index::hs(names);
  if (k && std::dynamic_pointer_cast<View>(tx.find_deferred(*k))) (void)tx.take_deferred(*k);
}

Error HnswIndex::refused(const char* why) const {
  return err::Internal("The HNSW index `" + sql::escape::ident_text(names_->ix) + "` " + why);
}

std::shared_ptr<HnswIndex::View> HnswIndex::view_of(kvs::Transaction& tx) const {
  if (!state_key_) return nullptr;
  auto v = std::dynamic_pointer_cast<View>(tx.find_deferred(*state_key_));
  return v && v->index.get() == this ? v : nullptr;
}

HnswIndex::View* HnswIndex::changing(kvs::Transaction& tx) const {
  std::shared_ptr<View> v = view_of(tx);
  // The transaction holds the view while its change runs.
  return v && v->changing && v->lock.writing(IndexLock::current()) ? v.get() : nullptr;
}

Result<std::optional<base::uuid::Uuid>> HnswIndex::build_of(kvs::Transaction& tx) const {
  auto t = tx.get_tb(names_->ns, names_->db, names_->tb);
  if (t) return std::optional<base::uuid::Uuid>((*t)->cache_indexes_ts);
  if (t.error().is(err::Kind::TbNotFound)) return std::optional<base::uuid::Uuid>{};
  return fail(std::move(t.error()));
}

// The one rule for "the shared graph is the stored state `tx` sees", which
// every reader, every view made over it and every commit taken into it
// (committed) keeps: the graph has been read, and
// - the snapshot is no older than the position the graph holds from (a
//   later load or commit moved it past an older snapshot, which reads a
//   graph of its own);
// - no commit the graph could not take lies at or before the snapshot;
// - the snapshot holds the build of the index the graph was read or
//   committed under: two builds of the same records in the same order store
//   the same state whenever their levels agree, so the state alone cannot
//   tell a graph read before a REBUILD (or a REMOVE and DEFINE) committed
//   from the one it stored;
// - its stored "!hs" state is the graph's: within one build every commit
//   that changes the graph raises a layer's version.
Result<bool> HnswIndex::shares(kvs::Transaction& tx) const {
  if (!loaded_) return false;
  const std::optional<std::uint64_t> at = tx.snapshot_position();
  if (at && since_ && *at < *since_) return false;
  if (const std::uint64_t b = behind_.load(std::memory_order_acquire); b != kNever && (!at || *at >= b)) return false;
  if (TRY(build_of(tx)) != build_) return false;
  auto v = TRY(tx.get(*state_key_));
  rev::HnswState stored;
  if (v) stored = TRY(rev::from_stored_value<rev::HnswState>(*v));
  return flavour_.visit([&](const auto& g) { return g.state() == stored; });
}

bool HnswIndex::may_refresh(kvs::Transaction& tx) const {
  if (!loaded_) return true;
  const std::optional<std::uint64_t> at = tx.snapshot_position();
  return !at || !since_ || *at >= *since_;
}

Result<void> HnswIndex::refresh_shared(kvs::Transaction& tx) {
  // Read whole: a layer's version alone cannot tell a state of this build
  // from one of another build of the same names.
  ++generation_;
  loaded_ = false;
  const std::optional<std::uint64_t> at = tx.snapshot_position();
  const std::optional<base::uuid::Uuid> build = TRY(build_of(tx));
  flavour_.visit([&](auto& g) {
    g.mark_all_dirty();
    g.elements_mut().clear_cache(at);
  });
  TRY(flavour_.refresh_state(tx));
  loaded_ = true;
  since_ = at;
  build_ = build;
  // Read at or past the commit it could not take, it holds that commit.
  std::uint64_t b = behind_.load(std::memory_order_acquire);
  if (b != kNever && at && *at >= b) behind_.compare_exchange_strong(b, kNever, std::memory_order_acq_rel);
  return {};
}

Result<bool> HnswIndex::align(kvs::Transaction& tx) {
  if (TRY(shares(tx))) return true;
  if (!may_refresh(tx)) return false;
  // Read from `tx`, the shared graph is the one `tx` sees.
  TRY(refresh_shared(tx));
  return true;
}

Result<std::shared_ptr<HnswIndex::View>> HnswIndex::view_for(kvs::Transaction& tx, Reads reads) {
  if (!state_key_) return fail(state_key_.error());
  if (auto v = view_of(tx)) return v;
  // Another object's view of these names holds the transaction's changes,
  // which go nowhere else (get_or_create asks the view first; a removal
  // lets it go).
  const auto another = [&] {
    return fail(err::unreachable("The HNSW index `" + sql::escape::ident_text(names_->ix) +
                                 "` is changed in this transaction through another object"));
  };
  const std::optional<std::uint64_t> at = tx.snapshot_position();
  // Registered under the index's lock, once: another task of the
  // transaction may be making one too.
  const auto hold = [&](std::shared_ptr<View> v) -> Result<std::shared_ptr<View>> {
    if (auto mine = view_of(tx)) return mine;
    if (tx.find_deferred(*state_key_)) return another();
    tx.defer(*state_key_, v);
    std::weak_ptr<View> weak = v;
    kvs::Transaction* key = &tx;
    // Run by the transaction itself as it ends, so `key` is alive. A view
    // the transaction no longer holds (a rollback past its making) is gone.
    tx.on_completion([weak, key](bool ok) {
      if (!ok) return;
      if (auto held = weak.lock()) held->index->committed(*held, key->commit_position());
    });
    return v;
  };
  if (reads == Reads::Shared) {
    WriteLock w = TRY(lock_for_write());
    if (auto mine = view_of(tx)) return mine;
    if (tx.find_deferred(*state_key_)) return another();
    if (TRY(align(tx))) return hold(std::make_shared<View>(shared_from_this(), nullptr, generation_, at));
  }
  // The shared graph is past this snapshot, or not to be read: the graph as
  // it holds it, read without holding up the index's other transactions.
  auto own_base = std::make_unique<HnswFlavor>(names_, params_);
  TRY(own_base->refresh_state(tx));
  auto v = std::make_shared<View>(shared_from_this(), std::move(own_base), std::nullopt, at);
  WriteLock w = TRY(lock_for_write());
  return hold(std::move(v));
}

void HnswIndex::committed(View& view, std::optional<std::uint64_t> position) {
  if (!view.wrote) return;
  auto w = lock_for_write();
  // Taken only into the very graph the view was made over, which was the
  // stored state of the view's snapshot (shares) and has not moved since:
  // the commit made the view's state the store's. (A transaction that also
  // renewed the table's index marker leaves a build the next reader does
  // not find its own, and it reads the graph again.)
  if (w && loaded_ && position && view.generation == generation_ &&
      behind_.load(std::memory_order_acquire) == kNever) {
    flavour_.absorb(std::move(view.graph), position);
    ++generation_;
    since_ = position;
    return;
  }
  // Not taken: from this commit on the shared graph is not the store's,
  // unless it was read at or past it.
  if (w && position && since_ && *since_ >= *position) return;
  const std::uint64_t p = position.value_or(0);
  std::uint64_t b = behind_.load(std::memory_order_acquire);
  while (p < b && !behind_.compare_exchange_weak(b, p, std::memory_order_acq_rel)) {
  }
}

const HnswFlavor& HnswIndex::graph_for(kvs::Transaction& tx) const {
  if (auto v = view_of(tx)) return v->graph;
  return flavour_;
}

Result<void> HnswIndex::change(kvs::Transaction& tx, Reads reads, const std::function<Result<void>()>& f) {
  std::shared_ptr<View> v = TRY(view_for(tx, reads));
  WriteLock w = TRY(v->lock_for_write());
  // Within a build or a change of this task, the outer one's view takes it.
  if (v->changing) {
    auto r = f();
    v->graph.visit([](auto& g) { g.note(); });
    return r;
  }
  if (const auto& failed = v->failed.get()) return fail(*failed);
  docs_cache_->watch(tx);
  const kvs::Transaction::Stamp before = tx.stamp();
  v->changing = true;
  auto r = f();
  v->changing = false;
  v->graph.visit([](auto& g) { g.note(); });
  // A change that failed before it wrote anything leaves nothing behind.
  if (!r && tx.stamp() != before) v->failed.assign(r.error());
  return r;
}

Result<std::shared_ptr<HnswIndex>> HnswIndex::make(kvs::Transaction& tx, std::shared_ptr<const key::IndexNames> names,
                                                   std::string table, const sql::HnswParams& p,
                                                   std::shared_ptr<ElementDocsCache> docs_cache) {
  HnswFlavor flavour(names, p);
  HnswDocs docs = TRY(HnswDocs::make(tx, std::move(table), names));
  if (!docs_cache) docs_cache = std::make_shared<ElementDocsCache>(tx.snapshot_position());
  return std::make_shared<HnswIndex>(std::move(names), std::move(flavour), std::move(docs), p, std::move(docs_cache));
}

Result<std::shared_ptr<HnswIndex>> HnswIndex::get_or_create(ctx::IndexStores& stores, const ctx::Context& ctx,
                                                            const ctx::Options& opt,
                                                            const sql::DefineIndexStatement& ix,
                                                            const sql::HnswParams& p) {
  TRY(opt.selection());
  auto tx = TRY(ctx.tx());
  auto names = std::make_shared<const key::IndexNames>(key::IndexNames{*opt.ns, *opt.db, ix.what, ix.name});
  if (std::shared_ptr<HnswIndex> held = held_by(*tx, *names)) {
    // The definition the transaction sees is the one it changed the index
    // under: no other is seen without a removal, which lets the view go.
    if (held->params_ != p)
      return fail(err::unreachable("The HNSW index `" + sql::escape::ident_text(names->ix) +
                                   "` is changed in this transaction under other settings"));
    return held;
  }
  const key::Key k = TRY(key::index::vm(*names, std::nullopt));
  return trees::index_registries(stores).hnsw.get_or_create(
      std::string(k.begin(), k.end()), p, *tx,
      [&](std::shared_ptr<ElementDocsCache> docs_cache) { return make(*tx, names, ix.what, p, std::move(docs_cache)); });
}

// ------------------------------------------------------------ locks

HnswIndex::WriteLock::~WriteLock() {
  if (lock_ != nullptr) lock_->unlock();
}

HnswIndex::ReadLock::~ReadLock() {
  if (lock_ != nullptr) lock_->unlock_shared();
}

Result<HnswIndex::WriteLock> HnswIndex::lock_for_write() {
  if (!lock_.lock()) return fail(refused("cannot be changed by the condition of a nearest-neighbour search on it"));
  return WriteLock(&lock_);
}

Result<HnswIndex::ReadLock> HnswIndex::lock_for_search(kvs::Transaction& tx, Reads reads) {
  const auto through = [](std::shared_ptr<View> v) {
    v->lock.lock_shared();
    IndexLock* l = &v->lock;
    return ReadLock(l, std::move(v));
  };
  if (auto v = view_of(tx)) return through(std::move(v));
  if (reads == Reads::Store) return through(TRY(view_for(tx, reads)));
  lock_.lock_shared();
  ReadLock held(&lock_, nullptr);
  if (TRY(shares(tx))) return held;
  {
    ReadLock drop = std::move(held);
  }
  std::shared_ptr<View> v;
  {
    if (!lock_.lock()) return fail(refused("is read by a search of this task and out of date"));
    WriteLock w(&lock_);
    v = view_of(tx);
    if (!v && TRY(align(tx))) {
      lock_.downgrade();
      w.lock_ = nullptr;
      return ReadLock(&lock_, nullptr);
    }
  }
  // Made by another of its tasks meanwhile, or older than the shared graph:
  // the transaction's own graph.
  if (!v) v = TRY(view_for(tx, reads));
  return through(std::move(v));
}

// ------------------------------------------------------------ documents

Result<vector::Vector> HnswIndex::vector_of(const sql::Value& v) const {
  return vector::Vector::of_index(vector_type_, dimension_, v);
}

Result<std::vector<vector::Vector>> HnswIndex::vectors_of(std::span<const sql::Value> content) const {
  std::vector<vector::Vector> out;
  for (const sql::Value& v : content)
    if (!v.is_nullish()) out.push_back(TRY(vector_of(v)));
  return out;
}

// Every value is a vector of the index before anything is written.
Result<void> HnswIndex::index_document(kvs::Transaction& tx, const sql::Id& id, std::span<const sql::Value> content) {
  View* v = changing(tx);
  if (v == nullptr) return change(tx, Reads::Shared, [&] { return index_document(tx, id, content); });
  std::vector<vector::Vector> vectors = TRY(vectors_of(content));
  HnswDocs::Allocator a = TRY(docs_.allocator(tx));
  const DocId doc = TRY(docs_.resolve(tx, a, id));
  for (vector::Vector& vec : vectors) TRY(vector_docs_.insert(tx, std::move(vec), doc, v->graph));
  return docs_.finish(tx, a);
}

Result<void> HnswIndex::remove_document(kvs::Transaction& tx, const sql::Id& id, std::span<const sql::Value> content) {
  View* v = changing(tx);
  if (v == nullptr) return change(tx, Reads::Shared, [&] { return remove_document(tx, id, content); });
  const std::vector<vector::Vector> vectors = TRY(vectors_of(content));
  HnswDocs::Allocator a = TRY(docs_.allocator(tx));
  const auto doc = TRY(docs_.remove(tx, a, id));
  if (!doc) return {};
  for (const vector::Vector& vec : vectors) TRY(vector_docs_.remove(tx, vec, *doc, v->graph));
  return docs_.finish(tx, a);
}

// ------------------------------------------------------------ search

Result<std::vector<std::pair<double, ElementId>>> HnswIndex::search_layers(kvs::Transaction& tx,
                                                                           const HnswSearch& search,
                                                                           DocumentChecker& checker) {
  return graph_for(tx).visit(
      [&](const auto& g) { return g.knn_search_checked(tx, search, docs_, vector_docs_, checker); });
}

Result<KnnResult> HnswIndex::knn_search(kvs::Transaction& tx, const HnswSearch& search, DocumentChecker& checker) {
  if (search.k == 0) return KnnResult{};
  // Layer 0 with fewer than k candidates could not give k neighbours.
  HnswSearch s{search.query, search.k, std::max(search.ef, search.k)};
  const bool conditional = checker.conditional();
  const std::shared_ptr<View> view = view_of(tx);
  const HnswFlavor& graph = view ? view->graph : flavour_;
  std::vector<std::pair<double, ElementId>> list;
  if (conditional) list = TRY(search_layers(tx, s, checker));
  else list = TRY(graph.visit([&](const auto& g) { return g.knn_search(tx, s); }));
  // Only for the shared graph, which `shares` holds for this snapshot.
  const ElementDocsCache::View docs_view = view ? ElementDocsCache::View{} : docs_cache_->open(tx);
  KnnResultBuilder builder(s.k);
  for (const auto& [d, e] : list) {
    if (!builder.check_add(d)) continue;
    std::optional<rev::Ids64> docs;
    if (!docs_cache_->find(docs_view, e, docs)) {
      auto v = TRY(graph.visit([&](const auto& g) { return g.elements().get_vector(tx, e); }));
      if (!v) continue;
      docs = TRY(vector_docs_.get_docs(tx, v->vector()));
      docs_cache_->put(docs_view, e, docs);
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

Result<HnswIndex::BuildScope> HnswIndex::begin_build(std::shared_ptr<HnswIndex> index, kvs::Transaction& tx,
                                                     Reads reads) {
  std::shared_ptr<View> v = TRY(index->view_for(tx, reads));
  WriteLock w = TRY(v->lock_for_write());
  // A scope within a scope or a change of this task is the outer one's.
  if (v->changing) return BuildScope(nullptr, nullptr, std::move(w));
  if (const auto& failed = v->failed.get()) return fail(*failed);
  index->docs_cache_->watch(tx);
  v->changing = true;
  return BuildScope(std::move(index), std::move(v), std::move(w));
}

Result<void> HnswIndex::BuildScope::finish(kvs::Transaction&) {
  if (view_) {
    view_->changing = false;
    view_->graph.visit([](auto& g) { g.note(); });
  }
  view_.reset();
  index_.reset();
  lock_.reset();
  return {};
}

HnswIndex::BuildScope::~BuildScope() {
  if (view_) view_->changing = false;
}

}  // namespace engine::idx::hnsw
