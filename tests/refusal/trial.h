#pragma once
// The trial loop of the refusal drivers: one piece of work (a statement, a
// command) run with its 1st block refused, then its 2nd, and so on until a
// run refuses none.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "base/memory_account.h"

namespace refusal {

// Each of the first `dense` blocks is refused in turn (every block of all
// but the largest pieces of work); past them, or once the runs took
// `budget` seconds, the nth refused run refuses the block after about
// n*(1 + 1/ratio), so that a run over 120,000 records is still refused at
// its end. With `give_up` (seconds; 0: never), work whose refused runs took
// that long runs unrefused, for a run of bounded time.
struct Schedule {
  std::uint64_t dense = 5000, ratio = 16;
  double budget = 10, give_up = 0;
  // Reads the option at argv[a] ("--dense D", "--ratio R", "--budget S",
  // "--give-up G") into the schedule, moving `a` past its value; false for
  // any other argument.
  bool read(int& a, int argc, char** argv) {
    const std::string arg = argv[a];
    if (a + 1 >= argc) return false;
    if (arg == "--dense") dense = std::stoull(argv[++a]);
    else if (arg == "--ratio") ratio = std::max<std::uint64_t>(1, std::stoull(argv[++a]));
    else if (arg == "--budget") budget = std::stod(argv[++a]);
    else if (arg == "--give-up") give_up = std::stod(argv[++a]);
    else return false;
    return true;
  }
  static constexpr const char* kUsage = "[--dense D] [--ratio R] [--budget S] [--give-up G]";
};

// What a refused run left, as the driver judges it: go on to the next
// block, or take this run as the work's own (it got over the refusal and
// did its work: the loop ends on it).
enum class Then : std::uint8_t { Next, Done };

template <class R>
struct Trial {
  // The run that refused none, or the one judged Done.
  R clean;
  std::uint64_t refused = 0;
  // The work ran unrefused once its refused runs took the schedule's
  // give_up.
  bool gave_up = false;
};

// `run()` does the work once; `judge(nth, result)` looks at a run whose nth
// block was refused. `at`, when given, is told the block to be refused
// before each run (a child's progress, for its parent to say should it end).
template <class Run, class Judge>
Trial<std::invoke_result_t<Run&>> trial(const Schedule& s, std::uint64_t* at, Run&& run, Judge&& judge) {
  Trial<std::invoke_result_t<Run&>> out;
  const auto t0 = std::chrono::steady_clock::now();
  bool sparse = false;
  for (std::uint64_t nth = 1;; nth = sparse ? nth + std::max<std::uint64_t>(1, nth / s.ratio) : nth + 1) {
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    sparse = sparse || nth >= s.dense || spent > s.budget;
    const bool on = s.give_up == 0 || spent <= s.give_up;
    if (at) *at = nth;
    if (on) base::memory::start_block_trial(nth);
    auto got = run();
    const base::memory::BlockTrial t = on ? base::memory::end_block_trial() : base::memory::BlockTrial{};
    if (!t.refused) {
      out.clean = std::move(got);
      out.gave_up = !on;
      return out;
    }
    ++out.refused;
    if (judge(nth, got) == Then::Done) {
      out.clean = std::move(got);
      return out;
    }
  }
}

}  // namespace refusal
