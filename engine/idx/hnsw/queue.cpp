#include "engine/idx/hnsw/queue.h"

#include <bit>

namespace engine::idx::hnsw {

std::int64_t CandidateQueue::order_key(double d) {
  auto b = std::bit_cast<std::int64_t>(d);
  return b < 0 ? b ^ INT64_MAX : b;
}

void CandidateQueue::push(double distance, ElementId id) {
  auto [it, fresh] = map_.try_emplace(order_key(distance), List{distance, {}, 0});
  it->second.ids.push_back(id);
  ++count_;
}

std::optional<CandidateQueue::Pair> CandidateQueue::first() const {
  if (map_.empty()) return std::nullopt;
  const List& l = map_.begin()->second;
  return Pair{l.distance, l.ids[l.head]};
}

std::optional<CandidateQueue::Pair> CandidateQueue::pop_first() {
  if (map_.empty()) return std::nullopt;
  auto it = map_.begin();
  List& l = it->second;
  Pair p{l.distance, l.ids[l.head++]};
  if (l.head == l.ids.size()) map_.erase(it);
  --count_;
  return p;
}

std::optional<double> CandidateQueue::last_key() const {
  if (map_.empty()) return std::nullopt;
  return map_.rbegin()->second.distance;
}

std::optional<CandidateQueue::Pair> CandidateQueue::pop_last() {
  if (map_.empty()) return std::nullopt;
  auto it = std::prev(map_.end());
  List& l = it->second;
  Pair p{l.distance, l.ids.back()};
  l.ids.pop_back();
  if (l.head == l.ids.size()) map_.erase(it);
  --count_;
  return p;
}

std::vector<CandidateQueue::Pair> CandidateQueue::to_vec() const { return to_vec_limit(count_); }

std::vector<CandidateQueue::Pair> CandidateQueue::to_vec_limit(std::size_t k) const {
  std::vector<Pair> out;
  out.reserve(std::min<std::uint64_t>(k, count_));
  for (const auto& [key, l] : map_) {
    for (std::size_t i = l.head; i < l.ids.size(); ++i) {
      if (out.size() == k) return out;
      out.emplace_back(l.distance, l.ids[i]);
    }
  }
  return out;
}

IdHashSet CandidateQueue::to_hash_set() const {
  IdHashSet s;
  s.reserve(count_);
  for (const auto& [key, l] : map_)
    for (std::size_t i = l.head; i < l.ids.size(); ++i) s.insert(l.ids[i]);
  return s;
}

}  // namespace engine::idx::hnsw
