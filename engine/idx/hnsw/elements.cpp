#include "engine/idx/hnsw/elements.h"

#include <algorithm>
#include <mutex>

#include "engine/rev/stored.h"

namespace engine::idx::hnsw {

HnswElements::Dense::~Dense() {
  for (auto& c : dir) {
    Slot* chunk = c.load(std::memory_order_relaxed);
    if (chunk == nullptr) continue;
    for (std::size_t i = 0; i < kChunk; ++i) delete chunk[i].load(std::memory_order_relaxed);
    delete[] chunk;
  }
  for (const Cached* r : retired) delete r;
}

HnswElements::Slot& HnswElements::Dense::slot(ElementId id) {
  std::atomic<Slot*>& d = dir[id >> kChunkBits];
  Slot* chunk = d.load(std::memory_order_acquire);
  if (chunk == nullptr) {
    Slot* fresh = new Slot[kChunk]();
    if (d.compare_exchange_strong(chunk, fresh, std::memory_order_acq_rel, std::memory_order_acquire)) chunk = fresh;
    else delete[] fresh;
  }
  return chunk[id & (kChunk - 1)];
}

void HnswElements::Dense::retire(const Cached* old) {
  if (old == nullptr) return;
  std::lock_guard l(retired_mu);
  retired.push_back(old);
  // Every reader registered before this load has left; every later one
  // found the slot already changed.
  if (readers.load(std::memory_order_seq_cst) != 0) return;
  for (const Cached* r : retired) delete r;
  retired.clear();
}

void HnswElements::Dense::put(ElementId id, const SharedVector& v) {
  const Cached* fresh = new Cached{v, vector::RawElements::of(v.vector())};
  retire(slot(id).exchange(fresh, std::memory_order_seq_cst));
}

HnswElements::HnswElements(std::shared_ptr<const key::IndexNames> names, sql::Distance distance)
    : names_(std::move(names)),
      distance_(std::move(distance)),
      shards_(std::make_unique<Shard[]>(kShards)),
      dense_(std::make_unique<Dense>()) {}

HnswElements::Measurer::Measurer(const HnswElements& e, const SharedVector& q)
    : e_(e), q_(q), measure_(e.distance_, q.vector()) {
  e_.dense_->readers.fetch_add(1, std::memory_order_seq_cst);
}

HnswElements::Measurer::~Measurer() { e_.dense_->readers.fetch_sub(1, std::memory_order_release); }

Result<void> HnswElements::Measurer::distances(kvs::Transaction& tx, const ElementId* ids, std::size_t n,
                                               std::optional<double>* out) const {
  const vector::RawElements* raw[kBlock];
  std::size_t at[kBlock];
  double d[kBlock];
  while (n > 0) {
    const std::size_t b = std::min(n, kBlock);
    std::size_t k = 0;
    for (std::size_t i = 0; i < b; ++i) {
      const Cached* c = ids[i] < kDenseIds ? e_.dense_find(ids[i]) : nullptr;
      if (c == nullptr) {
        out[i] = TRY(e_.get_distance(tx, q_, ids[i]));
        continue;
      }
      raw[k] = &c->raw;
      at[k++] = i;
    }
    measure_.many(raw, k, d);
    for (std::size_t i = 0; i < k; ++i) out[at[i]] = d[i];
    ids += b;
    out += b;
    n -= b;
  }
  return {};
}

void HnswElements::cache(ElementId id, const SharedVector& v) const {
  if (id < kDenseIds) {
    dense_->put(id, v);
    return;
  }
  Shard& s = shard(id);
  std::unique_lock lock(s.mu);
  s.map.insert_or_assign(id, v);
}

std::optional<SharedVector> HnswElements::cached(ElementId id) const {
  if (id < kDenseIds) {
    Dense& d = *dense_;
    d.readers.fetch_add(1, std::memory_order_seq_cst);
    std::optional<SharedVector> out;
    if (const Cached* c = d.find(id)) out = c->v;
    d.readers.fetch_sub(1, std::memory_order_release);
    return out;
  }
  Shard& s = shard(id);
  std::shared_lock lock(s.mu);
  if (auto it = s.map.find(id); it != s.map.end()) return it->second;
  return std::nullopt;
}

void HnswElements::clear_cache() {
  for (auto& c : dense_->dir) {
    Slot* chunk = c.load(std::memory_order_acquire);
    if (chunk == nullptr) continue;
    for (std::size_t i = 0; i < kChunk; ++i) dense_->retire(chunk[i].exchange(nullptr, std::memory_order_seq_cst));
  }
  for (std::size_t i = 0; i < kShards; ++i) {
    std::unique_lock lock(shards_[i].mu);
    shards_[i].map.clear();
  }
}

Result<SharedVector> HnswElements::insert(kvs::Transaction& tx, ElementId id, vector::Vector v,
                                          const rev::SerializedVector& stored) {
  auto bytes = rev::to_stored_value(stored);
  if (!bytes) return fail(std::move(bytes.error()));
  if (auto w = tx.set(key::index::he(*names_, id), std::move(*bytes)); !w) return fail(std::move(w.error()));
  SharedVector shared = std::move(v).hash();
  cache(id, shared);
  return shared;
}

Result<std::optional<SharedVector>> HnswElements::get_vector(kvs::Transaction& tx, ElementId id) const {
  if (auto c = cached(id)) return c;
  auto val = tx.get(key::index::he(*names_, id));
  if (!val) return fail(std::move(val.error()));
  if (!*val) return std::optional<SharedVector>{};
  auto stored = rev::from_stored_value<rev::SerializedVector>(**val);
  if (!stored) return fail(std::move(stored.error()));
  SharedVector shared = vector::Vector::from_stored(*stored).hash();
  cache(id, shared);
  return std::optional<SharedVector>(std::move(shared));
}

Result<std::optional<double>> HnswElements::get_distance(kvs::Transaction& tx, const SharedVector& q,
                                                         ElementId id) const {
  if (id < kDenseIds) {
    Dense& d = *dense_;
    d.readers.fetch_add(1, std::memory_order_seq_cst);
    std::optional<double> out;
    if (const Cached* c = d.find(id)) out = vector::calculate(distance_, c->v.vector(), q.vector());
    d.readers.fetch_sub(1, std::memory_order_release);
    if (out) return out;
  } else {
    Shard& s = shard(id);
    std::shared_lock lock(s.mu);
    if (auto it = s.map.find(id); it != s.map.end())
      return std::optional<double>(vector::calculate(distance_, it->second.vector(), q.vector()));
  }
  auto v = get_vector(tx, id);
  if (!v) return fail(std::move(v.error()));
  if (!*v) return std::optional<double>{};
  return std::optional<double>(vector::calculate(distance_, (*v)->vector(), q.vector()));
}

Result<void> HnswElements::remove(kvs::Transaction& tx, ElementId id) {
  if (id < kDenseIds) {
    dense_->retire(dense_->slot(id).exchange(nullptr, std::memory_order_seq_cst));
  } else {
    Shard& s = shard(id);
    std::unique_lock lock(s.mu);
    s.map.erase(id);
  }
  return tx.del(key::index::he(*names_, id));
}

}  // namespace engine::idx::hnsw
