#pragma once
// The deep-recursion policy (base/stack.h) for the walks over values, kinds
// and paths. Each recursive step goes through `deep`; where the stack has
// run out for good, a walk returning a Result carries the computation depth
// error back, and other walks name their own safe answer with `deep_or`.
#include <expected>
#include <new>
#include <type_traits>
#include <utility>

#include "base/stack.h"
#include "engine/err/error.h"

namespace engine::sql {

// How a step returning R reports that no stack is left; specialise it for
// other expected types.
template <class R>
struct NoRoom;
template <class T>
struct NoRoom<std::expected<T, Error>> {
  static std::expected<T, Error> make() { return std::unexpected(err::ComputationDepthExceeded()); }
};

template <class F>
auto deep(F&& f) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  auto r = base::stack::deep(f);
  if (!r) [[unlikely]]
    return NoRoom<R>::make();
  return std::move(*r);
}

// For a walk with no error to carry: `fallback` when no stack is left.
template <class F, class R = std::invoke_result_t<F&>>
  requires(!std::is_void_v<R>)
R deep_or(R fallback, F&& f) {
  auto r = base::stack::deep(f);
  if (!r) [[unlikely]]
    return fallback;
  return std::move(*r);
}
// A void walk that stops where no stack is left; false then.
template <class F>
  requires std::is_void_v<std::invoke_result_t<F&>>
bool deep_or_stop(F&& f) {
  return base::stack::deep(f);
}

// What a copy throws where a tree is too deep to copy on any stack left (no
// fresh stack can be started): a copy constructor has no result to carry
// the depth error, and the stack is memory, so it is an allocation failure.
// Copies of trees of untrusted depth go through a fallible entry
// (Value::try_copy) that gives the depth error instead.
struct CopyTooDeep : std::bad_alloc {
  const char* what() const noexcept override { return "tree too deep to copy"; }
};

template <class F>
auto deep_copy(F&& f) -> std::invoke_result_t<F&> {
  auto r = base::stack::deep(f);
  if (!r) [[unlikely]]
    throw CopyTooDeep();
  return std::move(*r);
}

}  // namespace engine::sql
