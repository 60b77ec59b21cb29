#pragma once
// Deep value trees (100 000 levels and more) are walked by plain recursion.
// Each recursive step calls `deep(f)`: when the current thread's stack runs
// low, f runs on a fresh thread with a large stack while the caller waits, so
// no walk overflows however deep the tree is.
#include <optional>
#include <type_traits>
#include <utility>

namespace engine::sql {

namespace stack_detail {
// True when less than the safety margin is left on this thread's stack.
bool low() noexcept;
// Runs fn(arg) on a new thread with a large stack and waits for it; runs it
// in place when no thread can be made.
void run_on_new_stack(void (*fn)(void*), void* arg) noexcept;
}  // namespace stack_detail

template <class F>
decltype(auto) deep(F&& f) {
  using R = std::invoke_result_t<F&>;
  if (!stack_detail::low()) [[likely]]
    return f();
  if constexpr (std::is_void_v<R>) {
    stack_detail::run_on_new_stack([](void* p) { (*static_cast<std::remove_reference_t<F>*>(p))(); },
                                   &f);
  } else {
    struct Call {
      std::remove_reference_t<F>* f;
      std::optional<R> out;
    } call{&f, std::nullopt};
    stack_detail::run_on_new_stack([](void* p) {
      auto* c = static_cast<Call*>(p);
      c->out.emplace((*c->f)());
    }, &call);
    return R(std::move(*call.out));
  }
}

}  // namespace engine::sql
