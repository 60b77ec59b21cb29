#include "engine/idx/hnsw/elements.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <unordered_set>

#include "engine/rev/stored.h"

namespace engine::idx::hnsw {

// ------------------------------------------------------------ table by id

HnswElements::Dense::~Dense() {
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
  retired.push_back(old);
  // Every reader registered before this load has left; every later one
  // finds the slot changed already.
  if (readers.load(std::memory_order_seq_cst) != 0) return;
  for (const Cached* r : retired) delete r;
  retired.clear();
}

void HnswElements::Dense::set(ElementId id, const SharedVector* v) {
  std::lock_guard l(mu);
  std::atomic<Chunk*>& d = dir[id >> kChunkBits];
  Chunk* c = d.load(std::memory_order_acquire);
  if (c == nullptr) {
    if (v == nullptr) return;
    c = new Chunk();
    d.store(c, std::memory_order_release);
  }
  const std::size_t i = id & (kChunk - 1);
  const Cached* fresh = nullptr;
  const void* elements = nullptr;
  if (v != nullptr) {
    fresh = new Cached{*v, vector::RawElements::of(v->vector())};
    std::uint64_t want = shape_of(fresh->raw), have = 0;
    if (shape.compare_exchange_strong(have, want) || have == want) elements = fresh->raw.data;
  }
  c->elements[i].store(elements, std::memory_order_seq_cst);
  retire(c->entry[i].exchange(fresh, std::memory_order_seq_cst));
}

// ------------------------------------------------------------ changes

struct HnswElements::Changes {
  // More than one transaction, or a cancelled change, makes the cache
  // partly another's for everyone.
  static inline const char many = 0;
  // The one transaction with open changes, &many, or null; read without
  // the mutex by every search.
  std::atomic<const void*> writer{nullptr};
  // The newest commit position of a change, 0 before any.
  std::atomic<std::uint64_t> latest{0};
  std::atomic<bool> any_cancelled{false};

  std::mutex mu;
  std::unordered_map<const kvs::Transaction*, std::vector<ElementId>> open;
  std::unordered_map<ElementId, std::vector<const kvs::Transaction*>, IdHash> pending;
  std::unordered_map<ElementId, std::uint64_t, IdHash> committed;
  // Changes committed before this position are forgotten: a snapshot older
  // than it trusts no cached vector.
  std::uint64_t horizon = 0;
  std::unordered_set<ElementId, IdHash> cancelled;
  static constexpr std::size_t kCommittedBound = std::size_t{1} << 16;

  // Under mu.
  void publish() {
    const void* w = nullptr;
    if (!cancelled.empty() || open.size() > 1) w = &many;
    else if (open.size() == 1) w = open.begin()->first;
    writer.store(w, std::memory_order_release);
    any_cancelled.store(!cancelled.empty(), std::memory_order_release);
  }

  void ended(const kvs::Transaction* tx, bool was_committed, std::optional<std::uint64_t> at) {
    std::lock_guard l(mu);
    auto it = open.find(tx);
    if (it == open.end()) return;
    // A commit without a position is newer than every snapshot.
    const std::uint64_t pos = at.value_or(std::numeric_limits<std::uint64_t>::max());
    for (ElementId id : it->second) {
      if (auto p = pending.find(id); p != pending.end()) {
        std::erase(p->second, tx);
        if (p->second.empty()) pending.erase(p);
      }
      if (was_committed) {
        std::uint64_t& c = committed[id];
        c = std::max(c, pos);
      } else {
        cancelled.insert(id);
      }
    }
    const bool any = !it->second.empty();
    open.erase(it);
    if (was_committed && any)
      latest.store(std::max(latest.load(std::memory_order_relaxed), pos), std::memory_order_release);
    if (committed.size() > kCommittedBound) {
      committed.clear();
      horizon = latest.load(std::memory_order_relaxed);
    }
    publish();
  }
};

bool HnswElements::cache_holds_all(kvs::Transaction& tx) const {
  const void* w = changes_->writer.load(std::memory_order_acquire);
  if (w != nullptr && w != &tx) return false;
  const std::uint64_t latest = changes_->latest.load(std::memory_order_acquire);
  if (latest == 0) return true;
  const std::optional<std::uint64_t> t = tx.snapshot_position();
  return t && *t >= latest;
}

bool HnswElements::cache_holds(kvs::Transaction& tx, ElementId id) const {
  if (cache_holds_all(tx)) return true;
  Changes& c = *changes_;
  std::lock_guard l(c.mu);
  if (c.cancelled.contains(id)) return false;
  if (auto p = c.pending.find(id); p != c.pending.end()) return p->second.size() == 1 && p->second[0] == &tx;
  const std::optional<std::uint64_t> t = tx.snapshot_position();
  if (!t || *t < c.horizon) return false;
  auto it = c.committed.find(id);
  return it == c.committed.end() || it->second <= *t;
}

void HnswElements::changing(kvs::Transaction& tx, ElementId id) {
  bool first = false;
  {
    Changes& c = *changes_;
    std::lock_guard l(c.mu);
    auto [it, fresh] = c.open.try_emplace(&tx);
    first = fresh;
    it->second.push_back(id);
    auto& p = c.pending[id];
    if (std::find(p.begin(), p.end(), &tx) == p.end()) p.push_back(&tx);
    c.publish();
  }
  if (!first) return;
  std::weak_ptr<Changes> w = changes_;
  kvs::Transaction* key = &tx;
  // Run by the transaction itself as it ends, so `key` is alive.
  tx.on_completion([w, key](bool committed) {
    if (auto c = w.lock()) c->ended(key, committed, committed ? key->commit_position() : std::nullopt);
  });
}

void HnswElements::drop_cancelled() {
  Changes& c = *changes_;
  if (!c.any_cancelled.load(std::memory_order_acquire)) return;
  std::vector<ElementId> ids;
  {
    std::lock_guard l(c.mu);
    ids.assign(c.cancelled.begin(), c.cancelled.end());
  }
  // Still listed while they go, so that nobody caches them meanwhile.
  for (ElementId id : ids) uncache(id);
  std::lock_guard l(c.mu);
  for (ElementId id : ids) c.cancelled.erase(id);
  c.publish();
}

// ------------------------------------------------------------ measurer

HnswElements::Measurer::Measurer(kvs::Transaction& tx, const HnswElements& e, const SharedVector& q)
    : e_(e),
      q_(q),
      measure_(e.distance_, q.vector()),
      raw_q_(vector::RawElements::of(q.vector())),
      shaped_(Dense::shape_of(raw_q_) == e.dense_->shape.load(std::memory_order_acquire)),
      all_(e.cache_holds_all(tx)) {
  e_.dense_->readers.fetch_add(1, std::memory_order_seq_cst);
}

HnswElements::Measurer::~Measurer() { e_.dense_->readers.fetch_sub(1, std::memory_order_release); }

Result<void> HnswElements::Measurer::distances(kvs::Transaction& tx, const ElementId* ids, std::size_t n,
                                               std::optional<double>* out) const {
  if (!all_) {
    for (std::size_t i = 0; i < n; ++i) out[i] = TRY(e_.get_distance(tx, q_, ids[i]));
    return {};
  }
  const Dense& d = *e_.dense_;
  vector::RawElements raw[kBlock];
  std::size_t at[kBlock];
  double got[kBlock];
  while (n > 0) {
    const std::size_t b = std::min(n, kBlock);
    std::size_t k = 0;
    for (std::size_t i = 0; i < b; ++i) {
      const ElementId id = ids[i];
      if (id < kDenseIds) {
        // Of the table's shape, which the query has: its elements alone.
        if (const void* p = shaped_ ? d.elements(id) : nullptr) {
          raw[k] = raw_q_;
          raw[k].data = p;
          at[k++] = i;
          continue;
        }
        if (const Cached* c = d.find(id)) {
          raw[k] = c->raw;
          at[k++] = i;
          continue;
        }
      }
      out[i] = TRY(e_.get_distance(tx, q_, id));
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
  if (!shaped_ || !all_) return;
  const std::size_t bytes = std::min<std::size_t>(raw_q_.len * raw_q_.width, 1024);
  for (std::size_t i = 0; i < std::min(n, kBlock); ++i) {
    if (ids[i] >= kDenseIds) continue;
    const char* p = static_cast<const char*>(e_.dense_->elements(ids[i]));
    if (p == nullptr) continue;
    for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(p + at);
  }
}

// ------------------------------------------------------------ store

HnswElements::HnswElements(std::shared_ptr<const key::IndexNames> names, sql::Distance distance)
    : names_(std::move(names)),
      distance_(std::move(distance)),
      changes_(std::make_shared<Changes>()),
      shards_(std::make_unique<Shard[]>(kShards)),
      dense_(std::make_unique<Dense>()) {}

void HnswElements::cache(ElementId id, const SharedVector& v) const {
  if (id < kDenseIds) {
    dense_->set(id, &v);
    return;
  }
  Shard& s = shard(id);
  std::unique_lock lock(s.mu);
  s.map.insert_or_assign(id, v);
}

std::optional<SharedVector> HnswElements::cached(ElementId id) const {
  if (id < kDenseIds) {
    Reading r(*dense_);
    if (const Cached* c = dense_->find(id)) return c->v;
    return std::nullopt;
  }
  Shard& s = shard(id);
  std::shared_lock lock(s.mu);
  if (auto it = s.map.find(id); it != s.map.end()) return it->second;
  return std::nullopt;
}

void HnswElements::clear_cache() {
  drop_cancelled();
  {
    Dense& d = *dense_;
    std::lock_guard l(d.mu);
    for (auto& dir : d.dir) {
      Chunk* c = dir.load(std::memory_order_acquire);
      if (c == nullptr) continue;
      for (std::size_t i = 0; i < kChunk; ++i) {
        c->elements[i].store(nullptr, std::memory_order_seq_cst);
        d.retire(c->entry[i].exchange(nullptr, std::memory_order_seq_cst));
      }
    }
  }
  for (std::size_t i = 0; i < kShards; ++i) {
    std::unique_lock lock(shards_[i].mu);
    shards_[i].map.clear();
  }
}

Result<SharedVector> HnswElements::insert(kvs::Transaction& tx, ElementId id, vector::Vector v,
                                          const rev::SerializedVector& stored) {
  drop_cancelled();
  // A new id names nothing in any snapshot; an id taken again does.
  if (id < next_id_) changing(tx, id);
  auto bytes = rev::to_stored_value(stored);
  if (!bytes) return fail(std::move(bytes.error()));
  if (auto w = tx.set(key::index::he(*names_, id), std::move(*bytes)); !w) return fail(std::move(w.error()));
  SharedVector shared = std::move(v).hash();
  cache(id, shared);
  return shared;
}

Result<std::optional<SharedVector>> HnswElements::get_vector(kvs::Transaction& tx, ElementId id) const {
  const bool held = cache_holds(tx, id);
  if (held)
    if (auto c = cached(id)) return c;
  return read(tx, id, held);
}

Result<std::optional<SharedVector>> HnswElements::read(kvs::Transaction& tx, ElementId id, bool held) const {
  auto val = tx.get(key::index::he(*names_, id));
  if (!val) return fail(std::move(val.error()));
  if (!*val) return std::optional<SharedVector>{};
  auto stored = rev::from_stored_value<rev::SerializedVector>(**val);
  if (!stored) return fail(std::move(stored.error()));
  SharedVector shared = vector::Vector::from_stored(*stored).hash();
  if (held) cache(id, shared);
  return std::optional<SharedVector>(std::move(shared));
}

Result<std::optional<double>> HnswElements::get_distance(kvs::Transaction& tx, const SharedVector& q,
                                                         ElementId id) const {
  const bool held = cache_holds(tx, id);
  if (held && id < kDenseIds) {
    Reading r(*dense_);
    if (const Cached* c = dense_->find(id))
      return std::optional<double>(vector::calculate(distance_, c->v.vector(), q.vector()));
  } else if (held) {
    Shard& s = shard(id);
    std::shared_lock lock(s.mu);
    if (auto it = s.map.find(id); it != s.map.end())
      return std::optional<double>(vector::calculate(distance_, it->second.vector(), q.vector()));
  }
  auto v = read(tx, id, held);
  if (!v) return fail(std::move(v.error()));
  if (!*v) return std::optional<double>{};
  return std::optional<double>(vector::calculate(distance_, (*v)->vector(), q.vector()));
}

Result<void> HnswElements::remove(kvs::Transaction& tx, ElementId id) {
  drop_cancelled();
  changing(tx, id);
  uncache(id);
  return tx.del(key::index::he(*names_, id));
}

void HnswElements::uncache(ElementId id) {
  if (id < kDenseIds) {
    dense_->set(id, nullptr);
    return;
  }
  Shard& s = shard(id);
  std::unique_lock lock(s.mu);
  s.map.erase(id);
}

}  // namespace engine::idx::hnsw
