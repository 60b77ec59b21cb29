#include "base/memory_give_back.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "base/memory_account.h"
#include "base/resident_test_env.h"

namespace base::memory {
namespace {

// A parent of what outlives the work, as the caches' is.
AccountRef kept_root() { return Account::make(UINT64_MAX, nullptr, Holds::Kept); }

// A fresh give-back, after which what is let go counts from nothing.
void start_clean() {
  give_back_soon();
  test::settle_give_backs();
}

// Blocks of `bytes`, every one but one in `kept` freed at once: the freed
// ones lie between held ones, where the allocator cannot shrink its heap
// by itself.
std::vector<void*> make_and_free(std::size_t count, std::size_t bytes, std::size_t kept) {
  std::vector<void*> all(count);
  for (auto& p : all) {
    p = ::operator new(bytes);
    static_cast<char*>(p)[0] = 1;
  }
  std::vector<void*> held;
  for (std::size_t i = 0; i < count; ++i) {
    if (i % kept == 0) {
      held.push_back(all[i]);
    } else {
      ::operator delete(all[i]);
    }
  }
  return held;
}

// A query that held much gives what it freed back to the system at its
// end; one that held little asks for nothing, so that ordinary work never
// pays for it.
TEST(GiveBack, WorkThatHeldMuchGivesBackAtItsEnd) {
  start_clean();
  const GiveBacks before = give_backs();
  std::thread([] {
    const AccountRef small = Account::make(UINT64_MAX, nullptr, Holds::Work);
    const Charging charging(small);
    for (auto* p : make_and_free(1000, 16 << 10, 1000)) ::operator delete(p);
  }).join();
  EXPECT_EQ(give_backs().asked, before.asked) << "a query of 16 MB asked for a give-back";

  const std::uint64_t start = test::resident_held();
  std::vector<void*> held;
  std::thread([&] {
    const AccountRef large = Account::make(UINT64_MAX, nullptr, Holds::Work);
    const Charging charging(large);
    // 2 KB blocks: past the threads' own lists, below the allocator's
    // own mapping of large blocks.
    held = make_and_free(150'000, 2 << 10, 64);
  }).join();
  EXPECT_EQ(give_backs().asked, before.asked + 1);
  test::settle_give_backs();
  const std::uint64_t now = test::resident_held();
  // 300 MB were made; the held one in 64 pins its page and its neighbour's.
  EXPECT_LT(now, start + (std::uint64_t{40} << 20) * test::kFootprint) << "resident rose " << ((now - start) >> 20)
                                                                        << " MiB";
  for (auto* p : held) ::operator delete(p);
}

// What outlives the work gives back once its releases add up to kGiveBack,
// however small each is.
TEST(GiveBack, WhatOutlivesTheWorkGivesBackOnceItsReleasesAddUp) {
  start_clean();
  const GiveBacks before = give_backs();
  const AccountRef root = kept_root();
  const AccountRef cache = Account::make(UINT64_MAX, root.get());
  const AccountRef entry = Account::make(UINT64_MAX, cache.get());
  auto let_go = [&](std::size_t mib) {
    const Charging charging(entry);
    for (std::size_t i = 0; i < mib; ++i) ::operator delete(::operator new(1 << 20));
  };
  let_go(kGiveBack / (1 << 20) - 2);
  EXPECT_EQ(give_backs().asked, before.asked) << "asked before the releases added up";
  let_go(4);
  EXPECT_EQ(give_backs().asked, before.asked + 1);
  test::settle_give_backs();
}

// A cache that replaces what it holds lets go as much as it takes, and the
// allocator mostly reuses those blocks; each give-back costs the writers
// that fill the cache. So what the caches let go is given back at most once
// every kKeptPause, the asks meanwhile answered together, while the end of
// much work is answered at once.
TEST(GiveBack, WhatTheCachesLetGoIsGivenBackAtMostOnceAPause) {
  start_clean();
  const AccountRef root = kept_root();
  const AccountRef cache = Account::make(UINT64_MAX, root.get());
  constexpr std::size_t kEntry = 1 << 20;
  std::vector<void*> entries(8);
  auto replace = [&](std::size_t times) {
    const Charging charging(cache);
    for (std::size_t i = 0; i < times; ++i) {
      void*& e = entries[i % entries.size()];
      ::operator delete(e);
      e = std::memset(::operator new(kEntry), int(i), kEntry);
    }
  };
  replace(entries.size());
  const GiveBacks before = give_backs();
  const auto start = std::chrono::steady_clock::now();
  replace(32 * kGiveBack / kEntry);
  test::settle_give_backs();
  const auto pauses = (std::chrono::steady_clock::now() - start) / kKeptPause;
  EXPECT_GT(give_backs().asked, before.asked);
  EXPECT_LE(give_backs().given, before.given + 1 + pauses) << "gave back what the cache took again at once, "
                                                           << give_backs().given - before.given << " times in "
                                                           << pauses << " pauses";

  const auto asked = std::chrono::steady_clock::now();
  std::thread([] {
    const AccountRef large = Account::make(UINT64_MAX, nullptr, Holds::Work);
    const Charging charging(large);
    ::operator delete(std::memset(::operator new(kLargeWork), 1, kLargeWork));
  }).join();
  test::settle_give_backs();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(kKeptPause) / 2) << "the end of much work waited";
  for (auto* e : entries) ::operator delete(e);
}

}  // namespace
}  // namespace base::memory
