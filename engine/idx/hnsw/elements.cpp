/*
 * Serves the vectors of graph elements from memory, with the store behind it, and measures
 * distances to them in blocks. Low ids sit in the chunks of Dense, the others in locked shards;
 * changes to both run under dense_->mu. A replaced vector goes to retire(), which frees it only
 * when no reader is counted, and a Measurer counts as one for its whole life. An overlay keeps its
 * changes in own_ instead, and absorb() brings them into these tables with a position. A vector
 * read from the store is kept only if the cache's epoch and position have not moved since the read
 * began.
 */
#include "engine/idx/hnsw/elements.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "engine/rev/stored.h"

namespace engine::idx::hnsw {

// ------------------------------------------------------------ table by id

HnswElements::Dense::~Dense() {
  // Relaxed loads are enough, as nothing else may use the table while it is destroyed. Retired
  // vectors have left their slots, so none is deleted twice.
  for (auto& d : dir) {
    Chunk* c = d.load(std::memory_order_relaxed);
    if (c == nullptr) continue;
    for (auto& e : c->entry) delete e.load(std::memory_order_relaxed);
    delete c;
  }
  for (const Cached* r : retired) delete r;
}

void HnswElements::Dense::retire(const Cached* old) {
  if (old == nullptr) return;
  // Queued even when it could go at once, so that one call without readers frees all that piled up
  // during earlier searches. The caller holds the mutex and has already taken `old` out of its
  // place.
  retired.push_back(old);
  // Every reader registered before this load has left; every later one
  // finds the slot changed already.
  if (readers.load(std::memory_order_seq_cst) != 0) return;
  for (const Cached* r : retired) delete r;
  retired.clear();
}

void HnswElements::Dense::set(ElementId id, const SharedVector* v, std::uint64_t since) {
  // The high bits pick the chunk and the low ones the slot: if kChunkBits were 10, id 2053 would
  // be slot 5 of chunk 2. Nothing checks the range here, so the caller must keep the id below
  // kDenseIds.
  std::atomic<Chunk*>& d = dir[id >> kChunkBits];
  Chunk* c = d.load(std::memory_order_acquire);
  if (c == nullptr) {
    // Removing from a chunk that was never made changes nothing, so none is allocated for it.
    if (v == nullptr) return;
    c = new Chunk();
    // The release store publishes the chunk after its construction, so a reader that loads the
    // pointer with acquire finds it complete.
    d.store(c, std::memory_order_release);
  }
  const std::size_t i = id & (kChunk - 1);
  const Cached* fresh = nullptr;
  const void* elements = nullptr;
  if (v != nullptr) {
    fresh = new Cached{*v, vector::RawElements::of(v->vector()), since};
    std::uint64_t want = shape_of(fresh->raw), have = 0;
    // The first vector cached turns the shape from 0 into its own; later the exchange fails and
    // loads the present shape into `have`. A vector of another shape still gets its entry, but
    // null elements, so it is not measured straight from the slot.
    if (shape.compare_exchange_strong(have, want) || have == want) elements = fresh->raw.data;
  }
  // The position first: a reader that finds the new elements finds it too,
  // and one that finds the old elements with it reads neither.
  c->slot[i].since.store(since, std::memory_order_seq_cst);
  c->slot[i].elements.store(elements, std::memory_order_seq_cst);
  // Last, because the old entry owns the memory the slot pointed to: it may be freed here, once
  // the slot no longer leads to it.
  retire(c->entry[i].exchange(fresh, std::memory_order_seq_cst));
}

// ------------------------------------------------------------ measurer

HnswElements::Measurer::Measurer(kvs::Transaction&, const HnswElements& e, const SharedVector& q)
    : e_(e),
      c_(e.over_ != nullptr ? *e.over_ : e),
      q_(q),
      measure_(e.distance_, q.vector()),
      raw_q_(vector::RawElements::of(q.vector())),
      shaped_(Dense::shape_of(raw_q_) == c_.dense_->shape.load(std::memory_order_acquire)) {
  // Counted on the base when `e` is an overlay, since it is the base's entries that are read. From
  // here on retire() holds back what it replaces.
  c_.dense_->readers.fetch_add(1, std::memory_order_seq_cst);
}

// The release order puts this reader's last use of a vector before the drop in the count, and so
// before a retire() that sees zero and deletes it.
HnswElements::Measurer::~Measurer() { c_.dense_->readers.fetch_sub(1, std::memory_order_release); }

Result<void> HnswElements::Measurer::distances(kvs::Transaction& tx, const ElementId* ids, std::size_t n,
                                               std::optional<double>* out) const {
  // The vectors found in memory are packed together for one call, and `at` remembers where each
  // belongs. For ids 5, 6, 7 with 6 gone, `raw` holds 5 and 7, `at` is 0 and 2, and got[1] goes to
  // out[2].
  vector::RawElements raw[kBlock];
  std::size_t at[kBlock];
  double got[kBlock];
  while (n > 0) {
    const std::size_t b = std::min(n, kBlock);
    std::size_t k = 0;
    for (std::size_t i = 0; i < b; ++i) {
      switch (locate(ids[i], raw[k])) {
        case At::Here:
          at[k++] = i;
          break;
        case At::Gone:
          out[i] = std::nullopt;
          break;
        case At::Store:
          // Read and measured singly, as no elements in memory can join the block. A failed read
          // ends the call with `out` partly filled.
          out[i] = TRY(e_.get_distance(tx, q_, ids[i]));
          break;
      }
    }
    measure_.many(raw, k, got);
    for (std::size_t i = 0; i < k; ++i) out[at[i]] = got[i];
    ids += b;
    out += b;
    n -= b;
  }
  return {};
}

void HnswElements::Measurer::prefetch(const ElementId* ids, std::size_t n) const {
  if (!shaped_) return;
  // The length is the query's, which fits the elements only while shapes agree, hence the test
  // above. 100 elements of 4 bytes give 400 bytes and 7 steps of 64; 768 of them are cut from 3072
  // to 1024 bytes, 16 steps.
  const std::size_t bytes = std::min<std::size_t>(raw_q_.len * raw_q_.width, 1024);
  for (std::size_t i = 0; i < std::min(n, kBlock); ++i) {
    // An overlay's own vector is the one measured, not the base's it hides.
    vector::RawElements raw;
    if (locate(ids[i], raw) != At::Here) continue;
    const char* p = static_cast<const char*>(raw.data);
    for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(p + at);
  }
}

// ------------------------------------------------------------ store

HnswElements::HnswElements(std::shared_ptr<const key::IndexNames> names, sql::Distance distance)
    : names_(std::move(names)),
      distance_(std::move(distance)),
      shards_(std::make_unique<Shard[]>(kShards)),
      dense_(std::make_unique<Dense>()) {}

// An overlay caches nothing of its own: no table and no shards.
HnswElements::HnswElements(Overlay, const HnswElements& base, std::optional<std::uint64_t> at)
    : names_(base.names_),
      distance_(base.distance_),
      next_id_(base.next_id_),
      over_(&base),
      base_epoch_(base.dense_->epoch.load(std::memory_order_seq_cst)),
      at_(at),
      read_before_(std::make_unique<ReadBefore>()) {}

void HnswElements::absorb(const HnswElements& o, std::optional<std::uint64_t> position) {
  const std::uint64_t since = position.value_or(kUnknown);
  {
    // Before any entry changes: a vector read meanwhile is not kept.
    std::lock_guard l(dense_->mu);
    dense_->changed_at.store(since, std::memory_order_seq_cst);
  }
  // cache() takes the mutex for each entry, so the block above has to release it first. An empty
  // own entry is a removal and is passed as null.
  for (const auto& [id, v] : o.own_) cache(id, v ? &v->v : nullptr, since);
}

void HnswElements::cache(ElementId id, const SharedVector* v, std::uint64_t since) const {
  std::lock_guard l(dense_->mu);
  cache_held(id, v, since);
}

// The caller holds dense_->mu, which also guards the retired list used for both kinds of id. A
// null `v` removes the entry.
void HnswElements::cache_held(ElementId id, const SharedVector* v, std::uint64_t since) const {
  if (id < kDenseIds) {
    dense_->set(id, v, since);
    return;
  }
  Shard& s = shard(id);
  const Cached* old = nullptr;
  {
    std::unique_lock lock(s.mu);
    if (v != nullptr) {
      // A new id gets a null pointer here, so `old` comes out null and retire() ignores it.
      const Cached*& at = s.map[id];
      old = std::exchange(at, new Cached{*v, vector::RawElements::of(v->vector()), since});
    } else if (auto it = s.map.find(id); it != s.map.end()) {
      old = it->second;
      s.map.erase(it);
    }
  }
  dense_->retire(old);
}

// A commit taken since moved the position, under the same lock, before it
// changed any entry: either this finds it moved, or the commit's own change
// of the entry comes after this one.
void HnswElements::keep(ElementId id, const SharedVector& v, const Seen& seen) const {
  std::lock_guard l(dense_->mu);
  const Seen now = dense_->seen();
  // The epoch is compared as well because a clearing may leave the position as it was, for
  // instance when both are kUnknown.
  if (now.epoch == seen.epoch && now.changed_at == seen.changed_at) cache_held(id, &v, seen.changed_at);
}

// Not for an overlay, which has no table or shards. Chunks are emptied but stay allocated, as a
// reader may still be looking into one.
void HnswElements::clear_cache(std::optional<std::uint64_t> position) {
  Dense& d = *dense_;
  std::lock_guard l(d.mu);
  d.epoch.fetch_add(1, std::memory_order_seq_cst);
  d.changed_at.store(position.value_or(kUnknown), std::memory_order_seq_cst);
  for (auto& dir : d.dir) {
    Chunk* c = dir.load(std::memory_order_acquire);
    if (c == nullptr) continue;
    for (std::size_t i = 0; i < kChunk; ++i) {
      // Hidden from readers before the entry is retired, since the pointer leads into the memory
      // that entry owns.
      c->slot[i].elements.store(nullptr, std::memory_order_seq_cst);
      d.retire(c->entry[i].exchange(nullptr, std::memory_order_seq_cst));
    }
  }
  for (std::size_t i = 0; i < kShards; ++i) {
    // Held until the map is cleared, because retire() may free entries the map still points to.
    std::unique_lock lock(shards_[i].mu);
    for (const auto& [id, c] : shards_[i].map) d.retire(c);
    shards_[i].map.clear();
  }
}

// `v` is what memory serves and `stored` what a later read decodes, so the caller must pass the
// same vector in both. The store is written first: a failed write leaves memory unchanged.
Result<SharedVector> HnswElements::insert(kvs::Transaction& tx, ElementId id, vector::Vector v,
                                          const rev::SerializedVector& stored) {
  auto bytes = rev::to_stored_value(stored);
  if (!bytes) return fail(std::move(bytes.error()));
  if (auto w = tx.set(key::index::he(*names_, id), std::move(*bytes)); !w) return fail(std::move(w.error()));
  SharedVector shared = std::move(v).hash();
  if (over_ != nullptr) set_own(id, std::optional<SharedVector>(shared));
  else cache(id, &shared, dense_->changed_at.load(std::memory_order_seq_cst));
  return shared;
}

Result<std::optional<SharedVector>> HnswElements::get_vector(kvs::Transaction& tx, ElementId id) const {
  return with_vector(tx, id, [](const SharedVector* v) -> Result<std::optional<SharedVector>> {
    return v == nullptr ? std::optional<SharedVector>{} : std::optional<SharedVector>(*v);
  });
}

// The caller must take `seen` before this read, so that keep() can notice a commit that came in
// between; without it the vector is returned but not kept. An element missing from the store gives
// nothing, and its absence is not cached.
Result<std::optional<SharedVector>> HnswElements::read(kvs::Transaction& tx, ElementId id,
                                                       const std::optional<Seen>& seen) const {
  auto val = tx.get(key::index::he(*names_, id));
  if (!val) return fail(std::move(val.error()));
  if (!*val) return std::optional<SharedVector>{};
  auto stored = rev::from_stored_value<rev::SerializedVector>(**val);
  if (!stored) return fail(std::move(stored.error()));
  SharedVector shared = vector::Vector::from_stored(*stored).hash();
  if (seen) keep(id, shared, *seen);
  return std::optional<SharedVector>(std::move(shared));
}

Result<std::optional<double>> HnswElements::get_distance(kvs::Transaction& tx, const SharedVector& q,
                                                         ElementId id) const {
  // Measured inside the callback, so the vector is not copied out first. An element without one
  // gives no distance, which differs from a distance of 0.
  return with_vector(tx, id, [&](const SharedVector* v) -> Result<std::optional<double>> {
    if (v == nullptr) return std::optional<double>{};
    return std::optional<double>(vector::calculate(distance_, v->vector(), q.vector()));
  });
}

Result<void> HnswElements::remove(kvs::Transaction& tx, ElementId id) {
  // The empty own entry records the removal in the overlay alone; the base keeps its vector until
  // absorb() passes the removal on.
  if (over_ != nullptr) set_own(id, std::nullopt);
  else cache(id, nullptr, dense_->changed_at.load(std::memory_order_seq_cst));
  return tx.del(key::index::he(*names_, id));
}

}  // namespace engine::idx::hnsw
