#pragma once
// An exclusive owning pointer with value semantics: copying a Box copies the
// pointee, so values holding boxes stay trees. Never null except after being
// moved from.
//
// A box may hold a type that is still incomplete where the box is used (a
// payload that holds statements). Such a type declares the two non-template
// overloads `box_clone(const T&)` and `box_delete(T*)` next to its forward
// declaration and defines them where the type is complete.
#include <type_traits>
#include <utility>

#include "base/describe_debug.h"

namespace engine::sql {

template <class T>
T* box_clone(const T& v) {
  return new T(v);
}
template <class T>
void box_delete(T* p) noexcept {
  delete p;
}

template <class T>
class Box {
 public:
  explicit Box(T* owned) : p_(owned) {}
  // A payload moves or copies into a fresh box, so a boxed field or
  // alternative is built like an inline one.
  template <class U>
    requires std::is_same_v<std::remove_cvref_t<U>, T>
  Box(U&& v) : p_(new T(std::forward<U>(v))) {}
  Box(const Box& o) : p_(o.p_ ? box_clone(*o.p_) : nullptr) {}
  Box(Box&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Box& operator=(const Box& o) {
    if (this != &o) {
      T* n = o.p_ ? box_clone(*o.p_) : nullptr;
      reset(n);
    }
    return *this;
  }
  Box& operator=(Box&& o) noexcept {
    if (this != &o) reset(std::exchange(o.p_, nullptr));
    return *this;
  }
  ~Box() { reset(nullptr); }

  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_; }
  const T* operator->() const { return p_; }
  T* get() { return p_; }
  const T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void debug(base::DebugOut& o) const { base::debug(o, *p_); }
  // Gives up ownership.
  T* release() { return std::exchange(p_, nullptr); }

 private:
  void reset(T* n) noexcept {
    T* old = std::exchange(p_, n);
    if (old) box_delete(old);
  }
  T* p_;
};

template <class T, class... A>
Box<T> make_box(A&&... a) {
  return Box<T>(new T{std::forward<A>(a)...});
}

}  // namespace engine::sql
