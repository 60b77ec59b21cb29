#pragma once
// The document ids of a full-text or M-tree index: a record's key (its id in
// the stored form) to a compact 64-bit id, an id map (id_map.h) over the
// doc-ids tree and its bi entries.
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/idx/id_map.h"

namespace engine::idx {

using DocId = std::uint64_t;
// Read hands out shared cached nodes and writes nothing; Write works on
// private copies that finish writes.
using AccessMode = trees::TreeStoreMode;
using BStatistics = trees::BTreeStatistics;
using Bytes = trees::Bytes;

struct Resolved {
  enum class Kind : std::uint8_t { New, Existing };
  Kind kind = Kind::New;
  DocId id = 0;
  static Resolved New(DocId id) { return {Kind::New, id}; }
  static Resolved Existing(DocId id) { return {Kind::Existing, id}; }
  bool is_new() const { return kind == Kind::New; }
  friend bool operator==(const Resolved&, const Resolved&) = default;
};

class DocIds {
 public:
  // Reads the state record (an absent one: an empty tree of
  // `default_order`, no freed ids, counter 0) and takes the tree's store
  // at the stored generation. A stored state that does not read fails with
  // its Revision error; an order below 2 with "Minimum degree should be >=
  // 2", whatever is stored. Writes nothing.
  static Result<DocIds> make(std::shared_ptr<ctx::IndexStores> stores, kvs::Transaction& tx, AccessMode mode,
                             std::shared_ptr<const key::IndexNames> ikb, std::uint32_t default_order,
                             std::uint32_t cache_size);

  // The record's id, allocated (and its reverse entry written) when it has
  // none. Write handles only.
  Result<Resolved> resolve(kvs::Transaction& tx, std::span<const std::uint8_t> doc_key);
  // The record's id, allocating nothing. Read handles only.
  Result<std::optional<DocId>> lookup(kvs::Transaction& tx, std::span<const std::uint8_t> doc_key) const {
    return map_.lookup(tx, key_text(doc_key));
  }
  // Forgets the record and frees its id; nothing (and no write) for a
  // record the index does not hold.
  Result<std::optional<DocId>> remove(kvs::Transaction& tx, std::span<const std::uint8_t> doc_key) {
    return map_.remove_key(tx, key_text(doc_key));
  }
  // Writes the stored state record again as it stands, changing nothing:
  // for a removal that found no id, whose snapshot may predate a commit
  // that gave the record one (a background build's, for a record created
  // while it ran). The two commits then meet, and this one fails instead
  // of leaving the id to a record that is gone.
  Result<void> rewrite_state(kvs::Transaction& tx) { return map_.rewrite_state(tx); }
  // The record key (its id in the stored form) of a document id, if any.
  Result<std::optional<Bytes>> get_doc_key(kvs::Transaction& tx, DocId id) const { return map_.key_of(tx, id); }
  // The record keys of the ids from `first` up to `count` ids on, in one
  // range read, by ascending id; ids without a record are absent.
  Result<std::vector<std::pair<DocId, Bytes>>> get_doc_keys(kvs::Transaction& tx, DocId first,
                                                            std::uint64_t count) const;
  // Every record key the tree holds with its id, in key order: `f(key,
  // id)` returns false to stop; the key is valid during the call only.
  template <class F>
  Result<void> for_each_key(kvs::Transaction& tx, F&& f) const {
    return map_.tree().scan(tx, map_.store(), std::string_view(), std::nullopt,
                            [&](std::string_view key, std::uint64_t id) { return f(key, id); });
  }
  // Writes the changed nodes and then the state record; nothing when no
  // node changed.
  Result<void> finish(kvs::Transaction& tx, ctx::Workers* workers = nullptr) { return map_.finish(tx, workers); }
  // Ends one document's changes (see TreeStore::mark).
  void mark() { map_.mark(); }
  // Save points of what it holds in memory (see base/save_points.h).
  void point(base::PointOp op) { map_.point(op); }
  std::size_t kept_nodes() const { return map_.kept_nodes(); }
  Result<BStatistics> statistics(kvs::Transaction& tx) const { return map_.statistics(tx); }

  // See TreeStore::derived.
  template <class T, class Make, class Weigh>
  Result<std::shared_ptr<const T>> derived(const std::string& name, Make&& make, Weigh&& bytes) const {
    return map_.store().template derived<T>(name, std::forward<Make>(make), std::forward<Weigh>(bytes));
  }

  const rev::BState& tree_state() const { return map_.tree_state(); }
  const std::optional<base::roaring::Bitmap64>& free_ids() const { return map_.free_ids(); }
  std::uint64_t id_counter() const { return map_.id_counter(); }

 private:
  explicit DocIds(IdMap<trees::TrieKeys> map) : map_(std::move(map)) {}
  static std::string_view key_text(std::span<const std::uint8_t> b) {
    return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
  }

  IdMap<trees::TrieKeys> map_;
};

}  // namespace engine::idx
