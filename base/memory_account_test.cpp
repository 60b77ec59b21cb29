// Memory accounts: what a thread makes and frees while it charges an
// account is counted there and in the account's parent, wherever the work
// is handed, and an answer handed over is the taker's; a ceiling refuses
// only the account that adds past it.
#include "base/memory_account.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "base/memory_bounded.h"
#include "base/memory_hand_over.h"
#include "base/pool.h"
#include "base/stack.h"
#include "base/thread.h"

namespace base::memory {
namespace {

constexpr std::int64_t kMiB = std::int64_t{1} << 20;

// What a thread has not told its account yet stays within the grain.
void expect_near(std::int64_t got, std::int64_t want) {
  EXPECT_GE(got, want - kGrain);
  EXPECT_LE(got, want + kGrain);
}

std::unique_ptr<std::vector<char>> make_block(std::int64_t bytes) {
  return std::make_unique<std::vector<char>>(static_cast<std::size_t>(bytes), 'x');
}

// Many small blocks as well as one large one: values are mostly small.
std::unique_ptr<std::vector<std::string>> make_strings(int n) {
  auto v = std::make_unique<std::vector<std::string>>();
  for (int i = 0; i < n; ++i) v->push_back(std::string(100, 'y'));
  return v;
}

TEST(MemoryAccount, CountsWhatTheThreadMakesAndFrees) {
  AccountRef all = Account::make(std::uint64_t{1} << 40, nullptr);
  AccountRef query = Account::make(std::uint64_t{1} << 40, all.get());
  {
    const Charging charging(query);
    auto big = make_block(8 * kMiB);
    auto small = make_strings(100000);
    // Each text's block holds its 101 bytes, as malloc rounds them.
    const auto list = static_cast<std::int64_t>(small->capacity() * sizeof(std::string));
    EXPECT_GE(query->used(), 8 * kMiB + 100000 * 101 + list - kGrain);
    EXPECT_LE(query->used(), 8 * kMiB + 100000 * 112 + list + kGrain);
    expect_near(all->used(), query->used());
    const std::int64_t most = query->used();
    big.reset();
    small.reset();
    expect_near(query->used(), 0);
    // The most held stays, in the parent too.
    auto again = make_block(kMiB);
    expect_near(query->peak(), most);
    expect_near(all->peak(), most);
  }
  // Nothing is charged once the thread stopped charging it.
  auto after = make_block(4 * kMiB);
  expect_near(query->used(), 0);
  EXPECT_EQ(current(), nullptr);
}

TEST(MemoryAccount, HandedWorkChargesTheCallersAccount) {
  AccountRef all = Account::make(std::uint64_t{1} << 40, nullptr);
  AccountRef query = Account::make(std::uint64_t{1} << 40, all.get());
  const Charging charging(query);
  std::vector<std::unique_ptr<std::vector<char>>> kept(3);

  auto pool = base::pool::Pool::start(2, 4, std::size_t(1) << 20);
  ASSERT_TRUE(pool);
  std::atomic<int> ran{0};
  ASSERT_TRUE((*pool)->submit([&] {
    kept[0] = make_block(4 * kMiB);
    ++ran;
  }));
  pool->reset();  // waits for the job
  ASSERT_EQ(ran.load(), 1);

  ASSERT_TRUE(base::thread::run_with_stack(std::size_t(1) << 30, [&] { kept[1] = make_block(4 * kMiB); }));
  struct Arg {
    std::unique_ptr<std::vector<char>>* out;
  } arg{&kept[2]};
  ASSERT_TRUE(base::stack::run_fresh([](void* p) { *static_cast<Arg*>(p)->out = make_block(4 * kMiB); }, &arg));

  for (const auto& k : kept) ASSERT_TRUE(k);
  expect_near(query->used(), 12 * kMiB);
  kept.clear();
  expect_near(query->used(), 0);
}

// A query's answer made under the query's account on a thread of its own
// and freed by the thread that asked for it: handed over, the asker's
// account holds it until it frees it, the query's nothing; the asker's
// ceiling counts it.
TEST(MemoryAccount, AnAnswerHandedOverIsChargedToTheTaker) {
  AccountRef all = Account::make(std::uint64_t{1} << 40, nullptr);
  AccountRef command = Account::make(14 * kMiB, all.get());
  const Charging charging(command);
  std::vector<std::unique_ptr<std::vector<char>>> answers;
  for (int i = 0; i < 4; ++i) {
    AccountRef query = Account::make(std::uint64_t{1} << 40, all.get());
    std::unique_ptr<std::vector<char>> answer;
    std::thread([&] {
      const Charging on_query(query);
      answer = make_block(4 * kMiB);
    }).join();
    expect_near(query->used(), 4 * kMiB);
    hand_over(*query.get());
    expect_near(query->used(), 0);
    answers.push_back(std::move(answer));
    expect_near(command->used(), (i + 1) * 4 * kMiB);
    expect_near(all->used(), (i + 1) * 4 * kMiB);
    // The fourth takes the asker past its own ceiling.
    EXPECT_EQ(command->over(), i < 3 ? Over::None : Over::Own) << i;
  }
  answers.clear();
  expect_near(command->used(), 0);
  expect_near(all->used(), 0);
}

TEST(MemoryAccount, OwnCeilingAndReservations) {
  AccountRef all = Account::make(std::uint64_t{1} << 40, nullptr);
  AccountRef query = Account::make(16 * kMiB, all.get());
  const Charging charging(query);
  auto under = make_block(12 * kMiB);
  EXPECT_EQ(over(), Over::None);
  EXPECT_EQ(query->reserve(8 * kMiB), Over::Own) << "12 + 8 does not fit under 16";
  EXPECT_EQ(query->reserve(2 * kMiB), Over::None);
  expect_near(query->used(), 14 * kMiB);
  query->release(2 * kMiB);
  auto past = make_block(8 * kMiB);
  EXPECT_EQ(over(), Over::Own);
  past.reset();
  EXPECT_EQ(over(), Over::Own) << "the verdict stays until the next piece of work";
  query->rearm();
  EXPECT_EQ(over(), Over::None) << "back under once freed";
}

// Two queries under a shared ceiling: the one whose charges take the total
// past it is refused, the other goes on; and the refused one is let go once
// the total is back under.
TEST(MemoryAccount, TheQueryThatAddsPastTheSharedCeilingIsRefused) {
  AccountRef all = Account::make(40 * kMiB, nullptr);
  AccountRef first = Account::make(std::uint64_t{1} << 40, all.get());
  AccountRef second = Account::make(std::uint64_t{1} << 40, all.get());
  std::unique_ptr<std::vector<char>> a, b;
  {
    const Charging charging(first);
    a = make_block(30 * kMiB);
  }
  {
    const Charging charging(second);
    b = make_block(20 * kMiB);
    EXPECT_EQ(over(), Over::Parent);
  }
  EXPECT_EQ(first->over(), Over::None);
  EXPECT_EQ(second->reserve(kMiB), Over::Parent);
  second->rearm();
  EXPECT_EQ(second->over(), Over::Parent) << "refused while the total is past the ceiling";
  {
    const Charging charging(first);
    a.reset();
  }
  second->rearm();
  {
    const Charging charging(second);
    auto more = make_block(kMiB);
    EXPECT_EQ(over(), Over::None);
  }
  // An account that goes gives back what it still holds.
  expect_near(all->used(), 20 * kMiB);
  second = AccountRef();
  expect_near(all->used(), 0);
  {
    const Charging charging(first);
    b.reset();  // made under the other account: the first one goes below zero
  }
  EXPECT_LT(first->used(), 0);
}

// A ceiling of 2^63 or more is past what the count holds: it is taken as
// the largest one, so that 2^64 - 1 ("no limit") refuses nothing a program
// can hold, instead of wrapping to a negative ceiling that refuses all.
TEST(MemoryAccount, CeilingsPastTheCountMeanNone) {
  for (const std::uint64_t limit : {std::uint64_t{1} << 63, UINT64_MAX, std::uint64_t{INT64_MAX}}) {
    SCOPED_TRACE(limit);
    AccountRef all = Account::make(limit, nullptr);
    AccountRef query = Account::make(limit, all.get());
    EXPECT_EQ(query->limit(), std::uint64_t{INT64_MAX});
    const Charging charging(query);
    auto block = make_block(4 * kMiB);
    EXPECT_EQ(over(), Over::None);
    EXPECT_EQ(query->reserve(kMiB), Over::None);
    EXPECT_EQ(query->would_pass(std::uint64_t{1} << 62), Over::None);
    EXPECT_EQ(query->would_pass(UINT64_MAX), Over::Own) << "more than any count holds";
    EXPECT_EQ(query->reserve(UINT64_MAX), Over::Own);
    query->release(kMiB);
    query->rearm();
    EXPECT_EQ(over(), Over::None);
  }
}

// A container filled under an account stops a grain past its ceiling,
// whatever its pieces: a text by the blocks it moves to, a list by those
// and by what its elements take. It takes nothing once refused and says
// which ceiling; without an account it grows as any container does.
TEST(MemoryBounded, StopsAtTheCeilingAsItGrows) {
  AccountRef all = Account::make(std::uint64_t{1} << 40, nullptr);
  {
    AccountRef query = Account::make(16 * kMiB, all.get());
    const Charging charging(query);
    Bounded<std::string> text;
    const std::string piece(1000, 'x');
    while (text.append(piece)) {
    }
    EXPECT_EQ(text.refused(), Over::Own);
    EXPECT_GT(text.wanted(), text.get().capacity()) << "refused the block it would move to";
    EXPECT_LE(query->used(), 16 * kMiB + kGrain);
    EXPECT_GT(text.get().size(), 4 * kMiB) << "the largest block that fitted was taken";
    const std::size_t held = text.get().size();
    EXPECT_FALSE(text.push_back('y'));
    EXPECT_FALSE(text.reserve(0));
    EXPECT_EQ(text.get().size(), held);
  }
  {
    AccountRef query = Account::make(16 * kMiB, all.get());
    const Charging charging(query);
    Bounded<std::vector<std::string>> parts;
    while (parts.push_back(std::string(200, 'p'))) {
    }
    EXPECT_EQ(parts.refused(), Over::Own);
    EXPECT_LE(query->used(), 16 * kMiB + 2 * kGrain);
    EXPECT_GT(query->used(), 16 * kMiB - 2 * kGrain - static_cast<std::int64_t>(parts.get().capacity() * sizeof(std::string)));
    EXPECT_FALSE(parts.emplace_back(1, 'q'));
  }
  {
    // Refused before anything is made where the block alone is too large.
    AccountRef query = Account::make(16 * kMiB, all.get());
    const Charging charging(query);
    Bounded<std::vector<std::uint64_t>> list;
    const std::int64_t before = query->used();
    EXPECT_FALSE(list.reserve(std::size_t{1} << 40));
    EXPECT_EQ(list.refused(), Over::Own);
    EXPECT_EQ(list.wanted(), std::uint64_t{8} << 40);
    EXPECT_EQ(query->used(), before);
    EXPECT_EQ(list.get().capacity(), 0u);
  }
  {
    // The shared ceiling refuses the same way, naming itself.
    AccountRef shared = Account::make(8 * kMiB, nullptr);
    AccountRef query = Account::make(std::uint64_t{1} << 40, shared.get());
    const Charging charging(query);
    Bounded<std::string> text;
    while (text.append(std::string(4096, 'z'))) {
    }
    EXPECT_EQ(text.refused(), Over::Parent);
  }
  Bounded<std::map<int, int>> free_map;
  Bounded<std::vector<int>> free_list;
  for (int i = 0; i < 100000; ++i) {
    ASSERT_TRUE(free_map.insert_or_assign(i, i));
    ASSERT_TRUE(free_list.push_back(i));
  }
}


// Inside a Refusing scope, the block that would take the account past a
// ceiling is refused where it is made, whatever container asks for it: a
// large block at once, many small ones within a grain of the ceiling; the
// scope says which ceiling. After a refusal, and inside an Unrefusing
// scope or outside any, nothing is refused; a nothrow new is given null.
TEST(MemoryRefusing, RefusesTheBlockThatWouldPassACeiling) {
  AccountRef all = Account::make(std::uint64_t{1} << 40, nullptr);
  struct Case {
    const char* what;
    std::uint64_t own, shared;
    bool small_blocks;
    Over want;
  };
  const Case cases[] = {
      {"one large block, own ceiling", 16 * kMiB, std::uint64_t{1} << 40, false, Over::Own},
      {"small blocks, own ceiling", 16 * kMiB, std::uint64_t{1} << 40, true, Over::Own},
      {"one large block, shared ceiling", std::uint64_t{1} << 40, 16 * kMiB, false, Over::Parent},
      {"small blocks, shared ceiling", std::uint64_t{1} << 40, 16 * kMiB, true, Over::Parent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AccountRef shared = Account::make(c.shared, nullptr);
    AccountRef query = Account::make(c.own, shared.get());
    const Charging charging(query);
    std::vector<std::string> parts;
    bool thrown = false;
    Over said = Over::None;
    {
      const Refusing scope;
      try {
        if (c.small_blocks) {
          parts.reserve(1 << 20);
          for (int i = 0; i < (1 << 20); ++i) parts.emplace_back(100, 'x');
        } else {
          parts.emplace_back(64 * kMiB, 'x');
        }
      } catch (const std::bad_alloc&) {
        thrown = true;
        said = Refusing::refused();
        // The unwinding's own blocks, and any after, are not refused.
        EXPECT_FALSE(refusing());
        EXPECT_NO_THROW(std::string(kMiB, 'y'));
      }
    }
    EXPECT_TRUE(thrown);
    EXPECT_EQ(said, c.want);
    EXPECT_LE(query->used(), static_cast<std::int64_t>(std::min(c.own, c.shared)) + kGrain);
    EXPECT_EQ(query->over(), c.want) << "the verdict is given as the block is refused";
    parts.clear();
    parts.shrink_to_fit();
    query->rearm();
    {
      const Refusing scope;
      {
        const Unrefusing unrefused;
        EXPECT_NO_THROW(std::string(32 * kMiB, 'z'));
      }
      EXPECT_TRUE(refusing());
      EXPECT_EQ(::operator new(64 * kMiB, std::nothrow), nullptr);
      EXPECT_FALSE(refusing());
    }
    EXPECT_NO_THROW(std::string(32 * kMiB, 'z'));
    EXPECT_FALSE(refusing());
  }
  // Without an account nothing is refused.
  const Refusing scope;
  EXPECT_NO_THROW(std::string(64 * kMiB, 'w'));
}

// A trial refuses the nth block made inside a Refusing scope, whatever its
// size and whatever room the account has, and gives the account's verdict
// as a refusal at the ceiling would; blocks outside the scope, or inside an
// Unrefusing one, are not counted. Past the last block nothing is refused.
TEST(MemoryRefusing, ATrialRefusesEachBlockInTurn) {
  AccountRef query = Account::make(std::uint64_t{1} << 40, nullptr);
  const Charging charging(query);
  constexpr int kBlocks = 5;
  for (int nth = 1; nth <= kBlocks + 1; ++nth) {
    SCOPED_TRACE(nth);
    query->rearm();
    start_block_trial(static_cast<std::uint64_t>(nth));
    std::unique_ptr<char[]> before(new char[16]);
    int made = 0;
    Over said = Over::None;
    {
      const Refusing scope;
      try {
        std::unique_ptr<char[]> blocks[kBlocks];
        for (auto& b : blocks) {
          {
            const Unrefusing unrefused;
            std::unique_ptr<char[]> aside(new char[24]);
          }
          b.reset(new char[16]);
          ++made;
        }
      } catch (const std::bad_alloc&) {
        said = Refusing::refused();
      }
    }
    std::unique_ptr<char[]> after(new char[16]);
    const BlockTrial t = end_block_trial();
    if (nth <= kBlocks) {
      EXPECT_EQ(made, nth - 1);
      EXPECT_EQ(said, Over::Own);
      EXPECT_TRUE(t.refused);
      EXPECT_EQ(t.judged, static_cast<std::uint64_t>(nth));
      EXPECT_EQ(query->over(), Over::Own);
    } else {
      EXPECT_EQ(made, kBlocks);
      EXPECT_EQ(said, Over::None);
      EXPECT_FALSE(t.refused);
      EXPECT_EQ(t.judged, static_cast<std::uint64_t>(kBlocks));
      EXPECT_EQ(query->over(), Over::None);
    }
  }
  // What the thread told while every block was judged is still right.
  expect_near(query->used(), 0);
  // Without a trial a small block is not refused, and once one is made the
  // thread's blocks take the hot path again: a handful of small blocks
  // tell the account nothing.
  const Refusing scope;
  std::vector<std::unique_ptr<char[]>> small;
  EXPECT_NO_THROW(small.emplace_back(new char[16]));
  const std::int64_t told = query->used();
  for (int i = 0; i < 8; ++i) small.emplace_back(new char[16]);
  EXPECT_EQ(query->used(), told);
}

}  // namespace
}  // namespace base::memory
