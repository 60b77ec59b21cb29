#pragma once
// Deep trees (a million levels and more) are walked by plain recursion that
// checks the stack once per level. When the stack runs low the walk goes on
// on a fresh thread with a large stack while the caller waits. How many
// fresh stacks one walk may pile up, and how many the process may hold at
// once, is bounded: past either bound, or when no thread can be started, the
// walk is told there is no room and never runs on an exhausted stack.
//
// Destructors do not come here: they take deep trees apart with a heap
// worklist, and no thread is ever started from one.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace base::stack {

#if defined(__SANITIZE_ADDRESS__)
#define PINEBOX_STACK_SANITIZED_ 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PINEBOX_STACK_SANITIZED_ 1
#endif
#endif

// Stack a walk may use between two checks; sanitizer builds enlarge frames
// several times over.
#ifdef PINEBOX_STACK_SANITIZED_
inline constexpr std::size_t kMargin = std::size_t(1) << 20;
inline constexpr std::size_t kFreshStack = std::size_t(256) << 20;
#else
inline constexpr std::size_t kMargin = std::size_t(256) << 10;
inline constexpr std::size_t kFreshStack = std::size_t(64) << 20;
#endif
#undef PINEBOX_STACK_SANITIZED_
// Fresh stacks one walk may stand on at once (each waiting on the next).
inline constexpr unsigned kMaxNested = 64;
// Fresh stacks alive in the process at once, across all walks.
inline constexpr unsigned kMaxLive = 256;

namespace detail {
// The address below which this thread's stack counts as low: its floor
// plus the margin. 0 until the thread first asks; 1 when the floor is
// unknown, so that nothing is low.
inline thread_local std::uintptr_t t_low_mark = 0;
// Sets the mark, then answers as low() does.
bool low_first() noexcept;
}  // namespace detail

// True when less than the margin is left below the current frame: kMargin,
// or a quarter of a thread stack smaller than four margins. Asked at every
// level of every walk, so it is one comparison with the thread's mark.
inline bool low() noexcept {
  const std::uintptr_t mark = detail::t_low_mark;
  if (mark == 0) [[unlikely]] return detail::low_first();
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < mark;
}
// Bytes of stack left below the current frame; SIZE_MAX when unknown.
std::size_t room() noexcept;

// Runs fn(arg) on a fresh thread with a stack of `size` bytes and waits
// for it. False, without running fn, when a bound is
// reached or no thread can be started.
[[nodiscard]] bool run_fresh(void (*fn)(void*), void* arg, std::size_t size = kFreshStack) noexcept;

// Runs fn(arg) where at least `need` bytes of stack are free: here when
// there is room, else on a fresh stack that large. False when neither.
[[nodiscard]] bool run_with_room(std::size_t need, void (*fn)(void*), void* arg) noexcept;

// Fresh-stack threads started by this process so far.
std::uint64_t threads_started() noexcept;

// A task is a thread together with the fresh stacks it waits on: a walk that
// moves to a fresh stack is still the same task, so a lock its thread holds
// is its own there too (see base/gate.h).
struct TaskState {
  unsigned held_gates = 0;  // task gates held, counting re-entries
};
// The current task's state, shared by its fresh stacks; its address is the
// task's identity.
TaskState& task() noexcept;

// One level of a recursive walk: f() here, or on a fresh stack when this one
// runs low. Empty (false for a void f) when there is no room left; f has not
// run then.
template <class F>
auto deep(F&& f) {
  using R = std::invoke_result_t<F&>;
  if (!low()) [[likely]] {
    if constexpr (std::is_void_v<R>) {
      f();
      return true;
    } else {
      return std::optional<R>(f());
    }
  }
  // An exception thrown on the fresh thread is rethrown here.
  struct Call {
    std::remove_reference_t<F>* f;
    std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> out{};
    std::exception_ptr thrown;
  } call{&f};
  const bool ran = run_fresh([](void* p) {
    auto* c = static_cast<Call*>(p);
    try {
      if constexpr (std::is_void_v<R>) {
        (*c->f)();
        c->out = true;
      } else {
        c->out.emplace((*c->f)());
      }
    } catch (...) {
      c->thrown = std::current_exception();
    }
  }, &call);
  if (ran && call.thrown) std::rethrow_exception(call.thrown);
  return std::move(call.out);
}

}  // namespace base::stack
