#pragma once
// The element store of one HNSW graph: each element's vector under its own
// key, a cache of the vectors written or read in this process, and the next
// element id.
//
// The cache of a graph holds the vectors of the one committed state the
// graph is at. A transaction's changes go to an overlay over it, which keeps
// the vectors that transaction inserted or removed (a removed element's id
// is taken again by the next new vector, so one id names different vectors
// in different states) and reads every other id through its base: from the
// base's cache while the base is at the transaction's state, else from the
// store, caching nothing.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "base/save_points.h"
#include "engine/idx/hnsw/own_index.h"
#include "engine/idx/hnsw/sets.h"
#include "engine/idx/vector/distance.h"
#include "engine/idx/vector/vector.h"
#include "engine/key/index.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/rev/index_state.h"
#include "engine/sql/operator.h"

namespace engine::idx::hnsw {

using vector::SharedVector;

// Asks for an overlay over a base (the element store, a graph, a flavour).
struct Overlay {};

class HnswElements {
 public:
  HnswElements(std::shared_ptr<const key::IndexNames> names, sql::Distance distance);
  // An overlay over `base`, which outlives it and which it never changes.
  HnswElements(Overlay, const HnswElements& base);
  HnswElements(HnswElements&&) noexcept = default;
  HnswElements& operator=(HnswElements&&) noexcept = default;

  // Writes the element's stored form, then caches its shared vector; a
  // failed write caches nothing. The id counter does not move.
  Result<SharedVector> insert(kvs::Transaction& tx, ElementId id, vector::Vector v,
                              const rev::SerializedVector& stored);
  // The cached vector, else the stored one (then cached); nothing when none
  // is stored, which is not cached either.
  Result<std::optional<SharedVector>> get_vector(kvs::Transaction& tx, ElementId id) const;
  // f(v) with the vector get_vector gives (null for none), valid for the
  // call; the one place that routes a look-up. A cached vector is lent, not
  // copied, so a search that asks for many pays no reference count for each.
  template <class F>
  auto with_vector(kvs::Transaction& tx, ElementId id, F&& f) const -> decltype(f(nullptr));
  // The distance from the element's vector to `q`; nothing without a vector.
  Result<std::optional<double>> get_distance(kvs::Transaction& tx, const SharedVector& q, ElementId id) const;
  // Out of the cache first, then out of the store.
  Result<void> remove(kvs::Transaction& tx, ElementId id);

  // Forgets every cached vector; the store answers again.
  void clear_cache();

  // An overlay's save points.
  void point(::base::PointOp op) {
    if (op == ::base::PointOp::Rollback) own_at_.roll_back(own_);
    else own_.point(op);
  }
  // The base's cache takes what the overlay `o` over it inserted and
  // removed.
  void absorb(const HnswElements& o);

  ElementId next_element_id() const { return next_id_; }
  void set_next_element_id(ElementId id) { next_id_ = id; }
  const sql::Distance& distance() const { return distance_; }

  // Ids below this are cached in a table indexed by id, the others in a
  // hash map.
  static constexpr ElementId kDenseIds = ElementId{1} << 24;

 private:
  // A vector with its elements as a measure reads them.
  struct Cached {
    SharedVector v;
    vector::RawElements raw;
  };

 public:
  // One search's measurements against one query: while it lives, no cached
  // vector is freed, so the cache is read without a lock or a reference
  // count per element. The query and the store outlive it.
  class Measurer {
   public:
    Measurer(kvs::Transaction& tx, const HnswElements& e, const SharedVector& q);
    ~Measurer();
    Measurer(const Measurer&) = delete;
    Measurer& operator=(const Measurer&) = delete;
    // get_distance(tx, q, id).
    Result<std::optional<double>> distance(kvs::Transaction& tx, ElementId id) const {
      if (own_ != nullptr)
        if (const std::optional<Cached>* mine = own(id))
          return *mine ? std::optional<double>(measure_((*mine)->raw)) : std::optional<double>{};
      if (all_ && id < kDenseIds)
        if (const Cached* c = c_.dense_->find(id)) return std::optional<double>(measure_(c->raw));
      return e_.get_distance(tx, q_, id);
    }
    // get_distance(tx, q, ids[i]) into out[i] for each i < n, every error
    // returned at once; the cached ones measured side by side.
    static constexpr std::size_t kBlock = 32;
    Result<void> distances(kvs::Transaction& tx, const ElementId* ids, std::size_t n,
                           std::optional<double>* out) const;
    // Hints that the elements of the ids (at most kBlock) are measured soon.
    void prefetch(const ElementId* ids, std::size_t n) const;

   private:
    // What an overlay holds for `id`, when it holds anything.
    const std::optional<Cached>* own(ElementId id) const {
      return own_ == nullptr ? nullptr : e_.own_entry(id);
    }
    const HnswElements& e_;
    // The element store whose table is read: `e_` or its base.
    const HnswElements& c_;
    const SharedVector& q_;
    vector::Measure measure_;
    vector::RawElements raw_q_;
    // The query has the table's shape: the table's element pointers apply.
    bool shaped_;
    // The table may be read; else every id goes through e_.
    bool all_;
    // An overlay's own vectors, when it has any.
    const void* own_;
  };

 private:
  static constexpr std::size_t kChunkBits = 12;
  static constexpr std::size_t kChunk = std::size_t{1} << kChunkBits;
  struct Chunk {
    std::atomic<const Cached*> entry[kChunk];
    // The elements of entry[i] when they have the table's shape, else null:
    // a search reads them without touching the entry.
    std::atomic<const void*> elements[kChunk];
  };
  // The cache of the ids below kDenseIds, in chunks made on first use.
  // Readers take no lock and no reference: an entry is freed only once no
  // reader is registered. Changes are made one at a time.
  struct Dense {
    std::atomic<Chunk*> dir[kDenseIds / kChunk] = {};
    // The element type and count of the first vector cached: (count << 8) |
    // (type + 1), 0 before.
    std::atomic<std::uint64_t> shape{0};
    std::atomic<std::uint64_t> readers{0};
    // Moves on whenever the cache comes to hold another state's vectors
    // (absorb, clear_cache): an overlay reads it only while it has not.
    std::atomic<std::uint64_t> generation{0};
    std::mutex mu;
    std::vector<const Cached*> retired;
    Dense() = default;
    Dense(const Dense&) = delete;
    Dense& operator=(const Dense&) = delete;
    ~Dense();

    static std::uint64_t shape_of(const vector::RawElements& r) {
      return (static_cast<std::uint64_t>(r.len) << 8) | (static_cast<std::uint64_t>(r.type) + 1);
    }
    // Sequentially consistent: a retirement that finds no reader registered
    // knows that every later reader sees the slot cleared.
    const Cached* find(ElementId id) const {
      const Chunk* c = dir[id >> kChunkBits].load(std::memory_order_acquire);
      return c == nullptr ? nullptr : c->entry[id & (kChunk - 1)].load(std::memory_order_seq_cst);
    }
    const void* elements(ElementId id) const {
      const Chunk* c = dir[id >> kChunkBits].load(std::memory_order_acquire);
      return c == nullptr ? nullptr : c->elements[id & (kChunk - 1)].load(std::memory_order_seq_cst);
    }
    // The entry is v's, or none when v is null.
    void set(ElementId id, const SharedVector* v);
    // Under mu: frees `old` now when no reader is registered, else with the
    // next retirement that finds none, or with the table.
    void retire(const Cached* old);
  };

  // No shard lock is held across a store access.
  struct Shard {
    mutable std::shared_mutex mu;
    std::unordered_map<ElementId, SharedVector> map;
  };
  static constexpr std::size_t kShards = 16;
  Shard& shard(ElementId id) const { return shards_[IdHash{0}(id) % kShards]; }
  void cache(ElementId id, const SharedVector& v) const;
  // The cached vector of an id at or above kDenseIds.
  std::optional<SharedVector> cached(ElementId id) const;
  // The cached vector of `id` goes.
  void uncache(ElementId id);
  // Registers a reader of the table while it lives.
  struct Reading {
    explicit Reading(Dense& d) : d_(d) { d_.readers.fetch_add(1, std::memory_order_seq_cst); }
    ~Reading() { d_.readers.fetch_sub(1, std::memory_order_release); }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
    Dense& d_;
  };

  // The stored vector, cached when `keep`.
  Result<std::optional<SharedVector>> read(kvs::Transaction& tx, ElementId id, bool keep) const;
  // An overlay's vector of `id` (none: removed), or null when it holds none.
  const std::optional<Cached>* own_entry(ElementId id) const {
    if (own_at_.covers(id)) return own_at_.at(id);
    auto it = own_.find(id);
    return it == own_.end() ? nullptr : &it->second;
  }
  // Its elements kept beside it, as the base's cache keeps them: a search
  // measures an overlay's own vectors as fast as the base's.
  void set_own(ElementId id, std::optional<SharedVector> v) {
    std::optional<Cached> entry;
    if (v) entry.emplace(Cached{*v, vector::RawElements::of(v->vector())});
    std::optional<Cached>& at = own_.assign(id, std::move(entry));
    own_at_.put(id, &at, own_.map());
  }
  // Whether an overlay may read its base's cache: the base still holds the
  // state the overlay was made over.
  bool base_cache() const {
    return over_->dense_->generation.load(std::memory_order_acquire) == base_generation_;
  }

  using Own = ::base::SavePointed<std::unordered_map<ElementId, std::optional<Cached>, IdHash>>;

  std::shared_ptr<const key::IndexNames> names_;
  sql::Distance distance_;
  std::unique_ptr<Shard[]> shards_;
  std::unique_ptr<Dense> dense_;
  ElementId next_id_ = 0;
  // An overlay's base, whether its cache may be read, and the overlay's own
  // vectors (none: removed).
  const HnswElements* over_ = nullptr;
  std::uint64_t base_generation_ = 0;
  Own own_;
  OwnIndex<Cached> own_at_;
};

template <class F>
auto HnswElements::with_vector(kvs::Transaction& tx, ElementId id, F&& f) const -> decltype(f(nullptr)) {
  const HnswElements* at = this;
  // An overlay caches nothing of its base's, and reads the base's cache only
  // while the base holds the overlay's state.
  bool keep = true;
  if (over_ != nullptr) {
    if (const std::optional<Cached>* mine = own_entry(id)) return f(*mine ? &(*mine)->v : nullptr);
    at = over_;
    keep = base_cache();
  }
  if (keep) {
    if (id < kDenseIds) {
      Reading r(*at->dense_);
      if (const Cached* c = at->dense_->find(id)) return f(&c->v);
    } else if (auto c = at->cached(id)) {
      return f(&*c);
    }
  }
  auto v = at->read(tx, id, keep);
  if (!v) return std::unexpected(std::move(v.error()));
  return f(*v ? &**v : nullptr);
}

}  // namespace engine::idx::hnsw
