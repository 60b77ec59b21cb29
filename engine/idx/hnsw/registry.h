#pragma once
// The HNSW index objects of one datastore, by the "!vm" key bytes of their
// names. Lookups share the map's lock; making a missing object holds it
// exclusively, so two first uses of one index make one object.
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "engine/err/error.h"

namespace engine::idx::hnsw {

class HnswIndex;

class HnswRegistry {
 public:
  using Make = std::function<Result<std::shared_ptr<HnswIndex>>()>;
  using Serves = std::function<bool(const HnswIndex&)>;
  // The registered object where it `serves` the definition asked for, else
  // the one `make` gives, registered in its place (an object made for a
  // definition of another dimension or metric, in a transaction that never
  // committed it, say); a failed make registers nothing.
  Result<std::shared_ptr<HnswIndex>> get_or_create(const std::string& key, const Serves& serves, const Make& make);
  // The registered object, or null.
  std::shared_ptr<HnswIndex> find(const std::string& key);
  // Holders keep their object; the next lookup makes a new one.
  void remove(const std::string& key);

 private:
  std::shared_mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<HnswIndex>> map_;
  // Keys whose object was replaced in this process: a writer may still hold
  // the old object, whose commits the new one's document cache cannot see.
  std::unordered_set<std::string> replaced_;
};

}  // namespace engine::idx::hnsw
