// What a query made for its caller on a thread of its own is charged, once
// handed over, to the caller's account, which its freeing there credits.
#include "base/memory_hand_over.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace base::memory {
namespace {

constexpr std::int64_t kMiB = std::int64_t{1} << 20;

void expect_near(std::int64_t got, std::int64_t want) {
  EXPECT_GE(got, want - kGrain);
  EXPECT_LE(got, want + kGrain);
}

std::unique_ptr<std::vector<char>> make_block(std::int64_t bytes) {
  return std::make_unique<std::vector<char>>(static_cast<std::size_t>(bytes), 'x');
}

// A query's answer made under the query's account on a thread of its own
// and freed by the thread that asked for it: handed over, the asker's
// account holds it until it frees it, the query's nothing; the asker's
// ceiling counts it.
TEST(MemoryHandOver, AnAnswerHandedOverIsChargedToTheTaker) {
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

}  // namespace
}  // namespace base::memory
