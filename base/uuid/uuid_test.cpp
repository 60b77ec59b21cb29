#include "base/uuid/uuid.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "base/describe_debug.h"

namespace base::uuid {
namespace {

// Parsing, formatting and generated versions are checked against Python's
// uuid module by the oracle test.

TEST(Uuid, FixedValues) {
  Bytes16 ab;
  ab.fill(0xAB);
  EXPECT_EQ(Uuid(ab).to_string(), "abababab-abab-abab-abab-abababababab");
  EXPECT_EQ(Uuid::nil().to_string(), "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(Uuid::max().to_string(), "ffffffff-ffff-ffff-ffff-ffffffffffff");
  EXPECT_TRUE(Uuid::nil().is_nil());
  EXPECT_TRUE(Uuid::max().is_max());
  EXPECT_EQ(Uuid::nil().version(), 0);
  EXPECT_EQ(base::debug_text(Uuid(ab)), "abababab-abab-abab-abab-abababababab");
  EXPECT_LT(Uuid::nil(), Uuid(ab));
  EXPECT_LT(Uuid(ab), Uuid::max());
}

TEST(Uuid, TimeOrderedVersion7) {
  auto a = Uuid::new_v7(), b = Uuid::new_v7();
  EXPECT_LT(a, b);
  EXPECT_EQ(a.version(), 7);
  EXPECT_EQ(a.variant(), Variant::Rfc4122);
  auto at = Uuid::new_v7_at(0x0123456789AB);
  EXPECT_EQ(at.to_string().substr(0, 13), "01234567-89ab");
  EXPECT_EQ(Uuid::new_v4().version(), 4);
}

// Many threads at once, far more than one millisecond's worth each: every
// thread sees its own UUIDs strictly increase, and no UUID repeats.
TEST(Uuid, Version7IncreasesAcrossThreads) {
  constexpr int kThreads = 8, kEach = 50000;
  std::vector<std::vector<Uuid>> made(kThreads);
  std::vector<std::thread> threads;
  for (auto& m : made)
    threads.emplace_back([&m] {
      m.reserve(kEach);
      for (int i = 0; i < kEach; ++i) m.push_back(Uuid::new_v7());
    });
  for (auto& t : threads) t.join();
  std::vector<Uuid> all;
  for (const auto& m : made) {
    for (std::size_t i = 1; i < m.size(); ++i) ASSERT_LT(m[i - 1], m[i]) << i;
    all.insert(all.end(), m.begin(), m.end());
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  for (const auto& u : all) {
    ASSERT_EQ(u.version(), 7);
    ASSERT_EQ(u.variant(), Variant::Rfc4122);
  }
  // The random tails differ even though the buffers are per thread.
  std::vector<std::array<std::uint8_t, 4>> tails;
  for (const auto& m : made) tails.push_back({m[0].bytes()[12], m[0].bytes()[13], m[0].bytes()[14], m[0].bytes()[15]});
  std::sort(tails.begin(), tails.end());
  EXPECT_EQ(std::adjacent_find(tails.begin(), tails.end()), tails.end());
}

// A forked child does not repeat the random bytes its parent had buffered.
TEST(Uuid, ForkedChildDrawsFreshBytes) {
  (void)Uuid::new_v4();  // fill this thread's buffer
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    const auto u = Uuid::new_v4().bytes();
    (void)!write(fds[1], u.data(), u.size());
    _exit(0);
  }
  const auto mine = Uuid::new_v4().bytes();
  Bytes16 theirs{};
  ASSERT_EQ(read(fds[0], theirs.data(), theirs.size()), 16);
  waitpid(pid, nullptr, 0);
  close(fds[0]);
  close(fds[1]);
  EXPECT_NE(mine, theirs);
}

TEST(Ulid, KnownTextAndParts) {
  auto u = Ulid::parse("01ARZ3NDEKTSV4RRFFQ69G5FAV");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->timestamp_ms(), 1469922850259u);
  EXPECT_EQ(Ulid::parse("01arz3ndektsv4rrffq69g5fav"), u);
  EXPECT_EQ(u->to_string(), "01ARZ3NDEKTSV4RRFFQ69G5FAV");

  auto p = Ulid::from_parts(0xFFFF'0000'0000'0001ull, ~static_cast<unsigned __int128>(0));
  EXPECT_EQ(p.timestamp_ms(), 1u);  // only the low 48 bits
  EXPECT_EQ(p.random_bits(), (static_cast<unsigned __int128>(1) << 80) - 1);
  EXPECT_EQ(Ulid::parse(p.to_string()), p);

  EXPECT_EQ(Ulid::generate_at(-5).to_string().substr(0, 10), "0000000000");
  EXPECT_EQ(Ulid::generate_at(1469922850259).to_string().substr(0, 10), "01ARZ3NDEK");
}

TEST(Ulid, TextChecks) {
  EXPECT_TRUE(Ulid::is_valid_text("Z1ARZ3NDEKTSV4RRFFQ69G5FAV"));  // looser than parse
  EXPECT_FALSE(Ulid::parse("Z1ARZ3NDEKTSV4RRFFQ69G5FAV"));
  EXPECT_FALSE(Ulid::is_valid_text("01ARZ3NDEKTSV4RRFFQ69G5FA"));
  EXPECT_FALSE(Ulid::is_valid_text("01ARZ3NDEKTSV4RRFFQ69G5FAVV"));
  EXPECT_FALSE(Ulid::is_valid_text("01ARZ3NDEKTSV4RRFFQ69G5FAO"));
  EXPECT_FALSE(Ulid::is_valid_text("01ARZ3NDEKTSV4RRFFQ69G5FAi"));
}

}  // namespace
}  // namespace base::uuid
