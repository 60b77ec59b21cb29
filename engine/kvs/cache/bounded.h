#pragma once
// A bounded concurrent map: at most `capacity` entries over all shards, each
// shard behind its own mutex. Keys hash with keys drawn at random when the
// cache is made. A lookup takes a borrowed key (any type that hashes and
// compares like the owned one) and allocates nothing. When a shard is full an
// insert evicts one entry of that shard, chosen at random; a capacity of 0
// keeps nothing. Given a byte limit too, each shard holds its share of it
// by the bytes each insert says its entry holds, evicting at random alike;
// an entry larger than its shard's share is not kept.
//
// K (owned) and R (borrowed) each have `void hash(base::hash::Sink&) const`
// feeding the same sequence for equal keys, and `k == r` compares them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/hash/hash.h"

namespace engine::kvs::cache {

template <class K, class R, class V>
class BoundedCache {
 public:
  explicit BoundedCache(std::uint64_t capacity, std::uint64_t byte_limit = UINT64_MAX)
      : keys_(base::hash::RandomState::make()) {
    std::uint64_t n = capacity < kMaxShards ? (capacity == 0 ? 1 : capacity) : kMaxShards;
    shards_ = std::vector<Shard>(static_cast<std::size_t>(n));
    // Spread the capacity and the bytes so the shards' bounds add up to
    // them exactly.
    for (std::size_t i = 0; i < shards_.size(); ++i) {
      shards_[i].capacity = capacity / n + (i < capacity % n ? 1 : 0);
      shards_[i].byte_limit = byte_limit / n + (i < byte_limit % n ? 1 : 0);
    }
    for (auto& s : shards_) s.map = Map(0, Hasher{&keys_}, Equal{});
  }
  BoundedCache(const BoundedCache&) = delete;
  BoundedCache& operator=(const BoundedCache&) = delete;

  std::optional<V> get(const R& key) const {
    Probe p{&key, hash_of(key)};
    const Shard& s = shard_of(p.hash);
    std::lock_guard lock(s.mutex);
    auto it = s.map.find(p);
    if (it == s.map.end()) return std::nullopt;
    return it->second.value;
  }

  // Replaces an entry under an equal key. `bytes`: what the entry holds.
  void insert(K key, V value, std::uint64_t bytes = 0) {
    std::size_t h = hash_of(key);
    Shard& s = shard_of(h);
    std::lock_guard lock(s.mutex);
    if (s.capacity == 0 || bytes > s.byte_limit) return;
    auto it = s.map.find(key);
    if (it != s.map.end()) {
      s.bytes -= it->second.bytes;
      s.map.erase(it);
    }
    while (!s.map.empty() && (s.map.size() >= s.capacity || s.bytes + bytes > s.byte_limit)) evict_one(s);
    s.map.emplace(std::move(key), Held{std::move(value), bytes});
    s.bytes += bytes;
  }

  // What the entries hold together, by what their inserts said.
  std::uint64_t bytes() const {
    std::uint64_t n = 0;
    for (const auto& s : shards_) {
      std::lock_guard lock(s.mutex);
      n += s.bytes;
    }
    return n;
  }

  // Entries inserted while this runs may survive it.
  void clear() {
    for (auto& s : shards_) {
      // Values are destroyed outside the lock: dropping the last reference
      // to a payload frees a whole decoded definition.
      Map old(0, Hasher{&keys_}, Equal{});
      {
        std::lock_guard lock(s.mutex);
        old.swap(s.map);
        s.bytes = 0;
      }
    }
  }

  std::size_t size() const {
    std::size_t n = 0;
    for (const auto& s : shards_) {
      std::lock_guard lock(s.mutex);
      n += s.map.size();
    }
    return n;
  }

 private:
  static constexpr std::uint64_t kMaxShards = 16;

  template <class T>
  std::size_t hash_of(const T& key) const {
    auto h = keys_.fast();
    key.hash(h);
    return static_cast<std::size_t>(h.finish());
  }

  // A borrowed key with its hash, so a lookup hashes once.
  struct Probe {
    const void* key;
    std::size_t hash;
  };
  struct Hasher {
    using is_transparent = void;
    const base::hash::RandomState* keys;
    std::size_t operator()(const K& k) const {
      auto h = keys->fast();
      k.hash(h);
      return static_cast<std::size_t>(h.finish());
    }
    std::size_t operator()(const Probe& p) const { return p.hash; }
  };
  struct Equal {
    using is_transparent = void;
    bool operator()(const K& a, const K& b) const { return a == b; }
    bool operator()(const Probe& p, const K& k) const { return k == *static_cast<const R*>(p.key); }
    bool operator()(const K& k, const Probe& p) const { return k == *static_cast<const R*>(p.key); }
  };
  struct Held {
    V value;
    std::uint64_t bytes = 0;
  };
  using Map = std::unordered_map<K, Held, Hasher, Equal>;

  struct Shard {
    mutable std::mutex mutex;
    Map map;
    std::uint64_t capacity = 0;
    std::uint64_t byte_limit = UINT64_MAX;
    std::uint64_t bytes = 0;
    std::uint64_t step = 0;
  };

  Shard& shard_of(std::size_t h) { return shards_[(h >> 40) % shards_.size()]; }
  const Shard& shard_of(std::size_t h) const { return shards_[(h >> 40) % shards_.size()]; }

  // Starts at a bucket picked by a per-shard counter mixed with the keys, so
  // the victim is spread over the table rather than always the first one.
  void evict_one(Shard& s) {
    if (s.map.empty()) return;
    std::size_t buckets = s.map.bucket_count();
    std::size_t start = static_cast<std::size_t>((++s.step * 0x9E3779B97F4A7C15ull) ^ keys_.k0) % buckets;
    for (std::size_t i = 0; i < buckets; ++i) {
      std::size_t b = (start + i) % buckets;
      if (s.map.bucket_size(b) == 0) continue;
      auto it = s.map.find(s.map.begin(b)->first);
      s.bytes -= it->second.bytes;
      s.map.erase(it);
      return;
    }
  }

  base::hash::RandomState keys_;
  std::vector<Shard> shards_;
};

}  // namespace engine::kvs::cache
