#pragma once
// Work run again after a failure that a later try may not meet: a bounded
// number of tries, with a short pause before each, growing from try to try
// and drawn at random from its upper half, so that two that failed
// together do not try again together.
#include <chrono>
#include <expected>

namespace base::retry {

// Tries in all, the first included.
inline constexpr int kTries = 10;

// The pause before try `n` + 1 (n from 1): up to 1 ms times 2^(n-1), at most
// 64 ms, at least half of that. All of them together take at most 1 s.
std::chrono::microseconds pause_after(int n);

// Runs `attempt` (a result with has_value() and error()) until it
// succeeds, fails with an error that `again` does not take for one to run
// again, or has run kTries times: the last try's result. Before each try
// after the first, `pause` is called with the pause to wait; it returns
// an optional error, which, when given, ends the run instead: a run
// stopped between tries answers why it stopped, not its last try.
template <class Attempt, class Again, class Pause>
auto run(Attempt&& attempt, Again&& again, Pause&& pause) -> decltype(attempt()) {
  auto r = attempt();
  for (int n = 1; n < kTries && !r && again(r.error()); ++n) {
    if (auto stop = pause(pause_after(n))) return std::unexpected(std::move(*stop));
    r = attempt();
  }
  return r;
}

}  // namespace base::retry
