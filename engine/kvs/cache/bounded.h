#pragma once
// A bounded concurrent map: at most `capacity` entries over all shards, each
// shard behind its own mutex. Keys hash with keys drawn at random when the
// cache is made. A lookup takes a borrowed key (any type that hashes and
// compares like the owned one) and allocates nothing. When a shard is full an
// insert evicts one entry of that shard, chosen at random; a capacity of 0
// keeps nothing.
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
  explicit BoundedCache(std::uint64_t capacity) : keys_(base::hash::RandomState::make()) {
    std::uint64_t n = capacity < kMaxShards ? (capacity == 0 ? 1 : capacity) : kMaxShards;
    shards_ = std::vector<Shard>(static_cast<std::size_t>(n));
    // Spread the capacity so the shards' bounds add up to it exactly.
    for (std::size_t i = 0; i < shards_.size(); ++i)
      shards_[i].capacity = capacity / n + (i < capacity % n ? 1 : 0);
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
    return it->second;
  }

  // Replaces an entry under an equal key.
  void insert(K key, V value) {
    std::size_t h = hash_of(key);
    Shard& s = shard_of(h);
    std::lock_guard lock(s.mutex);
    if (s.capacity == 0) return;
    auto it = s.map.find(key);
    if (it != s.map.end()) {
      it->second = std::move(value);
      return;
    }
    if (s.map.size() >= s.capacity) evict_one(s);
    s.map.emplace(std::move(key), std::move(value));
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
  using Map = std::unordered_map<K, V, Hasher, Equal>;

  struct Shard {
    mutable std::mutex mutex;
    Map map;
    std::uint64_t capacity = 0;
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
      s.map.erase(s.map.find(s.map.begin(b)->first));
      return;
    }
  }

  base::hash::RandomState keys_;
  std::vector<Shard> shards_;
};

}  // namespace engine::kvs::cache
