#pragma once
// The (distance, element id) queue of every HNSW search and of the
// neighbour selection. Distances order by IEEE 754 totalOrder: -0.0 and
// +0.0 are two keys, negative NaNs come first and positive NaNs last. Ids
// at one distance are taken first-in first-out from the near end and
// last-in first-out from the far end.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "engine/idx/hnsw/sets.h"

namespace engine::idx::hnsw {

class CandidateQueue {
 public:
  using Pair = std::pair<double, ElementId>;

  // Keeps repeats: the same id may be held twice.
  void push(double distance, ElementId id);
  // The smallest distance and the id pushed first under it.
  std::optional<Pair> first() const;
  std::optional<Pair> pop_first();
  std::optional<double> last_key() const;
  // The largest distance and the id pushed last under it.
  std::optional<Pair> pop_last();
  // The number of ids held, over all distances.
  std::uint64_t len() const { return count_; }
  bool is_empty() const { return count_ == 0; }
  // Distances ascending, each distance's ids oldest first.
  std::vector<Pair> to_vec() const;
  std::vector<Pair> to_vec_limit(std::size_t k) const;
  // Every id held, once.
  IdHashSet to_hash_set() const;

  // The totalOrder rank of a distance's bits as a signed integer.
  static std::int64_t order_key(double d);

 private:
  struct List {
    double distance;
    std::vector<ElementId> ids;
    std::size_t head = 0;  // ids before it were taken from the near end
  };
  std::map<std::int64_t, List> map_;
  std::uint64_t count_ = 0;
};

}  // namespace engine::idx::hnsw
