#pragma once
// The term dictionary of a full-text index: term texts to ids, an id map
// (engine/idx/id_map.h) over the terms tree and its bu entries.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/idx/docids.h"
#include "engine/idx/id_map.h"
#include "engine/idx/ft/postings.h"

namespace engine::idx::ft {

class Terms {
 public:
  // Reads the terms state record (absent: an empty tree of `default_order`,
  // no freed ids, counter 0) and takes the tree's store at the stored
  // generation. An order below 2 fails with "Minimum degree should be >=
  // 2", whatever is stored. Writes nothing.
  static Result<Terms> make(std::shared_ptr<ctx::IndexStores> stores, kvs::Transaction& tx,
                            std::shared_ptr<const key::IndexNames> ikb, std::uint32_t default_order, AccessMode mode,
                            std::uint32_t cache_size);

  // The term's id, created with its bu entry when the dictionary lacks it.
  // Write handles only.
  Result<TermId> resolve_term_id(kvs::Transaction& tx, std::string_view term) {
    return TRY(map_.resolve(tx, term)).first;
  }
  // The term's id, creating nothing. Read handles only.
  Result<std::optional<TermId>> get_term_id(kvs::Transaction& tx, std::string_view term) const {
    return map_.lookup(tx, term);
  }
  // Removes the term of that id and frees the id; nothing for an id
  // without a bu entry.
  Result<void> remove_term_id(kvs::Transaction& tx, TermId id) { return map_.remove_id(tx, id); }
  // The id a new term takes, in memory only.
  Result<TermId> get_next_term_id() { return map_.next_id(); }
  // Writes the changed nodes and then the state record; nothing when no
  // node changed.
  Result<void> finish(kvs::Transaction& tx, ctx::Workers* workers = nullptr) { return map_.finish(tx, workers); }
  // Ends one document's changes (see TreeStore::mark).
  void mark() { map_.mark(); }
  // Save points of what it holds in memory (see base/save_points.h).
  void point(base::PointOp op) { map_.point(op); }
  std::size_t kept_nodes() const { return map_.kept_nodes(); }
  Result<BStatistics> statistics(kvs::Transaction& tx) const { return map_.statistics(tx); }

  const rev::BState& tree_state() const { return map_.tree_state(); }
  const std::optional<base::roaring::Bitmap64>& free_ids() const { return map_.free_ids(); }
  std::uint64_t id_counter() const { return map_.id_counter(); }

 private:
  explicit Terms(IdMap<trees::FSTKeys> map) : map_(std::move(map)) {}

  IdMap<trees::FSTKeys> map_;
};

}  // namespace engine::idx::ft
