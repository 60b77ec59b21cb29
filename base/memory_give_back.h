#pragma once
// Freed memory given back to the system. The allocator keeps the pages of
// the blocks freed so far for its next requests (each thread's arena its
// own), resident all the same; giving them back walks its free lists, tens
// of milliseconds on a heap of a few hundred megabytes. So it is done only
// once what was freed is much, on a thread of its own that spends at most a
// twentieth of its time on it (requests meanwhile wait for the next turn):
// - when a piece of work (a query: an account made as Holds::Work) ends
//   having held kLargeWork or more at once;
// - once what outlives the work (the accounts made as Holds::Kept and
//   those under them) has let go of kGiveBack together, however many
//   evictions that took, at most once every kKeptPause (a cache that
//   replaces what it holds lets go as much as it takes, and the allocator
//   mostly reuses it);
// - when asked (give_back_soon), such as once start-up has read what it
//   keeps.
// Memory accounts (base/memory_account.h) report the first two as they are
// told; nothing else need ask.
#include <chrono>
#include <cstdint>

namespace base::memory {

class Account;

inline constexpr std::uint64_t kLargeWork = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kGiveBack = std::uint64_t{16} << 20;
inline constexpr std::chrono::seconds kKeptPause{1};

// What an account of what outlives the work let go (as its account is
// told).
void kept_let_go(std::uint64_t bytes) noexcept;
// A piece of work ended, having held `peak` bytes at most.
void work_ended(std::uint64_t peak) noexcept;
// Gives back what was freed so far, at the give-back thread's next turn.
void give_back_soon() noexcept;

// How often a give-back was asked for, how many of the asks were answered,
// and how often memory was given back (an answer may answer several asks),
// so far.
struct GiveBacks {
  std::uint64_t asked;
  std::uint64_t done;
  std::uint64_t given;
};
GiveBacks give_backs() noexcept;

}  // namespace base::memory
