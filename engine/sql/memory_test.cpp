// A Built container gives what it built, or the refusal once an addition
// was refused: never the part built before it.
#include "engine/sql/memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine::sql::memory {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

TEST(Built, TakeAfterARefusalGivesTheRefusal) {
  base::memory::AccountRef query = base::memory::Account::make(16 * kMiB, nullptr);
  const base::memory::Charging charging(query);
  {
    Built<std::string> text("a text");
    const std::string piece(4096, 'x');
    Result<void> kept;
    while ((kept = text.append(piece))) {
    }
    EXPECT_NE(kept.error().message().find("a text of about"), std::string::npos) << kept.error().message();
    const Result<std::string> taken = std::move(text).take();
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().message(), kept.error().message());
  }
  query->rearm();
  {
    Built<std::vector<int>> list("an array");
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(list.push_back(i));
    const Result<std::vector<int>> taken = std::move(list).take();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->size(), 1000u);
  }
}

// A step answers a block refused inside it with the ceiling's error, and a
// step that ends past a ceiling all the same with that error too.
TEST(Built, AStepAnswersARefusalWithTheCeilingsError) {
  base::memory::AccountRef query = base::memory::Account::make(16 * kMiB, nullptr);
  const base::memory::Charging charging(query);
  const Result<std::size_t> refused = refusing_step([]() -> Result<std::size_t> {
    std::vector<std::string> parts;
    for (int i = 0; i < 1000; ++i) parts.emplace_back(kMiB, 'x');
    return parts.size();
  });
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("MARQUEE_QUERY_MEMORY_LIMIT"), std::string::npos)
      << refused.error().message();
  query->rearm();
  const Result<std::size_t> fine = refusing_step([]() -> Result<std::size_t> { return std::string(kMiB, 'y').size(); });
  ASSERT_TRUE(fine);
  EXPECT_EQ(*fine, kMiB);
}

}  // namespace
}  // namespace engine::sql::memory
