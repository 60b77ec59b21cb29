// The program's operator new and delete keep small freed blocks per thread.
// What a caller relies on: a block holds what it asked for and overlaps no
// other live block, whichever thread freed it before; and the kept blocks
// are bounded, by thread and all together, and go back to malloc when
// their thread ends.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

struct Block {
  unsigned char* p;
  std::size_t n;
  unsigned char mark;
};

// Plain and nothrow requests take turns; either may go to a sized delete.
Block make(std::size_t n, unsigned char mark) {
  static bool nothrow = false;
  nothrow = !nothrow;
  auto* p = static_cast<unsigned char*>(nothrow ? ::operator new(n, std::nothrow) : ::operator new(n));
  std::memset(p, mark, n);
  return Block{p, n, mark};
}

// Sized and unsized deletes take turns.
void drop(const Block& b, bool sized) {
  if (sized) ::operator delete(b.p, b.n);
  else ::operator delete(b.p);
}

void expect_sound(std::vector<Block> live) {
  for (const Block& b : live) {
    ASSERT_GE(malloc_usable_size(b.p), b.n);
    for (std::size_t i = 0; i < b.n; ++i) ASSERT_EQ(b.p[i], b.mark) << "a block of " << b.n << " was overwritten";
  }
  std::sort(live.begin(), live.end(), [](const Block& a, const Block& b) { return a.p < b.p; });
  for (std::size_t i = 1; i < live.size(); ++i)
    ASSERT_LE(live[i - 1].p + std::max<std::size_t>(live[i - 1].n, 1), live[i].p) << "two live blocks overlap";
}

std::size_t in_use() { return mallinfo2().uordblks; }

// Sizes across every list and past the largest kept one, zero included.
std::vector<std::size_t> sizes() {
  std::vector<std::size_t> out = {0, 1, 7, 8, 9, 15, 16, 17, 23, 24, 25, 40, 41, 56, 57, 1023, 1024, 1032, 1033, 4096};
  for (std::size_t n = 30; n < 1100; n += 37) out.push_back(n);
  return out;
}

TEST(BlockCache, ABlockHandedOutAgainHoldsItsRequestAndOverlapsNoLiveOne) {
  std::vector<Block> live;
  std::uint32_t seed = 1;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  const std::vector<std::size_t> all = sizes();
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < 400; ++i)
      live.push_back(make(all[next() % all.size()], static_cast<unsigned char>(next() >> 24)));
    // About half go, in no order, to come back under other sizes.
    for (std::size_t i = 0; i < live.size();) {
      if (next() & 1) {
        drop(live[i], next() & 1);
        live[i] = live.back();
        live.pop_back();
      } else {
        ++i;
      }
    }
  }
  expect_sound(live);
  for (const Block& b : live) drop(b, false);
}

TEST(BlockCache, ABlockFreedOnAnotherThreadIsSoundWhereverItGoesNext) {
  const std::vector<std::size_t> all = sizes();
  std::vector<Block> made;
  std::thread maker([&] {
    for (int i = 0; i < 2000; ++i) made.push_back(make(all[i % all.size()], static_cast<unsigned char>(i)));
  });
  maker.join();
  std::vector<Block> again;
  std::thread freer([&] {
    for (std::size_t i = 0; i < made.size(); ++i) drop(made[i], i % 2 == 0);
    // This thread's requests now meet the blocks it freed.
    for (int i = 0; i < 2000; ++i) again.push_back(make(all[(i * 7) % all.size()], static_cast<unsigned char>(i + 1)));
  });
  freer.join();
  // Alive past the thread that made them, and freed here.
  expect_sound(again);
  for (const Block& b : again) drop(b, true);
}

TEST(BlockCache, AThreadKeepsABoundedShareAndGivesItBackWhenItEnds) {
  const std::size_t before = in_use();
  std::size_t kept = 0;
  std::thread t([&] {
    std::vector<void*> blocks;
    // 64 MB of small blocks, made and then freed.
    for (int i = 0; i < (64 << 20) / 64; ++i) blocks.push_back(::operator new(56));
    for (void* p : blocks) ::operator delete(p);
    std::vector<void*>().swap(blocks);
    kept = in_use() - std::min(in_use(), before);
  });
  t.join();
  EXPECT_LE(kept, std::size_t{20} << 20);
  EXPECT_LE(in_use(), before + (std::size_t{1} << 20));
}

// Threads that each keep their share, alive and idle after their work, keep
// no more than the allowance of all threads together.
TEST(BlockCache, AllThreadsTogetherKeepABoundedAllowance) {
  // More threads than the allowance has shares for.
  constexpr int kThreads = 12;
  const std::size_t before = in_use();
  std::mutex mu;
  std::condition_variable cv;
  int done = 0;
  bool go = false;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      std::vector<void*> blocks;
      for (int i = 0; i < (16 << 20) / 64; ++i) blocks.push_back(::operator new(56));
      for (void* p : blocks) ::operator delete(p);
      std::vector<void*>().swap(blocks);
      std::unique_lock l(mu);
      ++done;
      cv.notify_all();
      cv.wait(l, [&] { return go; });
    });
  {
    std::unique_lock l(mu);
    cv.wait(l, [&] { return done == kThreads; });
    EXPECT_LE(in_use(), before + (std::size_t{144} << 20)) << "kept by " << kThreads << " idle threads";
    go = true;
    cv.notify_all();
  }
  for (std::thread& t : threads) t.join();
  EXPECT_LE(in_use(), before + (std::size_t{1} << 20));
}

}  // namespace
