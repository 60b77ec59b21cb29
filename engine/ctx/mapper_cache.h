#pragma once
// The index stores' shared map from a mapping file's path to the mapper
// loaded from it. Split into shards, each under its own reader-writer lock;
// no operation holds more than one shard's lock at a time.
#include <array>
#include <cstddef>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/hash/hash.h"

namespace engine::ctx {

// Loaded by the full-text analyzers; opaque here.
struct Mapper;
using MapperPtr = std::shared_ptr<const Mapper>;

class MapperCache {
 public:
  MapperCache();

  // The mapper cached under path, or null.
  MapperPtr get(std::string_view path) const;
  // Files the mapper under path, replacing one already there.
  void insert(std::string path, MapperPtr mapper);
  // Removes the entry of path; an absent path is left alone. Whoever still
  // holds the mapper keeps it.
  void remove(std::string_view path);
  // Copies of every path, taken one shard at a time under its read lock:
  // entries added meanwhile to a shard already visited are not seen.
  std::vector<std::string> paths() const;

  // The folder mapper files are read from: the MARQUEE_MAPPER_DIRECTORY
  // setting, unless the embedder names another before the store serves a
  // query. Empty: no file is read.
  const std::string& directory() const { return directory_; }
  void set_directory(std::string dir) { directory_ = std::move(dir); }

 private:
  struct KeyedHash {
    using is_transparent = void;
    base::hash::RandomState keys;
    std::size_t operator()(std::string_view s) const;
  };
  struct Shard {
    mutable std::shared_mutex mu;
    std::unordered_map<std::string, MapperPtr, KeyedHash, std::equal_to<>> map;
  };
  static constexpr std::size_t kShards = 16;

  Shard& shard(std::string_view path);
  const Shard& shard(std::string_view path) const;

  KeyedHash hash_;
  std::array<Shard, kShards> shards_;
  std::string directory_;
};

}  // namespace engine::ctx
