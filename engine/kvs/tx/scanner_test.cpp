#include "engine/kvs/tx/scanner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "engine/kvs/rocksdb/datastore.h"
#include "engine/kvs/rocksdb/test_support.h"
#include "engine/kvs/rocksdb/transaction.h"
#include "engine/kvs/tx/test_support.h"

namespace engine::kvs {
namespace {

using rocksdb::RocksdbDatastore;
using rocksdb::test::b;
using rocksdb::test::TempDir;

std::string name(std::size_t i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "k%04zu", i);
  return buf;
}

// A store holding the given keys (value: the key) and a read transaction
// whose fetches are counted: `at` gets, per fetch, how many items had been
// yielded when it was made. `fail_next` fails the next fetch once.
struct Fixture {
  TempDir dir;
  RocksdbDatastore ds = *RocksdbDatastore::open(dir / "db");
  std::vector<std::size_t> at;
  std::size_t yielded = 0;
  bool fail_next = false;

  // Each value the key, or the key followed by `pad` bytes.
  explicit Fixture(const std::vector<std::string>& keys, std::size_t pad = 0) {
    auto w = Transactor(ds.transaction(true, false));
    for (const auto& k : keys) EXPECT_TRUE(w.set(b(k), b(k + std::string(pad, '.'))));
    EXPECT_TRUE(w.commit());
  }
  std::shared_ptr<Transaction> tx() {
    auto seen = [this](std::string_view op) -> Result<void> {
      if (op != "scan" && op != "keys") return {};
      if (fail_next) {
        fail_next = false;
        return fail(err::Tx(std::string("injected")));
      }
      at.push_back(yielded);
      return {};
    };
    return std::make_shared<Transaction>(
        Transactor(std::make_unique<test::WatchedBackend>(ds.transaction(false, false), seen)));
  }
  // Drains the scanner; the keys in order.
  template <class S>
  std::vector<std::string> drain(S& s) {
    std::vector<std::string> out;
    for (;;) {
      auto n = s.next();
      EXPECT_TRUE(n) << n.error().message();
      if (!n || !*n) return out;
      ++yielded;
      if constexpr (std::is_same_v<S, PairScanner>) {
        EXPECT_EQ((*n)->first, Key((*n)->second.begin(), (*n)->second.begin() + (*n)->first.size()));
        out.emplace_back((*n)->first.begin(), (*n)->first.end());
      } else {
        out.emplace_back((*n)->begin(), (*n)->end());
      }
    }
  }
};

std::vector<std::string> names(std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(name(i));
  return out;
}

TEST(Scanner, FetchesInBatchesUntilAShortOrEmptyOne) {
  struct Case {
    std::size_t entries;
    std::vector<std::size_t> fetches;  // items yielded before each fetch
  };
  const std::vector<Case> cases = {
      {0, {0}},
      {1, {0}},
      {49, {0}},
      {50, {0, 50}},  // a full batch needs one more, empty fetch
      {120, {0, 50, 100}},
  };
  for (const auto& c : cases) {
    for (bool pairs : {true, false}) {
      Fixture f(names(c.entries));
      const Range all{b("k"), b("l")};
      std::vector<std::string> got;
      if (pairs) {
        PairScanner s(f.tx(), all);
        EXPECT_EQ(s.batch(), 50u);
        got = f.drain(s);
      } else {
        KeyScanner s(f.tx(), all);
        got = f.drain(s);
      }
      EXPECT_EQ(got, names(c.entries)) << c.entries << " " << pairs;
      EXPECT_EQ(f.at, c.fetches) << c.entries << " " << pairs;
    }
  }
}

// Large values end a batch of pairs at the entry that brings it to
// kFetchBytes (400 kB values: three to a batch), keys-only batches not.
TEST(Scanner, ABatchOfPairsEndsAtItsBytes) {
  constexpr std::size_t kPad = 400000;
  static_assert(2 * kPad < kFetchBytes && 3 * kPad >= kFetchBytes);
  struct Case {
    std::size_t entries;
    std::vector<std::size_t> pair_fetches, key_fetches;
  };
  const std::vector<Case> cases = {
      {2, {0}, {0}},
      {3, {0, 3}, {0}},
      {7, {0, 3, 6}, {0}},
      {60, {0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 36, 39, 42, 45, 48, 51, 54, 57, 60}, {0, 50}},
  };
  for (const auto& c : cases) {
    for (bool pairs : {true, false}) {
      Fixture f(names(c.entries), kPad);
      const Range all{b("k"), b("l")};
      std::vector<std::string> got;
      if (pairs) {
        PairScanner s(f.tx(), all);
        got = f.drain(s);
      } else {
        KeyScanner s(f.tx(), all);
        got = f.drain(s);
      }
      EXPECT_EQ(got, names(c.entries)) << c.entries << " " << pairs;
      EXPECT_EQ(f.at, pairs ? c.pair_fetches : c.key_fetches) << c.entries << " " << pairs;
    }
  }
}

TEST(Scanner, KeysExtendingTheLastKeyOfABatchAreYielded) {
  // The 50th key ends the first batch; the three after it extend it.
  auto keys = names(50);
  const std::string last = keys.back();
  std::vector<std::string> extended = {last + std::string(1, '\0'), last + std::string(1, '\0') + "x",
                                       last + "\x01", last + "\xfe"};
  for (const auto& k : extended) keys.push_back(k);
  for (bool pairs : {true, false}) {
    Fixture f(keys);
    std::vector<std::string> got;
    if (pairs) {
      PairScanner s(f.tx(), Range{b("k"), b("l")});
      got = f.drain(s);
    } else {
      KeyScanner s(f.tx(), Range{b("k"), b("l")});
      got = f.drain(s);
    }
    EXPECT_EQ(got, keys) << pairs;
    EXPECT_EQ(f.at, (std::vector<std::size_t>{0, 50})) << pairs;
  }
}

TEST(Scanner, AFailedFetchIsYieldedOnceAndRetriedFromTheSamePlace) {
  Fixture f(names(120));
  PairScanner s(f.tx(), Range{b("k"), b("l")});
  std::vector<std::string> got;
  for (int i = 0; i < 50; ++i) {
    auto n = s.next();
    ASSERT_TRUE(n && *n);
    got.emplace_back((*n)->first.begin(), (*n)->first.end());
  }
  f.fail_next = true;
  auto err = s.next();
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().message(), "There was a problem with a datastore transaction: injected");
  f.yielded = 50;
  auto rest = f.drain(s);
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_EQ(got, names(120));
  EXPECT_EQ(f.at, (std::vector<std::size_t>{0, 50, 100}));
}

// A read that breaks off once it has copied what it read: the scanner
// hands out none of it, and the read asked again goes on from the last pair
// handed out.
class BreaksAfterReading final : public test::ForwardingBackend {
 public:
  BreaksAfterReading(std::unique_ptr<BackendTransaction> inner, bool& armed)
      : ForwardingBackend(std::move(inner)), armed_(armed) {}
  Result<bool> scan_into(Range r, std::uint32_t limit, std::size_t bytes, Version v, PairBuffer& out) override {
    auto more = inner_->scan_into(std::move(r), limit, bytes, v, out);
    if (more && std::exchange(armed_, false)) return fail(err::Tx(std::string("injected")));
    return more;
  }

 private:
  bool& armed_;
};

TEST(Scanner, AReadThatFailsPartwayHandsOutNothingOfIt) {
  Fixture f(names(120));
  bool armed = false;
  PairScanner s(std::make_shared<Transaction>(
                    Transactor(std::make_unique<BreaksAfterReading>(f.ds.transaction(false, false), armed))),
                Range{b("k"), b("l")});
  std::vector<std::string> got;
  for (int i = 0; i < 50; ++i) {
    auto n = s.next();
    ASSERT_TRUE(n && *n);
    got.emplace_back((*n)->first.begin(), (*n)->first.end());
  }
  armed = true;
  ASSERT_FALSE(s.next());
  auto rest = f.drain(s);
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_EQ(got, names(120));
}

TEST(Scanner, VersionGoesToEveryFetch) {
  Fixture f(names(3));
  KeyScanner s(f.tx(), Range{b("k"), b("l")}, 4);
  auto n = s.next();
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().message(), "The underlying datastore does not support versioned queries");
}

// Run in a child with MARQUEE_NORMAL_FETCH_SIZE=5000 and
// MARQUEE_MAX_STREAM_BATCH_SIZE=1000.
TEST(Scanner, DISABLED_CappedBatchBody) {
  Fixture f(names(2500));
  KeyScanner s(f.tx(), Range{b("k"), b("l")});
  auto got = f.drain(s);
  std::printf("<<<%u %zu", s.batch(), got.size());
  for (auto a : f.at) std::printf(" %zu", a);
  std::printf(">>>\n");
}

TEST(Scanner, StreamBatchSizeCapsTheFetchSize) {
  auto out = rocksdb::test::run_body("Scanner.DISABLED_CappedBatchBody", {{"MARQUEE_NORMAL_FETCH_SIZE", "5000"},
                                                                         {"MARQUEE_MAX_STREAM_BATCH_SIZE", "1000"}});
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "1000 2500 0 1000 2000");
}

}  // namespace
}  // namespace engine::kvs
