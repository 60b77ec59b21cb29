// A range read on the pool in parts hands every stored pair on once, in
// scan order, each at a place that rises with its key; an error ends it in
// its turn, and a record meeting code with effects has the rest read here.
#include "engine/dbs/iter/split_scan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/doc/doc_test_env.h"
#include "engine/key/thing.h"
#include "engine/kvs/tx/transaction.h"

namespace engine::dbs::iter::parallel {
namespace {

using doc::fixture::Exec;
using doc::fixture::put_records;
using doc::fixture::Store;

constexpr int kRecords = 3000;

struct Seen final : SplitScan::Made {
  std::vector<std::pair<kvs::Key, std::uint64_t>> pairs;
};

// What the hooks were handed, in the order they took it.
struct Taken {
  std::vector<kvs::Key> keys;
  std::vector<std::uint64_t> places;
  std::optional<std::string> error;
  std::size_t here_batches = 0;
};

// `stop_at`: the key whose batch ends with that record's error, or with
// its effects; none: neither. The batch holding `slow` takes a while, so
// that batches after it are done before it.
SplitScan::Hooks hooks(Taken& t, const std::optional<kvs::Key>& stop_at, bool effects, int& meanwhile,
                       const std::optional<kvs::Key>& slow = std::nullopt) {
  SplitScan::Hooks h;
  h.read = [stop_at, effects, slow](const JobEnv&, const kvs::PairBuffer& pairs, std::uint64_t base) {
    auto made = std::make_unique<Seen>();
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      const auto k = pairs.key(i);
      kvs::Key key(k.begin(), k.end());
      if (slow && key == *slow) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (stop_at && key == *stop_at) {
        if (effects) made->effects = i;
        else made->error = err::Thrown("met " + std::to_string(base + i));
        break;
      }
      made->pairs.emplace_back(std::move(key), base + i);
    }
    return made;
  };
  h.meanwhile = [&meanwhile]() -> Result<std::optional<std::uint64_t>> {
    ++meanwhile;
    return std::nullopt;
  };
  h.take = [&t](SplitScan::Made& m) -> Result<bool> {
    auto& seen = static_cast<Seen&>(m);
    for (auto& [k, at] : seen.pairs) {
      t.keys.push_back(k);
      t.places.push_back(at);
    }
    if (!m.error) return true;
    t.error = m.error->message();
    return false;
  };
  h.here = [&t](kvs::PairBuffer& pairs, std::uint64_t base) -> Result<void> {
    ++t.here_batches;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      const auto k = pairs.key(i);
      t.keys.emplace_back(k.begin(), k.end());
      t.places.push_back(base + i);
    }
    return {};
  };
  return h;
}

struct Fixture {
  Store s;
  std::optional<Exec> e;
  kvs::Range range;
  std::vector<kvs::Key> all;

  Fixture() {
    put_records(s, "t", kRecords);
    e.emplace(s);
    range = kvs::Range{*key::thing::prefix("test", "test", "t"), *key::thing::suffix("test", "test", "t")};
    auto keys = e->tx->keys(range, kRecords + 1, std::nullopt);
    EXPECT_TRUE(keys);
    if (keys) all = std::move(*keys);
  }
  SplitScan::Ran run(Taken& t, std::optional<kvs::Key> stop_at = std::nullopt, bool effects = false) {
    Jobs jobs(*e->ctx);
    int meanwhile = 0;
    auto r = SplitScan::run(e->ctx, e->opt, e->tx, range, 7, jobs,
                            hooks(t, stop_at, effects, meanwhile, all.empty() ? std::nullopt : std::optional(all[0])));
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    EXPECT_EQ(meanwhile, 1);
    return r ? *r : SplitScan::Ran{};
  }
};

void expect_rising(const std::vector<std::uint64_t>& places, std::uint64_t above, std::uint64_t below) {
  for (std::size_t i = 0; i < places.size(); ++i) {
    EXPECT_GT(places[i], i == 0 ? above : places[i - 1]) << i;
    EXPECT_LT(places[i], below) << i;
  }
}

TEST(SplitScan, EveryPairOnceInScanOrder) {
  Fixture f;
  ASSERT_EQ(f.all.size(), std::size_t(kRecords));
  Taken t;
  const SplitScan::Ran ran = f.run(t);
  EXPECT_FALSE(ran.effects);
  EXPECT_EQ(t.keys, f.all);
  EXPECT_EQ(t.here_batches, 0u);
  expect_rising(t.places, 7, ran.next);
  EXPECT_FALSE(t.error);
}

TEST(SplitScan, AnErrorEndsTheScanInItsTurn) {
  Fixture f;
  Taken t;
  f.run(t, f.all[2000]);
  ASSERT_TRUE(t.error);
  // Whatever the jobs read past it, nothing after it is taken.
  EXPECT_EQ(t.keys, std::vector<kvs::Key>(f.all.begin(), f.all.begin() + 2000));
  expect_rising(t.places, 7, UINT64_MAX);
}

TEST(SplitScan, EffectsHaveTheRestReadHereFromTheirRecord) {
  Fixture f;
  Taken t;
  const SplitScan::Ran ran = f.run(t, f.all[1500], true);
  EXPECT_TRUE(ran.effects);
  EXPECT_GT(t.here_batches, 0u);
  EXPECT_EQ(t.keys, f.all);
  expect_rising(t.places, 7, ran.next + 1);
  EXPECT_FALSE(t.error);
}

TEST(SplitScan, AnEmptyRangeMakesNoCall) {
  Fixture f;
  Taken t;
  Jobs jobs(*f.e->ctx);
  int meanwhile = 0;
  const kvs::Range none{*key::thing::prefix("test", "test", "u"), *key::thing::suffix("test", "test", "u")};
  auto r = SplitScan::run(f.e->ctx, f.e->opt, f.e->tx, none, 7, jobs, hooks(t, std::nullopt, false, meanwhile));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->next, 7u);
  EXPECT_EQ(meanwhile, 0);
  EXPECT_TRUE(t.keys.empty());
}

}  // namespace
}  // namespace engine::dbs::iter::parallel
