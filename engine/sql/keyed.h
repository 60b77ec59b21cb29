#pragma once
// Maps and sets keyed by shared, immutable engine objects (expressions,
// idioms, values) through their structural equality and hashing. A lookup
// may pass the object itself rather than a shared handle; a key that is the
// very object looked up matches without being walked.
#include <cstddef>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "base/hash/hash.h"

namespace engine::sql {

template <class T>
struct SharedKeyHash {
  using is_transparent = void;
  base::hash::RandomState state = base::hash::RandomState::make();
  std::size_t operator()(const T& v) const { return static_cast<std::size_t>(base::hash::fast_hash_one(state, v)); }
  std::size_t operator()(const std::shared_ptr<const T>& p) const { return (*this)(*p); }
};

template <class T>
struct SharedKeyEq {
  using is_transparent = void;
  static bool same(const T& a, const T& b) { return &a == &b || a == b; }
  bool operator()(const std::shared_ptr<const T>& a, const std::shared_ptr<const T>& b) const { return same(*a, *b); }
  bool operator()(const T& a, const std::shared_ptr<const T>& b) const { return same(a, *b); }
  bool operator()(const std::shared_ptr<const T>& a, const T& b) const { return same(*a, b); }
};

// `Hash` may replace the structural hash with any that equal keys share.
template <class T, class V, class Hash = SharedKeyHash<T>>
using SharedKeyMap = std::unordered_map<std::shared_ptr<const T>, V, Hash, SharedKeyEq<T>>;
template <class T, class Hash = SharedKeyHash<T>>
using SharedKeySet = std::unordered_set<std::shared_ptr<const T>, Hash, SharedKeyEq<T>>;

}  // namespace engine::sql
