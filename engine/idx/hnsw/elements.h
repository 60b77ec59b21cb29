#pragma once
// The element store of one HNSW graph: each element's vector under its own
// key, a cache of the vectors written or read in this process, and the next
// element id.
//
// The cache of a base graph holds the vectors of the committed state the
// graph is at, each with the position in the order of commits from which
// the store has held it for its id (the commit that wrote it, or the
// snapshot the graph was read at). A transaction's changes go to an overlay
// over it, which keeps the vectors that transaction inserted or removed (a
// removed element's id is taken again by the next new vector, so one id
// names different vectors in different states) and reads every other id
// through its base: from the base's cache where the entry is older than the
// transaction's snapshot, else from the store. Commits absorbed meanwhile
// change only the entries they wrote; reading the graph again (clear_cache)
// starts another epoch, of which an older overlay reads nothing. Whether an
// entry serves is `reads`, asked on the one route every look-up takes
// (locate): the overlay's own vectors, the cache, what the overlay read for
// itself, the store.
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
  // An overlay over `base`, which outlives it and which it never changes,
  // for a transaction whose snapshot is at `at` (none: it reads nothing of
  // the base's cache).
  HnswElements(Overlay, const HnswElements& base, std::optional<std::uint64_t> at);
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

  // Forgets every cached vector: the graph was read again at `position`
  // (none: unknown), and the store answers until the cache fills again.
  void clear_cache(std::optional<std::uint64_t> position);

  // An overlay's save points.
  void point(::base::PointOp op) { own_.point(op); }
  // The base's cache takes what the overlay `o` over it inserted and
  // removed, committed at `position`.
  void absorb(const HnswElements& o, std::optional<std::uint64_t> position);

  ElementId next_element_id() const { return next_id_; }
  void set_next_element_id(ElementId id) { next_id_ = id; }
  const sql::Distance& distance() const { return distance_; }

  // Ids below this are cached in a table indexed by id, the others in a
  // hash map.
  static constexpr ElementId kDenseIds = ElementId{1} << 24;

 private:
  // A position no snapshot reaches: an entry whose commit is not known.
  static constexpr std::uint64_t kUnknown = UINT64_MAX;
  // A vector with its elements as a measure reads them, and the position
  // from which the store has held it for its id.
  struct Cached {
    SharedVector v;
    vector::RawElements raw;
    std::uint64_t since = 0;
  };
  // Where a look-up finds a vector: in memory, removed by the overlay, or
  // only in the store.
  enum class At : std::uint8_t { Here, Gone, Store };
  // In memory: the entry, or (a measure of the table's shape) its elements
  // alone.
  struct Found {
    At at = At::Store;
    const Cached* entry = nullptr;
    const void* elements = nullptr;
  };
  // The one route of every look-up of `id` (a measure's and with_vector's),
  // in this order: an overlay's own vectors (Gone for one it removed); the
  // cache it reads (its base's, a base's own) where `reads` holds the entry
  // for its snapshot, by the elements beside the entry when `shaped` (the
  // query has the table's shape); the vectors an overlay read for itself
  // from the store; else the store. The caller is registered as a reader of
  // that cache's table, so that no entry found is freed while it reads it.
  Found locate(ElementId id, bool shaped) const;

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
      vector::RawElements raw;
      switch (locate(id, raw)) {
        case At::Here:
          return std::optional<double>(measure_(raw));
        case At::Gone:
          return std::optional<double>{};
        case At::Store:
          break;
      }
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
    // Where the element of `id` is measured, in `raw` when in memory: the
    // store's one route of a look-up (HnswElements::locate).
    At locate(ElementId id, vector::RawElements& raw) const {
      const Found f = e_.locate(id, shaped_);
      if (f.at == At::Here) {
        if (f.entry != nullptr) {
          raw = f.entry->raw;
        } else {
          raw = raw_q_;
          raw.data = f.elements;
        }
      }
      return f.at;
    }

    const HnswElements& e_;
    // The element store whose table is read: `e_` or its base.
    const HnswElements& c_;
    const SharedVector& q_;
    vector::Measure measure_;
    vector::RawElements raw_q_;
    // The query has the table's shape: the table's element pointers apply.
    bool shaped_;
  };

 private:
  static constexpr std::size_t kChunkBits = 12;
  static constexpr std::size_t kChunk = std::size_t{1} << kChunkBits;
  // The elements of an entry when they have the table's shape (else null),
  // with the entry's position beside them: a search reads both from one
  // line without touching the entry.
  struct Slot {
    std::atomic<const void*> elements{nullptr};
    std::atomic<std::uint64_t> since{0};
  };
  struct Chunk {
    std::atomic<const Cached*> entry[kChunk];
    Slot slot[kChunk];
  };
  // What the cache's graph was when a read from the store began: a vector
  // read is kept only when it still is.
  struct Seen {
    std::uint64_t epoch = 0, changed_at = 0;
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
    // Moves on whenever the cache is emptied for a graph read again.
    std::atomic<std::uint64_t> epoch{0};
    // The position of the graph the cache holds: the last commit it took,
    // or the snapshot the graph was read at.
    std::atomic<std::uint64_t> changed_at{0};
    std::mutex mu;
    std::vector<const Cached*> retired;
    Dense() = default;
    Dense(const Dense&) = delete;
    Dense& operator=(const Dense&) = delete;
    ~Dense();

    static std::uint64_t shape_of(const vector::RawElements& r) {
      return (static_cast<std::uint64_t>(r.len) << 8) | (static_cast<std::uint64_t>(r.type) + 1);
    }
    Seen seen() const {
      return {epoch.load(std::memory_order_seq_cst), changed_at.load(std::memory_order_seq_cst)};
    }
    // Sequentially consistent: a retirement that finds no reader registered
    // knows that every later reader sees the slot cleared.
    const Cached* find(ElementId id) const {
      const Chunk* c = dir[id >> kChunkBits].load(std::memory_order_acquire);
      return c == nullptr ? nullptr : c->entry[id & (kChunk - 1)].load(std::memory_order_seq_cst);
    }
    // The elements of the slot and its position: a position read after
    // elements is at least theirs.
    const void* elements(ElementId id, std::uint64_t& since) const {
      const Chunk* c = dir[id >> kChunkBits].load(std::memory_order_acquire);
      if (c == nullptr) return nullptr;
      const Slot& s = c->slot[id & (kChunk - 1)];
      const void* p = s.elements.load(std::memory_order_seq_cst);
      since = s.since.load(std::memory_order_seq_cst);
      return p;
    }
    // Under mu: the entry is v's from `since`, or none when v is null.
    void set(ElementId id, const SharedVector* v, std::uint64_t since);
    // Under mu: frees `old` now when no reader is registered, else with the
    // next retirement that finds none, or with the table.
    void retire(const Cached* old);
  };

  // The cache of the ids past the table. Entries change under the table's
  // mu as well, and leave as the table's do (Dense::retire), so that a
  // reader keeps what it found after the shard's lock. No shard lock is
  // held across a store access.
  struct Shard {
    mutable std::shared_mutex mu;
    std::unordered_map<ElementId, const Cached*> map;
    Shard() = default;
    Shard(const Shard&) = delete;
    Shard& operator=(const Shard&) = delete;
    ~Shard() {
      for (const auto& [id, c] : map) delete c;
    }
    const Cached* find(ElementId id) const {
      std::shared_lock l(mu);
      auto it = map.find(id);
      return it == map.end() ? nullptr : it->second;
    }
  };
  static constexpr std::size_t kShards = 16;
  Shard& shard(ElementId id) const { return shards_[IdHash{0}(id) % kShards]; }
  // The vector of `id` from `since` (none: it has none); cache_held under
  // the table's mu.
  void cache(ElementId id, const SharedVector* v, std::uint64_t since) const;
  void cache_held(ElementId id, const SharedVector* v, std::uint64_t since) const;
  // A vector read from the store as `seen` began, kept only when the cache
  // still holds that graph.
  void keep(ElementId id, const SharedVector& v, const Seen& seen) const;
  // Registers a reader of the table while it lives.
  struct Reading {
    explicit Reading(Dense& d) : d_(d) { d_.readers.fetch_add(1, std::memory_order_seq_cst); }
    ~Reading() { d_.readers.fetch_sub(1, std::memory_order_release); }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
    Dense& d_;
  };

  // The stored vector, kept in the cache when `seen` is given.
  Result<std::optional<SharedVector>> read(kvs::Transaction& tx, ElementId id, const std::optional<Seen>& seen) const;
  // Whether this store reads a cache entry from `since`: a base reads all of
  // its own; an overlay those of its base's epoch that its snapshot holds.
  bool reads(std::uint64_t since) const {
    return over_ == nullptr ||
           (at_ && since <= *at_ && over_->dense_->epoch.load(std::memory_order_seq_cst) == base_epoch_);
  }
  // Whether a vector this store reads from the store may be kept in the
  // cache it reads: an overlay's only while its base has taken no commit
  // since the overlay's snapshot, so that the vector is the base's too.
  bool may_keep(const Seen& s) const {
    return over_ == nullptr || (at_ && s.epoch == base_epoch_ && s.changed_at <= *at_);
  }
  // An overlay's vectors of its base's ids that it read from the store,
  // where no base entry held its snapshot's (a commit since changed them):
  // the store gives it the same ones for as long as it lives, so it keeps
  // them for itself. Its searches may fill it side by side.
  struct ReadBefore {
    std::mutex mu;
    std::unordered_map<ElementId, Cached, IdHash> map;
  };
  const Cached* read_before(ElementId id) const {
    if (read_before_ == nullptr) return nullptr;
    std::lock_guard l(read_before_->mu);
    auto it = read_before_->map.find(id);
    return it == read_before_->map.end() ? nullptr : &it->second;
  }
  // Its elements kept beside it, as the base's cache keeps them: a search
  // measures an overlay's own vectors as fast as the base's.
  void set_own(ElementId id, std::optional<SharedVector> v) {
    std::optional<Cached> entry;
    if (v) entry.emplace(Cached{*v, vector::RawElements::of(v->vector())});
    own_.assign(id, std::move(entry));
  }

  using Own = OwnEntries<Cached, std::unordered_map<ElementId, std::optional<Cached>, IdHash>>;

  std::shared_ptr<const key::IndexNames> names_;
  sql::Distance distance_;
  std::unique_ptr<Shard[]> shards_;
  std::unique_ptr<Dense> dense_;
  ElementId next_id_ = 0;
  // An overlay's base, the base's epoch and the snapshot the overlay reads
  // it at, and the overlay's own vectors (none: removed).
  const HnswElements* over_ = nullptr;
  std::uint64_t base_epoch_ = 0;
  std::optional<std::uint64_t> at_;
  Own own_;
  std::unique_ptr<ReadBefore> read_before_;
};

inline HnswElements::Found HnswElements::locate(ElementId id, bool shaped) const {
  if (over_ != nullptr && !own_.empty())
    if (const std::optional<Cached>* mine = own_.find(id)) return *mine ? Found{At::Here, &**mine} : Found{At::Gone};
  const HnswElements& c = over_ != nullptr ? *over_ : *this;
  if (id < kDenseIds) {
    const Dense& d = *c.dense_;
    std::uint64_t since = 0;
    if (const void* p = shaped ? d.elements(id, since) : nullptr; p != nullptr && reads(since))
      return Found{At::Here, nullptr, p};
    if (const Cached* e = d.find(id); e != nullptr && reads(e->since)) return Found{At::Here, e};
  } else if (const Cached* e = c.shard(id).find(id); e != nullptr && reads(e->since)) {
    return Found{At::Here, e};
  }
  if (const Cached* e = read_before(id)) return Found{At::Here, e};
  return Found{};
}

template <class F>
auto HnswElements::with_vector(kvs::Transaction& tx, ElementId id, F&& f) const -> decltype(f(nullptr)) {
  const HnswElements& c = over_ != nullptr ? *over_ : *this;
  const Seen seen = c.dense_->seen();
  const Reading r(*c.dense_);
  switch (const Found found = locate(id, false); found.at) {
    case At::Here:
      return f(&found.entry->v);
    case At::Gone:
      return f(nullptr);
    case At::Store:
      break;
  }
  const bool keep = may_keep(seen);
  auto v = c.read(tx, id, keep ? std::optional<Seen>(seen) : std::nullopt);
  if (!v) return std::unexpected(std::move(v.error()));
  if (!keep && *v && read_before_ != nullptr) {
    const Cached* kept = nullptr;
    {
      // Entries stay where they are: `f` runs without the lock, and may
      // look up others.
      std::lock_guard l(read_before_->mu);
      kept = &read_before_->map.try_emplace(id, Cached{**v, vector::RawElements::of((*v)->vector())}).first->second;
    }
    return f(&kept->v);
  }
  return f(*v ? &**v : nullptr);
}

}  // namespace engine::idx::hnsw
