#pragma once
// The lists a step reads one element at a time (fields, arguments, array
// elements, rows, path parts). Most hold a few elements: grown from empty,
// a list would be allocated again at 1, 2 and 4 elements; gathered in the
// step's frame first, it is allocated once at its length.
#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace engine::syn {

template <class T, std::size_t N>
class Gather {
 public:
  Gather() {}
  Gather(const Gather&) = delete;
  Gather& operator=(const Gather&) = delete;
  ~Gather() { clear_inline(); }

  template <class... A>
  T& emplace(A&&... a) {
    if (spilled_) [[unlikely]]
      return more_.emplace_back(std::forward<A>(a)...);
    if (n_ == N) [[unlikely]]
      return spill(std::forward<A>(a)...);
    return *::new (static_cast<void*>(&items_[n_++])) T(std::forward<A>(a)...);
  }
  void push(T&& v) { emplace(std::move(v)); }

  std::size_t size() const { return spilled_ ? more_.size() : n_; }
  bool empty() const { return size() == 0; }
  T& operator[](std::size_t i) { return spilled_ ? more_[i] : items_[i]; }
  T& back() { return (*this)[size() - 1]; }
  void clear() {
    clear_inline();
    more_.clear();
    spilled_ = false;
  }

  // The elements as one list, allocated at its length (unless it outgrew
  // the frame).
  std::vector<T> take() && {
    if (spilled_) return std::move(more_);
    std::vector<T> out;
    out.reserve(n_);
    for (std::size_t i = 0; i < n_; ++i) out.push_back(std::move(items_[i]));
    clear_inline();
    return out;
  }

 private:
  template <class... A>
  T& spill(A&&... a) {
    more_.reserve(2 * N);
    for (std::size_t i = 0; i < n_; ++i) more_.push_back(std::move(items_[i]));
    clear_inline();
    spilled_ = true;
    return more_.emplace_back(std::forward<A>(a)...);
  }
  void clear_inline() {
    for (std::size_t i = 0; i < n_; ++i) items_[i].~T();
    n_ = 0;
  }

  union {
    T items_[N];
  };
  std::size_t n_ = 0;
  bool spilled_ = false;
  std::vector<T> more_;
};

}  // namespace engine::syn
