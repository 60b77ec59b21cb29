#include "base/roaring/bitmap64.h"

#include <gtest/gtest.h>
#include <roaring/roaring64map.hh>

#include <new>
#include <random>
#include <set>

#include "base/memory_account.h"

namespace base::roaring {
namespace {

std::string hex(const std::vector<std::uint8_t>& b) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (auto c : b) {
    if (!s.empty()) s += ' ';
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

TEST(Bitmap64, SingleMemberBytes) {
  Bitmap64 b;
  b.add(5);
  std::vector<std::uint8_t> out;
  b.write_portable(out);
  EXPECT_EQ(hex(out),
            "01 00 00 00 00 00 00 00 00 00 00 00 3A 30 00 00 01 00 00 00 00 00 00 00 10 00 00 00 05 00");
}

// Sets with array and bitmap containers, several buckets and the top of the
// range: CRoaring's own 64-bit reader sees the same members, and so do we.
TEST(Bitmap64, PortableFormReadsBackThroughCRoaring) {
  std::mt19937_64 rng(7);
  std::vector<std::vector<std::uint64_t>> cases = {
      {}, {0}, {UINT64_MAX}, {1, 2, 3, 70000, 1ull << 32, (1ull << 32) + 9, 5ull << 40}};
  std::vector<std::uint64_t> dense;
  for (std::uint64_t i = 0; i < 10000; ++i) dense.push_back(i * 3);  // a bitmap container
  cases.push_back(dense);
  std::vector<std::uint64_t> spread;
  for (int i = 0; i < 2000; ++i) spread.push_back(rng() >> (rng() % 64));
  cases.push_back(spread);
  for (const auto& members : cases) {
    Bitmap64 b;
    for (auto v : members) b.add(v);
    std::vector<std::uint8_t> out;
    b.write_portable(out);
    auto theirs = ::Roaring64Map::readSafe(reinterpret_cast<const char*>(out.data()), out.size());
    EXPECT_EQ(theirs.cardinality(), b.cardinality());
    std::vector<std::uint64_t> got(theirs.cardinality());
    theirs.toUint64Array(got.data());
    EXPECT_EQ(got, b.values());
    EXPECT_EQ(theirs.getSizeInBytes(true), out.size());
    std::size_t used = 0;
    out.push_back(0xEE);
    auto ours = Bitmap64::read_portable(out, used);
    ASSERT_TRUE(ours);
    EXPECT_EQ(*ours, b);
    EXPECT_EQ(used, out.size() - 1);
  }
}

TEST(Bitmap64, RefusesTruncatedOrCorruptForms) {
  Bitmap64 b;
  b.add(5);
  b.add(1ull << 33);
  std::vector<std::uint8_t> out;
  b.write_portable(out);
  std::size_t used = 0;
  for (std::size_t n = 0; n < out.size(); ++n)
    EXPECT_FALSE(Bitmap64::read_portable(std::span(out.data(), n), used)) << n;
  auto huge = out;
  huge[7] = 0x7F;  // a bucket count no input could hold
  EXPECT_FALSE(Bitmap64::read_portable(huge, used));
}

// Each block that adding to a new bucket and reading the portable form ask
// for, refused in turn: the set is as it was or as the add makes it, and
// stays whole; a read refused midway keeps nothing of what it read (the
// sanitizer build finds what it would leak).
TEST(Bitmap64, ARefusedBlockLeavesTheSetWhole) {
  const base::memory::AccountRef account = base::memory::Account::make(std::uint64_t{1} << 40, nullptr);
  const base::memory::Charging charging(account);
  std::vector<std::uint8_t> form;
  {
    Bitmap64 c;
    c.add(7);
    c.add(std::uint64_t{3} << 32);
    c.write_portable(form);
  }
  const std::uint64_t high = std::uint64_t{5} << 32;
  for (std::uint64_t nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    Bitmap64 b;
    b.add(1);
    account->rearm();
    base::memory::start_block_trial(nth);
    {
      const base::memory::Refusing refusing;
      try {
        b.add(high);
        std::size_t used = 0;
        (void)Bitmap64::read_portable(form, used);
      } catch (const std::bad_alloc&) {
      }
    }
    const base::memory::BlockTrial trial = base::memory::end_block_trial();
    EXPECT_TRUE(b.contains(1));
    EXPECT_EQ(b.values(), b.contains(high) ? std::vector<std::uint64_t>({1, high}) : std::vector<std::uint64_t>({1}));
    b.add(high);
    EXPECT_EQ(b.cardinality(), 2u);
    if (!trial.refused) break;
  }
}

// Intersection and the ascending walk against std::set, over sets that share
// some buckets and not others and reach the top of the range.
TEST(Bitmap64, IntersectionAndAscendingWalkAgreeWithStdSet) {
  std::mt19937_64 rng(11);
  auto draw = [&](int n) {
    std::set<std::uint64_t> s;
    for (int i = 0; i < n; ++i) {
      const std::uint64_t bucket = rng() % 4 == 0 ? UINT32_MAX : rng() % 3;
      s.insert((bucket << 32) | (rng() % 5000));
    }
    if (rng() % 2) s.insert(UINT64_MAX);
    return s;
  };
  auto bitmap = [](const std::set<std::uint64_t>& s) {
    Bitmap64 b;
    for (auto v : s) b.add(v);
    return b;
  };
  for (int round = 0; round < 50; ++round) {
    const auto x = draw(round * 40), y = draw(round * 40);
    std::set<std::uint64_t> both;
    for (auto v : x)
      if (y.contains(v)) both.insert(v);
    Bitmap64 b = bitmap(x);
    b &= bitmap(y);
    EXPECT_EQ(b, bitmap(both));
    EXPECT_EQ(b.cardinality(), both.size());

    std::vector<std::uint64_t> walked;
    for (auto v = b.next_from(0); v; v = *v == UINT64_MAX ? std::nullopt : b.next_from(*v + 1))
      walked.push_back(*v);
    EXPECT_EQ(walked, std::vector<std::uint64_t>(both.begin(), both.end()));
    // From an arbitrary point, including one between buckets.
    for (std::uint64_t from : {std::uint64_t{0}, std::uint64_t{4999}, (std::uint64_t{1} << 32) + 17,
                               std::uint64_t{3} << 32, UINT64_MAX}) {
      auto it = both.lower_bound(from);
      EXPECT_EQ(b.next_from(from), it == both.end() ? std::nullopt : std::optional(*it)) << from;
    }
  }
  Bitmap64 self = bitmap({1, 2, 1ull << 40});
  self &= self;
  EXPECT_EQ(self.values(), (std::vector<std::uint64_t>{1, 2, 1ull << 40}));
  Bitmap64 none;
  self &= none;
  EXPECT_TRUE(self.empty());
  EXPECT_FALSE(self.next_from(0));
}

}  // namespace
}  // namespace base::roaring
