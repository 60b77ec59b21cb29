#pragma once
// A map with nested save points. For each open point it keeps what each key
// held just before its first change after that point, or that it held
// nothing: a rollback restores the map exactly as it was at its point, a
// release hands its entries to the point around it, where an older entry
// wins. A change costs one lookup in the innermost point's journal; what a
// key held is moved there, never copied, unless the caller changes a value
// in place (`note`). A single value with save points is SavePointedValue;
// a structure made of several such parts passes each point to them all
// (`on_point`).
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace base {

// What a structure with save points is told: a point is set, rolled back to
// or released.
enum class PointOp : std::uint8_t { Set, Rollback, Release };

namespace detail {
template <class Map, class T>
struct Rebind;
template <class K, class V, class C, class A, class T>
struct Rebind<std::map<K, V, C, A>, T> {
  using type = std::map<K, T, C>;
};
template <class K, class V, class H, class E, class A, class T>
struct Rebind<std::unordered_map<K, V, H, E, A>, T> {
  using type = std::unordered_map<K, T, H, E>;
};

// Runs `op` on a structure that sets, rolls back and releases its points.
template <class P>
void run_point(P& p, PointOp op) {
  switch (op) {
    case PointOp::Set: return p.set_point();
    case PointOp::Rollback: return p.rollback();
    case PointOp::Release: return p.release();
  }
}
}  // namespace detail

template <class Map>
class SavePointed {
 public:
  using key_type = typename Map::key_type;
  using mapped_type = typename Map::mapped_type;
  // Read-only: every change goes through the calls below, which keep the
  // journal true.
  using iterator = typename Map::const_iterator;
  // What a key held at a point: nothing, or its value.
  using Prior = std::optional<mapped_type>;
  using Journal = typename detail::Rebind<Map, Prior>::type;
  // A rollback and a release move values between the map and the journal
  // and must not stop halfway.
  static_assert(std::is_nothrow_move_constructible_v<mapped_type> && std::is_nothrow_move_assignable_v<mapped_type>,
                "a save-pointed value must move without throwing");

  SavePointed() = default;
  // Over `m`, empty, with the allocator it holds.
  explicit SavePointed(Map m) : map_(std::move(m)) {}

  const Map& map() const { return map_; }
  bool empty() const { return map_.empty(); }
  std::size_t size() const { return map_.size(); }
  iterator find(const key_type& k) const { return map_.find(k); }
  iterator lower_bound(const key_type& k) const { return map_.lower_bound(k); }
  iterator begin() const { return map_.begin(); }
  iterator end() const { return map_.end(); }
  // The open points, innermost last.
  std::size_t depth() const { return points_.size(); }
  // f(key) for each key the innermost point noted: the keys its rollback
  // changes, and the only ones.
  template <class F>
  void for_each_noted(F&& f) const {
    if (points_.empty()) return;
    for (const auto& [k, prior] : points_.back()) f(k);
  }

  // Sets `k` to `v`; what it held goes to the journal or away. When an
  // allocation throws, each of these changes leaves the map as it was and
  // the journal true of it.
  mapped_type& assign(key_type k, mapped_type v) {
    auto it = map_.find(k);
    journal(k, it);
    if (it == map_.end()) return map_.try_emplace(std::move(k), std::move(v)).first->second;
    it->second = std::move(v);
    return it->second;
  }
  // Erases the entry, its value going to the journal or away; the next
  // entry's iterator.
  iterator erase(iterator it) {
    auto at = mutable_at(it);
    journal(at->first, at);
    return map_.erase(at);
  }
  // Before the caller changes the value of `k` in place (or adds it): a
  // copy of what it holds now is kept, once a point.
  void note(const key_type& k) {
    if (points_.empty() || points_.back().contains(k)) return;
    auto it = map_.find(k);
    Prior prior;
    if (it != map_.end()) prior.emplace(it->second);
    points_.back().try_emplace(k, std::move(prior));
  }
  // The value of `k` (a new one when absent), noted for a change in place.
  mapped_type& edit(const key_type& k) {
    note(k);
    return map_.try_emplace(k).first->second;
  }
  // The value, for a change of its form alone (a compiled representation,
  // the size of its encoding) that leaves what it holds as it was: what a
  // rollback would give back means the same either way, so no journal
  // entry is made. Taken on the map's own thread: a caller that spreads
  // the change over other threads takes every value it hands them first.
  mapped_type& edit_form(iterator it) { return mutable_at(it)->second; }
  // The entry leaves the map and its value goes to the caller; the
  // innermost point keeps a copy of it unless it holds what the key held
  // already.
  mapped_type take(iterator it) {
    auto at = mutable_at(it);
    note(at->first);
    mapped_type v = std::move(at->second);
    map_.erase(at);
    return v;
  }
  // `k` goes from the map and from every point, as though it had never been
  // held: no rollback brings it back.
  void forget(const key_type& k) {
    map_.erase(k);
    for (auto& j : points_) j.erase(k);
  }
  // Every point goes and the map stays as it stands: for an owner whose
  // points end with it.
  void forget_points() { points_.clear(); }
  void clear() {
    map_.clear();
    points_.clear();
  }

  void set_point() { points_.emplace_back(); }
  // Back to the innermost point, which goes. Nothing when none is open.
  void rollback() {
    if (points_.empty()) return;
    for (auto& [k, prior] : points_.back()) {
      if (prior) {
        map_.insert_or_assign(k, std::move(*prior));
      } else {
        map_.erase(k);
      }
    }
    points_.pop_back();
  }
  // The innermost point goes, its changes kept: the point around it keeps
  // what it had noted and takes the rest.
  void release() {
    if (points_.empty()) return;
    if (points_.size() > 1) points_[points_.size() - 2].merge(points_.back());
    points_.pop_back();
  }
  void point(PointOp op) { detail::run_point(*this, op); }

 private:
  // What `at` (of `k`, or the end) holds goes to the innermost point's
  // journal unless it is there already; the entry is made before anything
  // is moved into it.
  void journal(const key_type& k, typename Map::iterator at) {
    if (points_.empty()) return;
    auto [entry, fresh] = points_.back().try_emplace(k);
    if (fresh && at != map_.end()) entry->second.emplace(std::move(at->second));
  }

  // An empty erase turns a read-only iterator into the map's own.
  typename Map::iterator mutable_at(iterator it) { return map_.erase(it, it); }

  Map map_;
  std::vector<Journal> points_;
};

// One value with nested save points: each open point keeps what it was just
// before its first change after that point, as SavePointed keeps a key. A
// new value moves the old one to the journal; a change in place (`edit`)
// copies it there, once a point.
template <class T>
class SavePointedValue {
 public:
  SavePointedValue() = default;
  explicit SavePointedValue(T v) : value_(std::move(v)) {}

  const T& get() const { return value_; }
  // The value, for a change in place.
  T& edit() {
    if (!points_.empty() && !points_.back()) points_.back().emplace(value_);
    return value_;
  }
  // A move that throws would leave the journal without what it held.
  void assign(T v) {
    static_assert(std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_assignable_v<T>);
    if (!points_.empty() && !points_.back()) points_.back().emplace(std::move(value_));
    value_ = std::move(v);
  }
  std::size_t depth() const { return points_.size(); }

  void set_point() { points_.emplace_back(); }
  void rollback() {
    if (points_.empty()) return;
    if (points_.back()) value_ = std::move(*points_.back());
    points_.pop_back();
  }
  void release() {
    if (points_.empty()) return;
    if (points_.size() > 1 && !points_[points_.size() - 2]) points_[points_.size() - 2] = std::move(points_.back());
    points_.pop_back();
  }
  void point(PointOp op) { detail::run_point(*this, op); }

 private:
  T value_{};
  std::vector<std::optional<T>> points_;
};

// Tells every part of one structure of the same point.
template <class... Parts>
void on_point(PointOp op, Parts&... parts) {
  (parts.point(op), ...);
}

}  // namespace base
