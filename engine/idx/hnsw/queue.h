#pragma once
// The (distance, element id) queue of every HNSW search and of the
// neighbour selection. Distances order by IEEE 754 totalOrder: -0.0 and
// +0.0 are two keys, negative NaNs come first and positive NaNs last. Ids
// at one distance are taken first-in first-out from the near end and
// last-in first-out from the far end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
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
  std::uint64_t len() const { return heap_.size(); }
  bool is_empty() const { return heap_.empty(); }
  // Distances ascending, each distance's ids oldest first.
  std::vector<Pair> to_vec() const;
  std::vector<Pair> to_vec_limit(std::size_t k) const;
  // Every id held, once.
  IdHashSet to_hash_set() const;
  void reserve(std::size_t n) { heap_.reserve(n); }
  // Empty, keeping its room.
  void clear() {
    heap_.clear();
    seq_ = 0;
  }

  // The totalOrder rank of a distance's bits as a signed integer.
  static std::int64_t order_key(double d);

 private:
  template <bool Near>
  friend class OneEndedQueue;
  // The order of the queue is that of (distance key, push number): the
  // oldest id of a key is the smallest, the newest the largest, so one
  // min-max heap serves both ends. The distance is its key's inverse.
  struct Entry {
    std::int64_t key;
    std::uint64_t seq;
    ElementId id;
    bool operator<(const Entry& o) const { return key != o.key ? key < o.key : seq < o.seq; }
  };
  static double distance_of(std::int64_t key);
  static Pair pair_of(const Entry& e) { return {distance_of(e.key), e.id}; }
  // Restores the heap over [0, i] after heap_[i] was placed last.
  void sift_up(std::size_t i);
  std::size_t max_index() const;
  void remove_at(std::size_t i);
  template <bool Min>
  void trickle_down(std::size_t i);
  template <bool Min>
  void bubble_up_level(std::size_t i);

  std::vector<Entry> heap_;
  std::uint64_t seq_ = 0;
};

// A CandidateQueue used at one end only, as a binary heap in the queue's
// order: the nearest end (Near) or the farthest. A best-first search takes
// only the nearest of its candidates and drops only the farthest of its
// results, which this does for less work than the two-ended heap, taking
// and dropping the same ids.
template <bool Near>
class OneEndedQueue {
 public:
  using Pair = CandidateQueue::Pair;
  // Takes over the queue's ids and its push count.
  explicit OneEndedQueue(CandidateQueue q);
  void push(double distance, ElementId id) {
    heap_.push_back(Entry{CandidateQueue::order_key(distance), seq_++, id});
    std::push_heap(heap_.begin(), heap_.end(), Order{});
  }
  // The nearest (Near) or the farthest id, with its distance.
  Pair top() const { return CandidateQueue::pair_of(heap_.front()); }
  double top_distance() const { return CandidateQueue::distance_of(heap_.front().key); }
  void pop() {
    std::pop_heap(heap_.begin(), heap_.end(), Order{});
    heap_.pop_back();
  }
  bool is_empty() const { return heap_.empty(); }
  std::uint64_t len() const { return heap_.size(); }
  // The queue holding the same ids in the same order.
  CandidateQueue release() &&;

 private:
  using Entry = CandidateQueue::Entry;
  // std's heaps keep the largest on top.
  struct Order {
    bool operator()(const Entry& a, const Entry& b) const { return Near ? b < a : a < b; }
  };
  std::vector<Entry> heap_;
  std::uint64_t seq_;
};

extern template class OneEndedQueue<true>;
extern template class OneEndedQueue<false>;

}  // namespace engine::idx::hnsw
