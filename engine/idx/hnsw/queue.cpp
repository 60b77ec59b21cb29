/*
 * Keeps entries in a min-max heap inside one vector, so that both the smallest and the largest are
 * found at the front of it. A push appends and sifts up; a taking moves the last entry into the
 * gap and trickles it down. Entries compare by an integer key made from the distance, then by push
 * number, so no two are equal. The one-ended queues take over the same vector and number count and
 * can hand them back.
 */
#include "engine/idx/hnsw/queue.h"

#include <algorithm>
#include <bit>

namespace engine::idx::hnsw {

namespace {
// Even levels of the heap hold minima of their subtrees, odd ones maxima.
bool on_min_level(std::size_t i) { return (std::bit_width(i + 1) & 1) == 1; }
}  // namespace

// Negative doubles have bits that rise with magnitude, so their low 63 bits are flipped to turn
// the order round. So -0.0 becomes -1, just below +0.0 at 0.
std::int64_t CandidateQueue::order_key(double d) {
  auto b = std::bit_cast<std::int64_t>(d);
  return b < 0 ? b ^ INT64_MAX : b;
}

// The map of order_key is its own inverse.
double CandidateQueue::distance_of(std::int64_t key) {
  return std::bit_cast<double>(key < 0 ? key ^ INT64_MAX : key);
}

template <bool Min>
void CandidateQueue::bubble_up_level(std::size_t i) {
  while (i >= 3) {
    // The grandparent, the nearest level of the same kind: indexes 3 to 6 give 0, and 7 to 10 give
    // 1.
    const std::size_t g = (i - 3) / 4;
    if (Min ? !(heap_[i] < heap_[g]) : !(heap_[g] < heap_[i])) return;
    std::swap(heap_[i], heap_[g]);
    i = g;
  }
}

void CandidateQueue::push(double distance, ElementId id) {
  heap_.push_back(Entry{order_key(distance), seq_++, id});
  sift_up(heap_.size() - 1);
}

// The parent is on a level of the other kind, so one comparison with it settles which kind of
// level the entry climbs. Pushing 9 onto [1, 5, 4] puts it at index 3, a min level; it exceeds its
// parent 5, they swap, and the heap is [1, 9, 4, 5].
void CandidateQueue::sift_up(std::size_t i) {
  if (i == 0) return;
  const std::size_t p = (i - 1) / 2;
  if (on_min_level(i)) {
    if (heap_[p] < heap_[i]) {
      std::swap(heap_[i], heap_[p]);
      bubble_up_level<false>(p);
    } else {
      bubble_up_level<true>(i);
    }
  } else if (heap_[i] < heap_[p]) {
    std::swap(heap_[i], heap_[p]);
    bubble_up_level<true>(p);
  } else {
    bubble_up_level<false>(i);
  }
}

template <bool Min>
void CandidateQueue::trickle_down(std::size_t i) {
  const std::size_t n = heap_.size();
  const auto better = [this](std::size_t a, std::size_t b) { return Min ? heap_[a] < heap_[b] : heap_[b] < heap_[a]; };
  for (;;) {
    const std::size_t c = 2 * i + 1;
    if (c >= n) return;
    // The best of the children and grandchildren.
    std::size_t m = c;
    if (c + 1 < n && better(c + 1, m)) m = c + 1;
    bool grandchild = false;
    for (std::size_t g = 2 * c + 1; g < std::min(n, 2 * c + 5); ++g)
      if (better(g, m)) {
        m = g;
        grandchild = true;
      }
    if (!better(m, i)) return;
    std::swap(heap_[m], heap_[i]);
    if (!grandchild) return;
    // The entry that sank to the grandchild's place may be on the wrong side of its new parent,
    // which is on a level of the other kind. The swap mends that, and the descent goes on with
    // whichever entry is now at m.
    const std::size_t p = (m - 1) / 2;
    if (better(p, m)) std::swap(heap_[m], heap_[p]);
    i = m;
  }
}

// Called for the root or for max_index only: no entry above the gap can be out of order with the
// moved one, so sifting down is enough.
void CandidateQueue::remove_at(std::size_t i) {
  heap_[i] = heap_.back();
  heap_.pop_back();
  if (i >= heap_.size()) return;
  if (on_min_level(i)) trickle_down<true>(i);
  else trickle_down<false>(i);
}

// The heap must not be empty, or the subtraction wraps. One entry is both ends, at index 0; of
// two, the larger is at index 1.
std::size_t CandidateQueue::max_index() const {
  if (heap_.size() < 3) return heap_.size() - 1;
  return heap_[1] < heap_[2] ? 2 : 1;
}

std::optional<CandidateQueue::Pair> CandidateQueue::first() const {
  if (heap_.empty()) return std::nullopt;
  return pair_of(heap_[0]);
}

std::optional<CandidateQueue::Pair> CandidateQueue::pop_first() {
  if (heap_.empty()) return std::nullopt;
  const Pair p = pair_of(heap_[0]);
  remove_at(0);
  return p;
}

std::optional<double> CandidateQueue::last_key() const {
  if (heap_.empty()) return std::nullopt;
  return distance_of(heap_[max_index()].key);
}

std::optional<CandidateQueue::Pair> CandidateQueue::pop_last() {
  if (heap_.empty()) return std::nullopt;
  const std::size_t i = max_index();
  const Pair p = pair_of(heap_[i]);
  remove_at(i);
  return p;
}

std::vector<CandidateQueue::Pair> CandidateQueue::to_vec() const { return to_vec_limit(heap_.size()); }

std::vector<CandidateQueue::Pair> CandidateQueue::to_vec_limit(std::size_t k) const {
  // A limit beyond the size takes everything. The sort works on a copy, as a sorted prefix would
  // not be a min-max heap.
  const std::size_t n = std::min(k, heap_.size());
  std::vector<Entry> sorted = heap_;
  std::partial_sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(n), sorted.end());
  std::vector<Pair> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(pair_of(sorted[i]));
  return out;
}

IdHashSet CandidateQueue::to_hash_set() const {
  IdHashSet s;
  s.reserve(heap_.size());
  for (const Entry& e : heap_) s.insert(e.id);
  return s;
}

template <bool Near>
OneEndedQueue<Near>::OneEndedQueue(CandidateQueue q) : heap_(std::move(q.heap_)), seq_(q.seq_) {
  std::make_heap(heap_.begin(), heap_.end(), Order{});
}

template <bool Near>
CandidateQueue OneEndedQueue<Near>::release() && {
  // Each entry pushed again in place, push number and all.
  CandidateQueue q;
  q.heap_ = std::move(heap_);
  for (std::size_t i = 1; i < q.heap_.size(); ++i) q.sift_up(i);
  // Later pushes go on from this count and so stay newer than every entry held.
  q.seq_ = seq_;
  return q;
}

template class OneEndedQueue<true>;
template class OneEndedQueue<false>;

}  // namespace engine::idx::hnsw
