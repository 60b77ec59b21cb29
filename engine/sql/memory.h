#pragma once
// The ceilings on what queries hold in memory, over the memory accounts of
// base/memory_account.h: each query charges an account of its own, whose
// ceiling is MARQUEE_QUERY_MEMORY_LIMIT, and every query's account rolls up
// into one for all running queries, MARQUEE_ALL_QUERIES_MEMORY_LIMIT.
//
// Two rules hold them. Inside a step (refusing_step: a built-in's call, a
// conversion, an analyzer's run, a document's indexing) the program's
// operator new refuses the block that would take the query past a ceiling
// with std::bad_alloc, wherever it is asked for, and the step's edge
// answers with the ceiling's error: code that runs inside a step must be
// safe for an exception from any allocation, and what is not (the store,
// a C library, a noexcept frame) runs inside an Unrefusing scope, entered
// once where that layer is entered. Outside the
// steps, what builds values asks within() at its checks and reserves a
// large block before it makes it. A step that builds an output its input
// does not bound builds it in a Built container, which stops at the
// ceilings as it grows and fails with an error that names what it built.
#include <cstdint>
#include <new>
#include <type_traits>
#include <string_view>
#include <utility>

#include "base/memory_account.h"
#include "base/memory_bounded.h"
#include "engine/err/error.h"

namespace engine::sql::memory {

// One query's ceiling in bytes (MARQUEE_QUERY_MEMORY_LIMIT; 0 there is no
// ceiling, as 2^64-1 is).
std::uint64_t limit();
// A new account for one query, under the one of all running queries.
base::memory::AccountRef query_account();

// The InsufficientReserve error for a passed ceiling.
Error over_error(base::memory::Over o);
// Fails with that error when the calling thread's query is past a ceiling.
// Asked at every element built, so it is inline.
inline Result<void> within() {
  const base::memory::Over o = base::memory::over();
  if (o == base::memory::Over::None) [[likely]]
    return {};
  return fail(over_error(o));
}
// Fails with InsufficientReserve naming `what` when `bytes` more would take
// the calling thread's query past a ceiling (one query's ceiling when the
// thread charges no query). Holds nothing.
Result<void> check(std::uint64_t bytes, std::string_view what);

// The InsufficientReserve error of a Built container that was refused:
// `wanted` bytes of `what` (0: refused by the verdict, as over_error).
Error refused(base::memory::Over o, std::uint64_t wanted, std::string_view what);

// A text, list or map one step builds, checked as it grows
// (base::memory::Bounded): each addition fails with InsufficientReserve once
// the query has no room for it, and adds nothing. `what` names the output
// in the error ("a text", "an array") and must outlive the container.
template <class C>
class Built {
 public:
  explicit Built(std::string_view what, C start = C()) : what_(what), b_(std::move(start)) {}

  [[nodiscard]] Result<void> reserve(std::size_t more) { return kept(b_.reserve(more)); }
  template <class V>
  [[nodiscard]] Result<void> push_back(V&& v) {
    return kept(b_.push_back(std::forward<V>(v)));
  }
  template <class... A>
  [[nodiscard]] Result<void> emplace_back(A&&... a) {
    return kept(b_.emplace_back(std::forward<A>(a)...));
  }
  [[nodiscard]] Result<void> append(std::string_view s) { return kept(b_.append(s)); }
  template <class K, class V>
  [[nodiscard]] Result<void> insert_or_assign(K&& k, V&& v) {
    return kept(b_.insert_or_assign(std::forward<K>(k), std::forward<V>(v)));
  }

  // For code below the engine that builds into it (it says false once
  // refused); refusal() is then the error.
  base::memory::Bounded<C>& bounded() { return b_; }
  Error refusal() const { return refused(b_.refused(), b_.wanted(), what_); }

  C& get() { return b_.get(); }
  const C& get() const { return b_.get(); }
  // What was built; the refusal instead once an addition was refused, so
  // that a partial value is never taken for the whole.
  [[nodiscard]] Result<C> take() && {
    if (b_.refused() != base::memory::Over::None) [[unlikely]]
      return fail(refusal());
    return std::move(b_).take();
  }

 private:
  Result<void> kept(bool ok) {
    if (ok) [[likely]]
      return {};
    return fail(refusal());
  }

  std::string_view what_;
  base::memory::Bounded<C> b_;
};

// The error of a step whose allocation a Refusing scope refused (or that
// malloc could not make): InsufficientReserve for the ceiling passed.
Error step_refused();

// Runs `f`, which returns a Result, as one step of work inside a Refusing
// scope (base/memory_account.h): an allocation that would take the query
// past a ceiling throws std::bad_alloc where it is made, whichever
// container or helper makes it, and the step answers with step_refused().
// `f` must be safe for that exception wherever it allocates: what calls the
// store, the regular expression engine or another library that is not
// exception-safe, or allocates in a noexcept frame, holds an Unrefusing
// scope there.
// A step that ends past a ceiling all the same fails with that ceiling's
// error at its edge. Blocks a library makes with malloc are neither refused
// nor counted, but in the sanitizers' builds, which count them through
// their hooks.
template <class F>
auto refusing_step(F&& f) -> std::invoke_result_t<F&> {
  const base::memory::Refusing scope;
  try {
    auto r = f();
    if (r) [[likely]]
      if (auto w = within(); !w) [[unlikely]]
        return fail(std::move(w.error()));
    return r;
  } catch (const std::bad_alloc&) {
    return fail(step_refused());
  }
}

// Bytes held for blocks the calling thread is about to make, which take
// them as they are made (base::memory::reserve_here); what they did not
// take is given back when the reservation goes, on the same thread.
class Reservation {
 public:
  Reservation() = default;
  Reservation(Reservation&& o) noexcept : bytes_(std::exchange(o.bytes_, 0)) {}
  Reservation& operator=(Reservation&&) = delete;
  ~Reservation() {
    if (bytes_) base::memory::end_reserve(bytes_);
  }

 private:
  friend Result<Reservation> reserve(std::uint64_t, std::string_view);
  explicit Reservation(std::uint64_t bytes) : bytes_(bytes) {}
  std::uint64_t bytes_ = 0;
};
// As check, but holds the bytes while the reservation lives, so that
// queries building at once cannot all pass the same room.
Result<Reservation> reserve(std::uint64_t bytes, std::string_view what);

}  // namespace engine::sql::memory
