#pragma once
// The shared object of one HNSW index definition: its graph, its document
// mappings, its dimension and element type. One object serves every
// transaction of the datastore whose definition of the index has its
// settings (HnswRegistry).
//
// The shared graph shows committed states only. A transaction that changes
// the index, or whose snapshot the shared graph has moved past, reads and
// changes it through a view of its own (HnswGraph's views): its commit
// writes the view's layers and state, and once the store's commit has
// succeeded the view becomes the shared graph's next state. A cancel, a
// refused commit or a rollback drops the view, or what it changed since the
// point, and nothing else. A transaction's changes of the index all reach
// the object its view is on (get_or_create asks the view first), whatever
// other transactions ask of the registry meanwhile.
//
// What is kept between transactions: for each part, what it is current
// for, who decides that and where, and what a transaction reads where it
// is not.
//
//   the object (HnswRegistry)
//     current for:  the definitions of its names with its settings
//     decided by:   get_or_create: the object the transaction's view is on,
//                   else the registry's for the settings; the registry
//                   holds the current definition's, and knows the others
//                   while they are used
//     otherwise:    a new object, read at the transaction's snapshot on
//                   its first use
//   the shared graph (layers, state, next element id)
//     current for:  a snapshot at or past `since_`, holding the build
//                   `build_`, before any commit the graph could not take
//                   (`behind_`), whose stored state is the graph's
//     decided by:   `shares`, under the index's lock: `align` asks it for
//                   every search and every view made over the graph, and
//                   `committed` keeps it for each commit it takes in
//     otherwise:    a graph of the transaction's own, read from the store
//                   at its snapshot (a view over its own base)
//   the vector cache (HnswElements' table and shards)
//     current for:  each vector from the position its entry holds (the
//                   commit that wrote it, the read of the graph), within the
//                   epoch of that read
//     decided by:   HnswElements::reads, on the one route of every look-up
//                   (HnswElements::locate): a view reads the entries of the
//                   epoch and snapshot it was made at, a reader of the
//                   shared graph (`shares` having held) reads them all
//     otherwise:    the store, kept by the view for itself
//   the documents cache (ElementDocsCache, one for the names)
//     current for:  a read-only snapshot at or past the last commit that
//                   changed the index's keys, while no transaction that may
//                   change them is open
//     decided by:   ElementDocsCache::open, asked only by a search of the
//                   shared graph (knn_search)
//     otherwise:    the "!hv" entries of the store
//   the level generator: nothing stored; it only draws levels
//
// The document allocator (HnswDocs) keeps nothing: each change reads it.
// With ctx::FastPath::HnswShared off (Reads::Store), no transaction reads
// any of these parts but the object: each reads the graph and the vectors
// from the store through a graph of its own, and the documents from the
// store, so that a plain run compares the parts with the store.
//
// Two kinds of lock. The index's own lock is held for writing only while
// the shared graph moves (read again, or a commit taken into it) and while
// a view is made over it, and for reading by a search of the shared graph.
// A view has a lock of its own, held for writing by its transaction's
// changes and for reading by its searches: a view reads of the shared graph
// only what no later commit changes (HnswLayer's copies, the cache by
// position), so that one transaction's changes never wait on another's.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/uuid/uuid.h"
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
  class View;

 public:
  // Whether a transaction reads the parts kept between transactions where
  // they are current for it (the table above), or the store alone.
  enum class Reads : bool { Store, Shared };
  static Reads reads(const ctx::Options& opt);

  // The object the definition in the options' namespace and database is
  // changed and read through in the context's transaction: the one its
  // view is on, else the registry's, made on first use (reading only the
  // allocator state). Fails with NsEmpty or DbEmpty before looking; a
  // failed making registers nothing.
  static Result<std::shared_ptr<HnswIndex>> get_or_create(ctx::IndexStores& stores, const ctx::Context& ctx,
                                                          const ctx::Options& opt,
                                                          const sql::DefineIndexStatement& ix,
                                                          const sql::HnswParams& p);
  // A new object over the stored allocator state; its graph is read at its
  // first refresh. `docs_cache`: its names' (none: one of its own).
  static Result<std::shared_ptr<HnswIndex>> make(kvs::Transaction& tx, std::shared_ptr<const key::IndexNames> names,
                                                 std::string table, const sql::HnswParams& p,
                                                 std::shared_ptr<ElementDocsCache> docs_cache = nullptr);
  // The object `tx`'s view of the names is on, or null.
  static std::shared_ptr<HnswIndex> held_by(kvs::Transaction& tx, const key::IndexNames& names);
  // The index of the names is removed in `tx`, whose held writes were
  // flushed: its view goes with it, and a later definition in `tx` starts
  // a view of its own.
  static void let_go(kvs::Transaction& tx, const key::IndexNames& names);

  // A hold for writing, by one task; that task may take it again (a build
  // holds its view's across its records). Released when it goes out of
  // scope.
  class WriteLock {
   public:
    WriteLock(WriteLock&& o) noexcept : lock_(std::exchange(o.lock_, nullptr)) {}
    WriteLock& operator=(WriteLock&&) = delete;
    ~WriteLock();

   private:
    friend class HnswIndex;
    explicit WriteLock(IndexLock* l) : lock_(l) {}
    IndexLock* lock_;
  };
  // A search's hold of the graph it reads: the shared graph's, or its
  // transaction's view's, which it keeps alive.
  class ReadLock {
   public:
    ReadLock(ReadLock&& o) noexcept : lock_(std::exchange(o.lock_, nullptr)), view_(std::move(o.view_)) {}
    ReadLock& operator=(ReadLock&&) = delete;
    ~ReadLock();

   private:
    friend class HnswIndex;
    ReadLock(IndexLock* l, std::shared_ptr<View> v) : lock_(l), view_(std::move(v)) {}
    IndexLock* lock_;
    std::shared_ptr<View> view_;
  };

  // The index's own lock for writing: no commit is taken into the shared
  // graph and no view made over it while it is held. Fails at once, naming
  // the index, when this task holds the index for a search: the write
  // would wait on that search, that is on itself.
  Result<WriteLock> lock_for_write();
  // For a search in `tx`: held for reading once the graph `tx` reads is the
  // one it sees (the shared graph, when the rule of shares holds; else its
  // view, made when it has none), the shared graph brought in line first
  // when it may be. With Reads::Store, always its view, over a graph of its
  // own.
  Result<ReadLock> lock_for_search(kvs::Transaction& tx, Reads reads);

  // In a change of `tx` (else it makes one of its own). Gives the record
  // its document id and adds each vector of `content` (NONE and NULL
  // skipped); a value that is no vector of the index's dimension fails.
  Result<void> index_document(kvs::Transaction& tx, const sql::Id& id, std::span<const sql::Value> content);
  // As index_document: releases the record's id and takes it off each
  // vector; nothing for a record without an id.
  Result<void> remove_document(kvs::Transaction& tx, const sql::Id& id, std::span<const sql::Value> content);

  // Under the read lock. At most k documents nearest the query, nearest
  // first; with a conditional checker only elements holding an approved
  // document are found. k = 0 answers empty at once. The documents cache
  // serves a search of the shared graph only.
  Result<KnnResult> knn_search(kvs::Transaction& tx, const HnswSearch& search, DocumentChecker& checker);
  // The conditional layer-0 search: (distance, element) pairs, at most k.
  Result<std::vector<std::pair<double, ElementId>>> search_layers(kvs::Transaction& tx, const HnswSearch& search,
                                                                  DocumentChecker& checker);

  // Many records in one transaction (an index built over existing records):
  // the transaction's view is held for writing throughout, and the records
  // change it as any change does; finish writes it.
  class BuildScope {
   public:
    BuildScope(BuildScope&& o) noexcept
        : index_(std::move(o.index_)), view_(std::move(o.view_)), lock_(std::move(o.lock_)) {}
    BuildScope& operator=(BuildScope&&) = delete;
    ~BuildScope();
    Result<void> finish(kvs::Transaction& tx);

   private:
    friend class HnswIndex;
    BuildScope(std::shared_ptr<HnswIndex> i, std::shared_ptr<View> v, WriteLock l)
        : index_(std::move(i)), view_(std::move(v)), lock_(std::move(l)) {}
    std::shared_ptr<HnswIndex> index_;
    // Null within an outer scope or change of this task.
    std::shared_ptr<View> view_;
    std::optional<WriteLock> lock_;
  };
  static Result<BuildScope> begin_build(std::shared_ptr<HnswIndex> index, kvs::Transaction& tx, Reads reads);

  // One record's change in `tx`, made by `f` with the transaction's view
  // held for writing: each layer it changes and the graph state are written
  // once, when the transaction commits. A failed change leaves the
  // transaction unable to commit, unless a rollback to a save point before
  // it takes it back. The view is made as `reads` says.
  Result<void> change(kvs::Transaction& tx, Reads reads, const std::function<Result<void>()>& f);

  std::uint64_t dimension() const { return dimension_; }
  sql::VectorType vector_type() const { return vector_type_; }
  const key::IndexNames& names() const { return *names_; }
  // The shared graph: the committed state it is at.
  HnswFlavor& flavour() { return flavour_; }
  const HnswFlavor& flavour() const { return flavour_; }
  const HnswDocs& docs() const { return docs_; }
  const HnswVectorDocs& vector_docs() const { return vector_docs_; }

  const sql::HnswParams& params() const { return params_; }

  HnswIndex(std::shared_ptr<const key::IndexNames> names, HnswFlavor flavour, HnswDocs docs,
            const sql::HnswParams& p, std::shared_ptr<ElementDocsCache> docs_cache);

 private:
  Result<vector::Vector> vector_of(const sql::Value& v) const;
  // The vectors of a record's values, NONE and NULL left out.
  Result<std::vector<vector::Vector>> vectors_of(std::span<const sql::Value> content) const;
  // The refusal of a write by a task that reads the index.
  Error refused(const char* why) const;

  // A transaction's own view of the graph, in its list of held writes under
  // the state key.
  View* held_view(kvs::Transaction& tx) const;
  // The view `tx` reads the graph through, or null.
  std::shared_ptr<View> view_of(kvs::Transaction& tx) const;
  // The view of `tx` whose change or build this task is making, or null.
  View* changing(kvs::Transaction& tx) const;
  // Under the index's lock, for a transaction without a view: whether the
  // shared graph is the one its snapshot holds (the rule, stated there).
  Result<bool> shares(kvs::Transaction& tx) const;
  // The build of the index `tx` sees: its table's index marker, which every
  // definition and removal of an index of the table renews.
  Result<std::optional<base::uuid::Uuid>> build_of(kvs::Transaction& tx) const;
  // Under the index's write lock: whether `tx` may read the shared graph,
  // read again from `tx` first when the store has moved past it; false when
  // the shared graph has moved past `tx`.
  Result<bool> align(kvs::Transaction& tx);
  // Whether the shared graph may be read again for `tx`: its snapshot is no
  // older than the shared state.
  bool may_refresh(kvs::Transaction& tx) const;
  // Under the index's write lock: the shared graph read whole from `tx`.
  Result<void> refresh_shared(kvs::Transaction& tx);
  // The view `tx` changes the graph through, made on its first change: over
  // the shared graph when `tx` may read it, else (and always with
  // Reads::Store) over a graph of its own read at its snapshot.
  Result<std::shared_ptr<View>> view_for(kvs::Transaction& tx, Reads reads);
  // Under a lock: the graph `tx` reads.
  const HnswFlavor& graph_for(kvs::Transaction& tx) const;
  // The view's transaction committed at `position`.
  void committed(View& view, std::optional<std::uint64_t> position);

  std::shared_ptr<const key::IndexNames> names_;
  sql::HnswParams params_;
  HnswFlavor flavour_;
  HnswDocs docs_;
  HnswVectorDocs vector_docs_;
  std::shared_ptr<ElementDocsCache> docs_cache_;
  std::uint64_t dimension_;
  sql::VectorType vector_type_;
  IndexLock lock_;
  Result<key::Key> state_key_;
  // Under the index's lock: the shared graph has been read; the snapshot
  // position from which on its state is the store's (until a later
  // commit); the build it was read or committed under; how often it has
  // changed.
  bool loaded_ = false;
  std::optional<std::uint64_t> since_;
  std::optional<base::uuid::Uuid> build_;
  std::uint64_t generation_ = 0;
  // The position of a commit the shared graph could not take: from there
  // on it is not the store's, and the next transaction that sees it reads
  // the graph again whole. kNever when there is none.
  static constexpr std::uint64_t kNever = UINT64_MAX;
  std::atomic<std::uint64_t> behind_{kNever};
};

// A document checker with nothing to check: every document passes.
class PlainChecker final : public DocumentChecker {
 public:
  bool conditional() const override { return false; }
  Result<bool> check_docs(kvs::Transaction&, const HnswDocs&, const rev::Ids64&) override { return true; }
  void expire_ids(const rev::Ids64&) override {}
};

}  // namespace engine::idx::hnsw
