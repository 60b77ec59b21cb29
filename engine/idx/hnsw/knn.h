#pragma once
// What a nearest-neighbour search asks and gathers: the query, and the
// builder that turns the elements a search found, nearest first, into the
// k nearest documents.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <utility>

#include "base/roaring/bitmap64.h"
#include "engine/idx/hnsw/ids64.h"
#include "engine/idx/vector/vector.h"

namespace engine::idx::hnsw {

struct HnswSearch {
  vector::SharedVector query;
  std::size_t k = 0;
  std::size_t ef = 0;
};

using KnnResult = std::deque<std::pair<DocId, double>>;

class KnnResultBuilder {
 public:
  explicit KnnResultBuilder(std::size_t k) : k_(k) {}

  // Whether documents at this distance can still enter the result; never
  // at a NaN, and a NaN held (there is none) would stop nothing.
  bool check_add(double distance) const;
  // Adds the documents found at one distance and gives the documents this
  // evicts: the farthest distance, whole, once the nearer ones hold k. A
  // document held already keeps its nearer distance and is not added again;
  // at a NaN nothing is added.
  rev::Ids64 add(double distance, const rev::Ids64& docs);
  // At most k (document, distance) pairs, nearest first; ties at the last
  // distance are cut in their set order.
  KnnResult build() &&;

  std::uint64_t len() const { return docs_.cardinality(); }

 private:
  std::size_t k_;
  base::roaring::Bitmap64 docs_;
  // By the totalOrder rank of the distance.
  std::map<std::int64_t, std::pair<double, rev::Ids64>> list_;
};

}  // namespace engine::idx::hnsw
