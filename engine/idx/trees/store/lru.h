#pragma once
// A bounded cache from node ids to shared values, split into shards by node
// id. Each shard keeps a slot vector from head to tail: a hit moves an entry
// one slot towards the head, a new entry enters one slot before the tail,
// eviction takes the entry nearest the tail. The bound is global: once the
// shards together hold `capacity` keys, every insert of a new id evicts one
// entry of its own shard.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace engine::idx::trees {

// Online processors as the system reports them; a report below 2, an error
// included, counts as 1.
unsigned online_processors();

template <class V>
class ConcurrentLru {
 public:
  // min(capacity, 4P/3) shards for P online processors; capacity >= 1.
  static ConcurrentLru with_capacity(std::size_t capacity) { return with_capacity(capacity, online_processors()); }
  static ConcurrentLru with_capacity(std::size_t capacity, unsigned processors) {
    const std::size_t p = processors < 2 ? 1 : processors;
    capacity = std::max<std::size_t>(capacity, 1);
    return ConcurrentLru(capacity, std::max<std::size_t>(1, std::min(capacity, 4 * p / 3)));
  }

  ConcurrentLru(ConcurrentLru&&) noexcept = default;
  ConcurrentLru& operator=(ConcurrentLru&&) noexcept = default;

  std::size_t shards_count() const { return count_; }
  std::size_t capacity() const { return capacity_; }
  bool full() const { return full_->load(std::memory_order_relaxed); }

  std::optional<V> get(std::uint64_t id) {
    Shard& s = shard(id);
    std::lock_guard lock(s.mu);
    auto it = s.positions.find(id);
    if (it == s.positions.end()) return std::nullopt;
    const std::size_t p = it->second;
    V v = s.slots[p]->second;
    if (p > 0) s.promote(id, p);
    return v;
  }

  void insert(std::uint64_t id, V value) {
    const std::size_t at = id % count_;
    std::size_t keys;
    {
      Shard& s = *shards_[at];
      std::lock_guard lock(s.mu);
      keys = s.insert(id, std::move(value), full());
    }
    check_length(at, keys);
  }

  void remove(std::uint64_t id) {
    const std::size_t at = id % count_;
    std::size_t keys;
    {
      Shard& s = *shards_[at];
      std::lock_guard lock(s.mu);
      keys = s.remove(id);
    }
    check_length(at, keys);
  }

  // A new cache with the same shards and capacity holding the entries whose
  // ids `keep` accepts, copied shard by shard under each shard's lock. The
  // values are shared, not copied; recency order is not carried over.
  template <class F>
  ConcurrentLru duplicate(F&& keep) const {
    ConcurrentLru out(capacity_, count_);
    std::size_t total = 0;
    for (std::size_t i = 0; i < count_; ++i) {
      Shard& from = *shards_[i];
      Shard& to = *out.shards_[i];
      std::lock_guard lock(from.mu);
      to.positions.reserve(from.positions.size());
      to.slots.reserve(from.slots.size());
      for (const auto& [id, p] : from.positions) {
        if (!keep(id)) continue;
        to.positions.emplace(id, to.slots.size());
        to.slots.push_back(from.slots[p]);
      }
      out.lengths_[i].store(to.positions.size(), std::memory_order_relaxed);
      total += to.positions.size();
    }
    out.full_->store(total >= capacity_, std::memory_order_relaxed);
    return out;
  }

  // Calls f(id, value) for every entry, a shard at a time under its lock.
  template <class F>
  void for_each(F&& f) const {
    for (const auto& s : shards_) {
      std::lock_guard lock(s->mu);
      for (const auto& slot : s->slots)
        if (slot) f(slot->first, slot->second);
    }
  }

  // Evicts the entries nearest the shards' tails, one of each shard in
  // turn, until those evicted weigh `bytes` by `weigh` or none is left;
  // returns what they weighed. Allocates nothing.
  template <class W>
  std::uint64_t shed(std::uint64_t bytes, W&& weigh) {
    std::uint64_t freed = 0;
    for (bool any = true; any && freed < bytes;) {
      any = false;
      for (std::size_t i = 0; i < count_ && freed < bytes; ++i) {
        std::size_t keys;
        {
          Shard& s = *shards_[i];
          std::lock_guard lock(s.mu);
          std::size_t n = s.slots.size();
          while (n > 0 && !s.slots[n - 1]) --n;
          if (n > 0) {
            freed += weigh(s.slots[n - 1]->second);
            s.positions.erase(s.slots[n - 1]->first);
            any = true;
            --n;
          }
          s.slots.erase(s.slots.begin() + static_cast<std::ptrdiff_t>(n), s.slots.end());
          keys = s.positions.size();
        }
        check_length(i, keys);
      }
    }
    return freed;
  }

  // The ids in the slots of shard `i`, head first; none for a placeholder.
  std::vector<std::optional<std::uint64_t>> slot_ids(std::size_t i) const {
    Shard& s = *shards_[i];
    std::lock_guard lock(s.mu);
    std::vector<std::optional<std::uint64_t>> out;
    for (const auto& slot : s.slots) out.push_back(slot ? std::optional(slot->first) : std::nullopt);
    return out;
  }

 private:
  using Slot = std::optional<std::pair<std::uint64_t, V>>;

  struct Shard {
    std::mutex mu;
    std::vector<Slot> slots;
    std::unordered_map<std::uint64_t, std::size_t> positions;

    // Swaps slot p with the one before it; a placeholder moved into the
    // last slot is dropped.
    // Both ids are in `positions` already, so this allocates nothing.
    void promote(std::uint64_t id, std::size_t p) {
      std::swap(slots[p], slots[p - 1]);
      positions.find(id)->second = p - 1;
      if (slots[p]) positions.find(slots[p]->first)->second = p;
      else if (p + 1 == slots.size()) slots.pop_back();
    }

    // Whole at every allocation: the slot's room and the id's map entry are
    // made before anything moves, so that a block refused inside a step
    // leaves the shard as it was; what follows allocates nothing.
    std::size_t insert(std::uint64_t id, V value, bool evict) {
      if (auto it = positions.find(id); it != positions.end()) {
        slots[it->second]->second = std::move(value);
        return positions.size();
      }
      if (slots.size() == slots.capacity()) slots.reserve(std::max<std::size_t>(4, 2 * slots.capacity()));
      const auto entry = positions.try_emplace(id, 0).first;
      if (evict) {
        std::size_t i = slots.size();
        while (i > 0 && !slots[i - 1]) --i;
        if (i > 0) positions.erase(slots[i - 1]->first);
        slots.resize(i > 0 ? i - 1 : 0);
      }
      const std::size_t p = slots.size();
      slots.emplace_back(std::in_place, id, std::move(value));
      entry->second = p;
      if (p > 0) promote(id, p);
      return positions.size();
    }

    std::size_t remove(std::uint64_t id) {
      auto it = positions.find(id);
      if (it == positions.end()) return positions.size();
      const std::size_t p = it->second;
      positions.erase(it);
      if (p + 1 == slots.size()) slots.pop_back();
      else slots[p].reset();
      return positions.size();
    }
  };

  ConcurrentLru(std::size_t capacity, std::size_t count)
      : shards_(count),
        lengths_(std::make_unique<std::atomic<std::size_t>[]>(count)),
        full_(std::make_unique<std::atomic<bool>>(false)),
        count_(count),
        capacity_(capacity) {
    for (auto& s : shards_) s = std::make_unique<Shard>();
  }

  Shard& shard(std::uint64_t id) const { return *shards_[id % count_]; }

  void check_length(std::size_t at, std::size_t keys) {
    lengths_[at].store(keys, std::memory_order_relaxed);
    std::size_t sum = 0;
    for (std::size_t i = 0; i < count_; ++i) sum += lengths_[i].load(std::memory_order_relaxed);
    full_->store(sum >= capacity_, std::memory_order_relaxed);
  }

  std::vector<std::unique_ptr<Shard>> shards_;
  std::unique_ptr<std::atomic<std::size_t>[]> lengths_;
  std::unique_ptr<std::atomic<bool>> full_;
  std::size_t count_;
  std::size_t capacity_;
};

}  // namespace engine::idx::trees
