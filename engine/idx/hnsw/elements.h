#pragma once
// The element store of one HNSW graph: each element's vector under its own
// key, a cache of the vectors written or read in this process (shared by
// every transaction using the index), and the next element id.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <unordered_map>

#include "engine/idx/hnsw/sets.h"
#include "engine/idx/vector/vector.h"
#include "engine/key/index.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/rev/index_state.h"
#include "engine/sql/operator.h"

namespace engine::idx::hnsw {

using vector::SharedVector;

class HnswElements {
 public:
  HnswElements(std::shared_ptr<const key::IndexNames> names, sql::Distance distance);

  // Writes the element's stored form, then caches its shared vector; a
  // failed write caches nothing. The id counter does not move.
  Result<SharedVector> insert(kvs::Transaction& tx, ElementId id, vector::Vector v,
                              const rev::SerializedVector& stored);
  // The cached vector, else the stored one (then cached); nothing when none
  // is stored, which is not cached either.
  Result<std::optional<SharedVector>> get_vector(kvs::Transaction& tx, ElementId id) const;
  // The distance from the element's vector to `q`; nothing without a vector.
  Result<std::optional<double>> get_distance(kvs::Transaction& tx, const SharedVector& q, ElementId id) const;
  // Out of the cache first, then out of the store.
  Result<void> remove(kvs::Transaction& tx, ElementId id);

  // Forgets every cached vector; the store answers again.
  void clear_cache();

  ElementId next_element_id() const { return next_id_; }
  void set_next_element_id(ElementId id) { next_id_ = id; }
  const sql::Distance& distance() const { return distance_; }

 private:
  // No shard lock is held across a store access.
  struct Shard {
    mutable std::shared_mutex mu;
    std::unordered_map<ElementId, SharedVector> map;
  };
  static constexpr std::size_t kShards = 16;
  Shard& shard(ElementId id) const { return shards_[IdHash{0}(id) % kShards]; }
  void cache(ElementId id, const SharedVector& v) const;

  std::shared_ptr<const key::IndexNames> names_;
  sql::Distance distance_;
  std::unique_ptr<Shard[]> shards_;
  ElementId next_id_ = 0;
};

}  // namespace engine::idx::hnsw
