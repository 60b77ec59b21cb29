#pragma once
// One operation per item of a sequence, the outputs gathered in item order.
// Evaluation here is synchronous, so the items run one after the other: the
// join never holds more than one open operation, whatever the concurrency
// bound, and it stops at the first failure, which is then the failure of the
// earliest failing item. No item after it is started.
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/err/error.h"

namespace engine::sql {

template <class T>
struct JoinedOutputs {
  using type = std::vector<T>;
};
// Operations without an output are only counted.
template <>
struct JoinedOutputs<void> {
  using type = std::size_t;
};

// `op(item)` returns Result<T>; the join returns the outputs in order, or
// for Result<void> operations the number that ran.
template <class Items, class Op>
auto try_join_all_buffered(Items&& items, Op&& op)
    -> Result<typename JoinedOutputs<typename std::invoke_result_t<Op&, decltype(*std::begin(items))>::value_type>::type> {
  using T = typename std::invoke_result_t<Op&, decltype(*std::begin(items))>::value_type;
  typename JoinedOutputs<T>::type out{};
  if constexpr (!std::is_void_v<T>) {
    if constexpr (requires { std::size(items); }) out.reserve(std::size(items));
  }
  for (auto&& item : items) {
    auto r = op(item);
    if (!r) return std::unexpected(std::move(r.error()));
    if constexpr (std::is_void_v<T>) ++out;
    else out.push_back(std::move(*r));
  }
  return out;
}

}  // namespace engine::sql
