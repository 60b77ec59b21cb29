#pragma once
// The shared object of one HNSW index definition: its graph, its document
// mappings, its dimension and element type. One object serves every
// transaction of the datastore, behind a read-write lock of its own: the
// document operations hold it for writing, a search for reading.
//
// The shared graph shows committed states only. A transaction that changes
// the index, or whose snapshot the shared graph has moved past, reads and
// changes it through a view of its own (HnswGraph's views): its commit
// writes the view's layers and state, and once the store's commit has
// succeeded the view becomes the shared graph's next state. A cancel, a
// refused commit or a rollback drops the view, or what it changed since the
// point, and nothing else. view_of and shares hold the rule of which graph a
// transaction reads, for the layers and the vector cache alike.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>
#include <span>
#include <string>
#include <utility>

#include "engine/idx/hnsw/checker.h"
#include "engine/idx/hnsw/docs.h"
#include "engine/idx/hnsw/flavor.h"
#include "engine/idx/hnsw/knn.h"
#include "engine/idx/hnsw/lock.h"
#include "engine/sql/statement/index.h"

namespace engine::ctx {
class Context;
struct Options;
struct IndexStores;
}  // namespace engine::ctx
namespace engine::sql {
class Value;
struct DefineIndexStatement;
}  // namespace engine::sql

namespace engine::idx::hnsw {

class HnswIndex : public std::enable_shared_from_this<HnswIndex> {
 public:
  // The registry's object for the definition in the options' namespace and
  // database, made on first use (reading only the allocator state). Fails
  // with NsEmpty or DbEmpty before looking; a failed making registers
  // nothing.
  static Result<std::shared_ptr<HnswIndex>> get_or_create(ctx::IndexStores& stores, const ctx::Context& ctx,
                                                          const ctx::Options& opt,
                                                          const sql::DefineIndexStatement& ix,
                                                          const sql::HnswParams& p);
  // A new object over the stored allocator state; its graph is read at its
  // first refresh.
  static Result<std::shared_ptr<HnswIndex>> make(kvs::Transaction& tx, std::shared_ptr<const key::IndexNames> names,
                                                 std::string table, const sql::HnswParams& p);

  // Held for writing by one task; that task may take it again (a build
  // holds it across its records). Released when it goes out of scope.
  class WriteLock {
   public:
    WriteLock(WriteLock&& o) noexcept : index_(std::exchange(o.index_, nullptr)) {}
    WriteLock& operator=(WriteLock&&) = delete;
    ~WriteLock();

   private:
    friend class HnswIndex;
    explicit WriteLock(HnswIndex* i) : index_(i) {}
    HnswIndex* index_;
  };
  class ReadLock {
   public:
    ReadLock(ReadLock&& o) noexcept : index_(std::exchange(o.index_, nullptr)) {}
    ReadLock& operator=(ReadLock&&) = delete;
    ~ReadLock();

   private:
    friend class HnswIndex;
    explicit ReadLock(HnswIndex* i) : index_(i) {}
    HnswIndex* index_;
  };

  // For the document operations. Fails at once, naming the index, when this
  // task holds the index for a search: the write would wait on that search,
  // that is on itself.
  Result<WriteLock> lock_for_write();
  // For a search in `tx`: held for reading once the graph is the one `tx`
  // sees (its "!hs" state, no layer changed since), refreshed under the
  // write lock first when it is not.
  Result<ReadLock> lock_for_search(kvs::Transaction& tx);

  // Under the write lock, in a change (else it makes one of its own). Gives
  // the record its document id and adds each vector of `content` (NONE and
  // NULL skipped); a value that is no vector of the index's dimension fails.
  Result<void> index_document(kvs::Transaction& tx, const sql::Id& id, std::span<const sql::Value> content);
  // As index_document: releases the record's id and takes it off each
  // vector; nothing for a record without an id.
  Result<void> remove_document(kvs::Transaction& tx, const sql::Id& id, std::span<const sql::Value> content);

  // Under the read lock. At most k documents nearest the query, nearest
  // first; with a conditional checker only elements holding an approved
  // document are found. k = 0 answers empty at once.
  Result<KnnResult> knn_search(kvs::Transaction& tx, const HnswSearch& search, DocumentChecker& checker);
  // The conditional layer-0 search: (distance, element) pairs, at most k.
  Result<std::vector<std::pair<double, ElementId>>> search_layers(kvs::Transaction& tx, const HnswSearch& search,
                                                                  DocumentChecker& checker);
  // Searches read every element's documents from the store from now on.
  void forgo_docs_cache() { docs_cache_.forgo(); }

  // Many records in one transaction (an index built over existing records):
  // the write lock is held throughout, and the records change the
  // transaction's view as any change does; finish writes it.
  class BuildScope {
   public:
    BuildScope(BuildScope&& o) noexcept : index_(std::move(o.index_)), lock_(std::move(o.lock_)) {}
    BuildScope& operator=(BuildScope&&) = delete;
    ~BuildScope();
    Result<void> finish(kvs::Transaction& tx);

   private:
    friend class HnswIndex;
    BuildScope(std::shared_ptr<HnswIndex> i, WriteLock l) : index_(std::move(i)), lock_(std::move(l)) {}
    std::shared_ptr<HnswIndex> index_;
    std::optional<WriteLock> lock_;
  };
  static Result<BuildScope> begin_build(std::shared_ptr<HnswIndex> index, kvs::Transaction& tx);

  // One record's change in `tx`, made by `f` under the write lock, in the
  // transaction's view: each layer it changes and the graph state are
  // written once, when the transaction commits. A failed change leaves the
  // transaction unable to commit, unless a rollback to a save point before
  // it takes it back.
  Result<void> change(kvs::Transaction& tx, const std::function<Result<void>()>& f);

  std::uint64_t dimension() const { return dimension_; }
  sql::VectorType vector_type() const { return vector_type_; }
  const key::IndexNames& names() const { return *names_; }
  // The shared graph: the committed state it is at.
  HnswFlavor& flavour() { return flavour_; }
  const HnswFlavor& flavour() const { return flavour_; }
  HnswDocs& docs() { return docs_; }
  const HnswDocs& docs() const { return docs_; }
  const HnswVectorDocs& vector_docs() const { return vector_docs_; }

  // `position`: the snapshot position of the transaction the documents
  // were read in (ElementDocsCache).
  HnswIndex(std::shared_ptr<const key::IndexNames> names, HnswFlavor flavour, HnswDocs docs,
            const sql::HnswParams& p, std::optional<std::uint64_t> position = std::nullopt);

 private:
  Result<vector::Vector> vector_of(const sql::Value& v) const;
  // The vectors of a record's values, NONE and NULL left out.
  Result<std::vector<vector::Vector>> vectors_of(std::span<const sql::Value> content) const;
  // Whether this task's change or build is under way.
  bool in_change() const;

  // A transaction's own view of the graph, in its list of held writes under
  // the state key.
  class View;
  // Under a lock: the view `tx` reads the graph through, or null.
  std::shared_ptr<View> view_of(kvs::Transaction& tx) const;
  // Under a lock, for a transaction without a view: whether the shared
  // graph is the one its snapshot holds.
  Result<bool> shares(kvs::Transaction& tx) const;
  // Under the write lock: makes the graph `tx` reads the one its snapshot
  // holds: the shared graph, read again when the store has moved past it,
  // or a view of its own when the shared graph has moved past `tx`.
  Result<void> prepare_read(kvs::Transaction& tx);
  // Under the write lock: the view `tx` changes the graph through, made on
  // its first change.
  Result<std::shared_ptr<View>> view_for(kvs::Transaction& tx);
  // Whether the shared graph may be read again for `tx`: its snapshot is no
  // older than the shared state.
  bool may_refresh(kvs::Transaction& tx) const;
  // Under the write lock: the shared graph read whole from `tx`.
  Result<void> refresh_shared(kvs::Transaction& tx);
  // Under a lock: the graph `tx` reads.
  const HnswFlavor& graph_for(kvs::Transaction& tx) const;
  // The view's transaction committed at `position`.
  void committed(View& view, std::optional<std::uint64_t> position);
  // The graph is about to change in `tx`: its end is watched once.
  void watch(kvs::Transaction& tx);

  std::shared_ptr<const key::IndexNames> names_;
  sql::HnswParams params_;
  HnswFlavor flavour_;
  HnswDocs docs_;
  HnswVectorDocs vector_docs_;
  ElementDocsCache docs_cache_;
  std::uint64_t dimension_;
  sql::VectorType vector_type_;
  IndexLock lock_;
  Result<key::Key> state_key_;
  // Under the write lock: the shared graph has been read; a commit it could
  // not take has left it behind the store; the snapshot position from which
  // on its state is the store's (until a later commit); how often it has
  // changed.
  bool loaded_ = false;
  bool stale_ = false;
  std::optional<std::uint64_t> since_;
  std::uint64_t generation_ = 0;
  // Set only by the task that holds the write lock: the graph its change
  // writes to.
  HnswFlavor* writing_ = nullptr;
  std::mutex watched_mu_;
  std::vector<const kvs::Transaction*> watched_;
};

// A document checker with nothing to check: every document passes.
class PlainChecker final : public DocumentChecker {
 public:
  bool conditional() const override { return false; }
  Result<bool> check_docs(kvs::Transaction&, const HnswDocs&, const rev::Ids64&) override { return true; }
  void expire_ids(const rev::Ids64&) override {}
};

}  // namespace engine::idx::hnsw
