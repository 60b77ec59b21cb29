#pragma once
// An exclusive owning pointer with value semantics: copying a Box copies the
// pointee, so values holding boxes stay trees. Never null except after being
// moved from.
//
// A box may hold a type that is still incomplete where the box is used (a
// payload that holds statements). Such a type declares the two non-template
// overloads `box_clone(const T&)` and `box_delete(T*)` next to its forward
// declaration and defines them where the type is complete.
#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "base/box.h"
#include "base/describe_debug.h"
#include "base/traits.h"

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

// Texts are copied far more often than changed: copies share one immutable
// text, and the first change through a copy gives it its own. Once a
// mutable reference has been handed out, the text is no longer shared (a
// later copy takes its own), so a change through that reference can never
// show in another value.
template <>
class Box<std::string> {
 public:
  explicit Box(std::string* owned) : r_(new Rep{std::move(*owned)}) { delete owned; }
  template <class U>
    requires std::is_same_v<std::remove_cvref_t<U>, std::string>
  Box(U&& v) : r_(new Rep{std::forward<U>(v)}) {}
  Box(const Box& o) : r_(o.r_ ? o.share() : nullptr) {}
  Box(Box&& o) noexcept : r_(std::exchange(o.r_, nullptr)) {}
  Box& operator=(const Box& o) {
    if (this != &o) reset(o.r_ ? o.share() : nullptr);
    return *this;
  }
  Box& operator=(Box&& o) noexcept {
    if (this != &o) reset(std::exchange(o.r_, nullptr));
    return *this;
  }
  ~Box() { reset(nullptr); }

  std::string& operator*() { return *get(); }
  const std::string& operator*() const { return r_->text; }
  std::string* operator->() { return get(); }
  const std::string* operator->() const { return &r_->text; }
  std::string* get() {
    if (!r_) return nullptr;
    if (r_->refs.load(std::memory_order_acquire) != 1) reset(new Rep{r_->text});
    r_->owned = true;
    return &r_->text;
  }
  const std::string* get() const { return r_ ? &r_->text : nullptr; }
  explicit operator bool() const { return r_ != nullptr; }
  void debug(base::DebugOut& o) const { base::debug(o, r_->text); }

 private:
  struct Rep {
    std::string text;
    std::atomic<std::uint32_t> refs{1};
    // A mutable reference is out: copies must not share.
    bool owned = false;
  };
  Rep* share() const {
    if (r_->owned) return new Rep{r_->text};
    r_->refs.fetch_add(1, std::memory_order_relaxed);
    return r_;
  }
  void reset(Rep* n) noexcept {
    Rep* old = std::exchange(r_, n);
    if (old && old->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete old;
  }
  Rep* r_;
};

template <class T>
inline constexpr bool kIsBox = base::traits::kIsBox<T>;

template <class T, class... A>
Box<T> make_box(A&&... a) {
  return Box<T>(new T{std::forward<A>(a)...});
}

}  // namespace engine::sql

template <class T>
struct base::traits::IsBox<engine::sql::Box<T>> : std::true_type {};
