/*
 * Checks the byte layout of OffsetRecords in both directions, the error for each kind of damaged
 * value, and storage through a transaction. Expected bytes are built by hand with le, so encode is
 * not merely compared with its own decoder.
 */
#include "engine/idx/ft/offsets.h"

#include <gtest/gtest.h>

#include "engine/idx/ft/ft_test_env.h"

namespace engine::idx::ft {
namespace {

// The count is passed apart from the words, which lets a case claim more or fewer words than it
// holds.
std::vector<std::uint8_t> le(std::uint64_t count, std::vector<std::uint32_t> words) {
  std::vector<std::uint8_t> out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(count >> (8 * i)));
  for (std::uint32_t w : words)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  return out;
}

TEST(OffsetRecords, EncodesAndDecodes) {
  const OffsetRecords one{{{0, 2, 2, 7}}};
  const std::vector<std::uint8_t> bytes = le(5, {1, 0, 2, 2, 7});
  ASSERT_EQ(bytes.size(), 28u);
  EXPECT_EQ(one.encode(), bytes);
  EXPECT_EQ(*OffsetRecords::try_from(bytes), one);
  // No records still encode to 12 bytes, a count of 1 and n = 0; a count of 0 would be refused.
  EXPECT_EQ(OffsetRecords{}.encode(), le(1, {0}));
  EXPECT_EQ(OffsetRecords::try_from(le(1, {0}))->records.size(), 0u);
  EXPECT_EQ(OffsetRecords::try_from({})->records.size(), 0u);
  const OffsetRecords two{{{1, 0, 0, 3}, {1, 4, 5, 9}}};
  EXPECT_EQ(*OffsetRecords::try_from(two.encode()), two);
  // The compact layout: start and end only.
  EXPECT_EQ(*OffsetRecords::try_from(le(4, {1, 3, 2, 7})), (OffsetRecords{{{3, 2, 2, 7}}}));
}

// Each case stops at a different check. With count 5 and n = 2, words 1 and 2 are indexes and
// words 3 and 4 the first start and gen_start, so the end at word 5 is missing: step 5.
TEST(OffsetRecords, RefusesDamagedValues) {
  struct Case {
    std::vector<std::uint8_t> val;
    const char* want;
  } cases[] = {
      {le(0, {}), "Index is corrupted: OffsetRecords::try_from(1)"},
      {le(1, {2}), "Index is corrupted: OffsetRecords::try_from(2)"},
      {le(2, {1, 0}), "Index is corrupted: OffsetRecords::try_from(3)"},
      {le(3, {1, 0, 5}), "Index is corrupted: OffsetRecords::try_from(4)"},
      {le(5, {2, 0, 0, 1, 1}), "Index is corrupted: OffsetRecords::try_from(5)"},
      {{1, 0, 0, 0, 0}, "Bincode error: unexpected end of input"},
      {le(3, {1, 0}), "Bincode error: unexpected end of input"},
      {le(UINT64_MAX, {1}), "Bincode error: unexpected end of input"},
  };
  for (const Case& c : cases) EXPECT_EQ(test::text_of(OffsetRecords::try_from(c.val)), c.want);
}

TEST(Offsets, SetGetRemove) {
  test::FtFixture f;
  auto t = f.tx();
  Offsets o(f.names);
  EXPECT_EQ(*o.get_offsets(*t, 1, 2), std::nullopt);
  const OffsetRecords r{{{0, 1, 1, 4}}};
  ASSERT_TRUE(o.set_offsets(*t, 1, 2, r));
  EXPECT_EQ(*o.get_offsets(*t, 1, 2), std::optional<OffsetRecords>(r));
  // Swapping the two ids must find nothing, which shows that their order in the key matters.
  EXPECT_EQ(*o.get_offsets(*t, 2, 1), std::nullopt);
  ASSERT_TRUE(o.remove_offsets(*t, 1, 2));
  EXPECT_EQ(*o.get_offsets(*t, 1, 2), std::nullopt);
}

}  // namespace
}  // namespace engine::idx::ft
