/*
 * Gathers documents under their distances in an ordered map, beside a bitmap of all documents
 * held. The two must change together: add counts by the bitmap to decide whether the farthest
 * distance can go, and build walks the map nearest first.
 */
#include "engine/idx/hnsw/knn.h"

#include <cmath>

#include "engine/idx/hnsw/queue.h"

namespace engine::idx::hnsw {

bool KnnResultBuilder::check_add(double distance) const {
  // A NaN is no distance: never among the nearest, as the scan leaves it
  // out.
  if (std::isnan(distance)) return false;
  // The empty check keeps rbegin valid when k is 0.
  if (docs_.cardinality() < k_ || list_.empty()) return true;
  return !(distance > list_.rbegin()->second.first);
}

rev::Ids64 KnnResultBuilder::add(double distance, const rev::Ids64& docs) {
  if (std::isnan(distance)) return ids64::empty();
  const std::int64_t key = CandidateQueue::order_key(distance);
  rev::Ids64 fresh = ids64::empty();
  ids64::for_each(docs, [&](DocId d) {
    if (!docs_.contains(d)) {
      ids64::insert(fresh, d);
      return;
    }
    // Reached again through another element: it stays once, at the nearer
    // of its distances.
    for (auto it = list_.begin(); it != list_.end(); ++it) {
      if (!ids64::contains(it->second.second, d)) continue;
      if (it->first <= key) return;
      ids64::remove(it->second.second, d);
      // The erase invalidates the iterator, so the lambda must return before the loop advances.
      if (ids64::len(it->second.second) == 0) list_.erase(it);
      ids64::insert(fresh, d);
      return;
    }
  });
  if (ids64::len(fresh) == 0) return ids64::empty();
  ids64::for_each(fresh, [&](DocId d) { docs_.add(d); });
  auto [it, inserted] = list_.try_emplace(key, distance, fresh);
  if (!inserted) ids64::for_each(fresh, [&](DocId d) { ids64::insert(it->second.second, d); });
  const std::uint64_t n = docs_.cardinality();
  if (n <= k_) return ids64::empty();
  auto last = std::prev(list_.end());
  const std::uint64_t c = ids64::len(last->second.second);
  // With k 2, {1} at 0.1 and {2, 3} at 0.2, 3 - 2 leaves 1 and nothing goes; after {4} at 0.15, 4
  // - 2 leaves 2 and {2, 3} goes.
  if (n - c < k_) return ids64::empty();
  rev::Ids64 evicted = std::move(last->second.second);
  list_.erase(last);
  ids64::for_each(evicted, [&](DocId d) { docs_.remove(d); });
  return evicted;
}

KnnResult KnnResultBuilder::build() && {
  KnnResult out;
  std::size_t r = k_;
  for (const auto& [key, entry] : list_) {
    if (r == 0) break;
    ids64::for_each(entry.second, [&](DocId d) {
      // The callback cannot stop for_each, so a tie is cut here.
      if (r == 0) return;
      out.emplace_back(d, entry.first);
      --r;
    });
  }
  return out;
}

}  // namespace engine::idx::hnsw
