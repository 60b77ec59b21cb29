#pragma once
// An owning pointer with value semantics, for a large record held inside a
// small one: copying a Box copies the record, so the holder stays a tree, and
// moving one moves a pointer instead of the record. Never null except after
// being moved from (a moved-from box may only be destroyed or assigned).
//
// A Box reads as its record: `->` and `*` reach the record, and it converts
// to a reference to it, so a function taking the record takes the box too.
#include <type_traits>
#include <utility>

#include "base/describe_debug.h"
#include "base/traits.h"

namespace base {

template <class T>
class Box {
 public:
  Box()
    requires std::is_default_constructible_v<T>
      : p_(new T()) {}
  // Takes ownership of `owned`, which must not be null.
  explicit Box(T* owned) noexcept : p_(owned) {}
  template <class U>
    requires std::is_same_v<std::remove_cvref_t<U>, T>
  Box(U&& v) : p_(new T(std::forward<U>(v))) {}
  Box(const Box& o) : p_(o.p_ ? new T(*o.p_) : nullptr) {}
  Box(Box&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Box& operator=(const Box& o) {
    if (this != &o) reset(o.p_ ? new T(*o.p_) : nullptr);
    return *this;
  }
  Box& operator=(Box&& o) noexcept {
    if (this != &o) reset(std::exchange(o.p_, nullptr));
    return *this;
  }
  // Assigning a record replaces the one held, reusing its storage.
  template <class U>
    requires std::is_same_v<std::remove_cvref_t<U>, T>
  Box& operator=(U&& v) {
    if (p_) *p_ = std::forward<U>(v);
    else p_ = new T(std::forward<U>(v));
    return *this;
  }
  ~Box() { delete p_; }

  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_; }
  const T* operator->() const { return p_; }
  T* get() { return p_; }
  const T* get() const { return p_; }
  operator T&() & { return *p_; }
  operator const T&() const& { return *p_; }
  // False only after a move.
  explicit operator bool() const { return p_ != nullptr; }

  void debug(DebugOut& o) const { base::debug(o, *p_); }

 private:
  void reset(T* n) noexcept {
    T* old = std::exchange(p_, n);
    delete old;
  }
  T* p_;
};

template <class T, class... A>
Box<T> make_box(A&&... a) {
  return Box<T>(new T{std::forward<A>(a)...});
}

template <class T>
struct traits::IsBox<Box<T>> : std::true_type {};

}  // namespace base
