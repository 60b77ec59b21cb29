#include "engine/kvs/rocksdb/transaction.h"

#include <gtest/gtest.h>
#include <rocksdb/db.h>
#include <rocksdb/options.h>
#include <rocksdb/utilities/optimistic_transaction_db.h>

#include <functional>
#include <map>
#include <random>

#include "base/memory_account.h"
#include "engine/kvs/rocksdb/datastore.h"
#include "engine/kvs/rocksdb/handle.h"
#include "engine/kvs/rocksdb/test_support.h"
#include "engine/kvs/rocksdb/tuning.h"
#include "engine/sql/kept.h"

namespace engine::kvs::rocksdb {
namespace {

using test::b;
using test::TempDir;
using Tx = std::unique_ptr<RocksdbTransaction>;

const std::string kFinished = "Couldn't update a finished transaction";
const std::string kReadonly = "Couldn't write to a read only transaction";
const std::string kVersions = "The underlying datastore does not support versioned queries";
const std::string kExists = "The key being inserted already exists";
const std::string kNotMet = "Value being checked was not correct";

template <class T>
std::string outcome(const Result<T>& r) {
  return r ? "ok" : r.error().message();
}

class RocksdbTransactionTest : public ::testing::Test {
 protected:
  RocksdbTransactionTest() : ds_(RocksdbDatastore::open(dir_ / "s").value()) {}
  Tx begin(bool write = true) { return ds_.transaction(write, false); }
  void commit_pairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
    auto tx = begin();
    for (const auto& [k, v] : pairs) ASSERT_TRUE(tx->set(b(k), Val(v.begin(), v.end()), std::nullopt));
    ASSERT_TRUE(tx->commit());
  }
  std::optional<Val> committed(std::string_view k) { return begin(false)->get(b(k), std::nullopt).value(); }

  TempDir dir_;
  RocksdbDatastore ds_;
};

Val v(std::string_view s) { return Val(s.begin(), s.end()); }

template <class F>
Result<void> then(Result<void> first, F&& next) {
  return first ? next() : first;
}

// Every operation on every state: versions first, then finished, then
// read-only, with the fixed texts.
TEST_F(RocksdbTransactionTest, ChecksComeInTheirOrder) {
  enum State { Open, Committed, Cancelled, FailedCommit };
  using Op = std::function<std::string(RocksdbTransaction&)>;
  std::map<std::string, Op> ops = {
      {"cancel", [](RocksdbTransaction& t) { return outcome(t.cancel()); }},
      {"commit", [](RocksdbTransaction& t) { return outcome(t.commit()); }},
      {"get", [](RocksdbTransaction& t) { return outcome(t.get(b("k"), std::nullopt)); }},
      {"get@1", [](RocksdbTransaction& t) { return outcome(t.get(b("k"), 1)); }},
      {"exists", [](RocksdbTransaction& t) { return outcome(t.exists(b("k"), std::nullopt)); }},
      {"exists@1", [](RocksdbTransaction& t) { return outcome(t.exists(b("k"), 1)); }},
      {"keys", [](RocksdbTransaction& t) { return outcome(t.keys(Range{b("a"), b("z")}, 10, std::nullopt)); }},
      {"keys@1", [](RocksdbTransaction& t) { return outcome(t.keys(Range{b("a"), b("z")}, 10, 1)); }},
      {"scan", [](RocksdbTransaction& t) { return outcome(t.scan(Range{b("a"), b("z")}, 10, std::nullopt)); }},
      {"scan@1", [](RocksdbTransaction& t) { return outcome(t.scan(Range{b("a"), b("z")}, 10, 1)); }},
      {"scan_versions", [](RocksdbTransaction& t) { return outcome(t.scan_versions(Range{b("a"), b("z")}, 10)); }},
      {"scan_into", [](RocksdbTransaction& t) { PairBuffer p; return outcome(t.scan_into(Range{b("a"), b("z")}, 10, SIZE_MAX, std::nullopt, p)); }},
      {"scan_into@1", [](RocksdbTransaction& t) { PairBuffer p; return outcome(t.scan_into(Range{b("a"), b("z")}, 10, SIZE_MAX, 1, p)); }},
      {"set", [](RocksdbTransaction& t) { return outcome(t.set(b("n"), v("x"), std::nullopt)); }},
      {"set@1", [](RocksdbTransaction& t) { return outcome(t.set(b("n"), v("x"), 1)); }},
      {"put", [](RocksdbTransaction& t) { return outcome(t.put(b("n"), v("x"), std::nullopt)); }},
      {"put@1", [](RocksdbTransaction& t) { return outcome(t.put(b("n"), v("x"), 1)); }},
      {"putc", [](RocksdbTransaction& t) { return outcome(t.putc(b("n"), v("x"), std::nullopt)); }},
      {"del", [](RocksdbTransaction& t) { return outcome(t.del(b("n"))); }},
      {"delc", [](RocksdbTransaction& t) { return outcome(t.delc(b("n"), std::nullopt)); }},
  };
  struct Case {
    bool write;
    State state;
    std::map<std::string, std::string> expected;  // ops not named give ok
  };
  auto all = [&](const std::string& text) {
    std::map<std::string, std::string> m;
    for (const auto& [name, op] : ops) m[name] = name.ends_with("@1") ? kVersions : text;
    m["scan_versions"] = text;
    return m;
  };
  std::vector<Case> cases = {
      {true, Open, {{"get@1", kVersions}, {"exists@1", kVersions}, {"keys@1", kVersions}, {"scan@1", kVersions},
                    {"scan_into@1", kVersions}, {"scan_versions", kVersions}, {"set@1", kVersions}, {"put@1", kVersions}}},
      {false, Open, {{"get@1", kVersions}, {"exists@1", kVersions}, {"keys@1", kVersions}, {"scan@1", kVersions},
                     {"scan_into@1", kVersions}, {"scan_versions", kVersions}, {"set@1", kVersions}, {"put@1", kVersions},
                     {"commit", kReadonly}, {"set", kReadonly}, {"put", kReadonly}, {"putc", kReadonly},
                     {"del", kReadonly}, {"delc", kReadonly}}},
      {true, Committed, all(kFinished)},
      {true, Cancelled, all(kFinished)},
      {false, Cancelled, all(kFinished)},
      {true, FailedCommit, all(kFinished)},
  };
  for (const auto& c : cases) {
    for (const auto& [name, op] : ops) {
      auto t = begin(c.write);
      if (c.state == FailedCommit) {
        auto rival = begin();
        ASSERT_TRUE(rival->set(b("c"), v("r"), std::nullopt));
        ASSERT_TRUE(t->set(b("c"), v("t"), std::nullopt));
        ASSERT_TRUE(rival->commit());
        ASSERT_FALSE(t->commit());
      }
      if (c.state == Committed) {
        ASSERT_TRUE(t->commit());
      }
      if (c.state == Cancelled) {
        ASSERT_TRUE(t->cancel());
      }
      auto it = c.expected.find(name);
      EXPECT_EQ(op(*t), it == c.expected.end() ? "ok" : it->second)
          << name << " write=" << c.write << " state=" << c.state;
    }
  }
}

TEST_F(RocksdbTransactionTest, ReadOnlyCommitLeavesItOpen) {
  auto t = begin(false);
  EXPECT_EQ(outcome(t->commit()), kReadonly);
  EXPECT_FALSE(t->closed());
  EXPECT_TRUE(t->get(b("k"), std::nullopt));
  EXPECT_TRUE(t->cancel());
  EXPECT_TRUE(t->closed());
}

// The conditional writes against a key holding "v", one holding the empty
// value and an absent one; each case runs in a fresh transaction and shows
// what the key holds afterwards in that transaction.
TEST_F(RocksdbTransactionTest, ConditionalWrites) {
  commit_pairs({{"k", "v"}, {"z", ""}});
  using Op = std::function<Result<void>(RocksdbTransaction&)>;
  auto some = [](std::string_view s) { return std::optional<ValIn>(v(s)); };
  struct Case {
    std::string name;
    Op op;
    std::string key;
    std::string expected;
    std::optional<std::string> after;
  };
  std::vector<Case> cases = {
      {"put absent", [](RocksdbTransaction& t) { return t.put(b("a"), v("n"), std::nullopt); }, "a", "ok", "n"},
      {"put present", [](RocksdbTransaction& t) { return t.put(b("k"), v("n"), std::nullopt); }, "k", kExists, "v"},
      {"put empty value", [](RocksdbTransaction& t) { return t.put(b("z"), v("n"), std::nullopt); }, "z", kExists, ""},
      {"put after own set",
       [](RocksdbTransaction& t) { return then(t.set(b("a"), v("1"), std::nullopt), [&] { return t.put(b("a"), v("2"), std::nullopt); }); },
       "a", kExists, "1"},
      {"put after own delete",
       [](RocksdbTransaction& t) { return then(t.del(b("k")), [&] { return t.put(b("k"), v("2"), std::nullopt); }); },
       "k", "ok", "2"},
      {"putc equal", [&](RocksdbTransaction& t) { return t.putc(b("k"), v("n"), some("v")); }, "k", "ok", "n"},
      {"putc different", [&](RocksdbTransaction& t) { return t.putc(b("k"), v("n"), some("w")); }, "k", kNotMet, "v"},
      {"putc expected longer", [&](RocksdbTransaction& t) { return t.putc(b("k"), v("n"), some("vv")); }, "k", kNotMet, "v"},
      {"putc expected shorter", [&](RocksdbTransaction& t) { return t.putc(b("k"), v("n"), some("")); }, "k", kNotMet, "v"},
      {"putc none on present", [](RocksdbTransaction& t) { return t.putc(b("k"), v("n"), std::nullopt); }, "k", kNotMet, "v"},
      {"putc none on empty value", [](RocksdbTransaction& t) { return t.putc(b("z"), v("n"), std::nullopt); }, "z", kNotMet, ""},
      {"putc none on absent", [](RocksdbTransaction& t) { return t.putc(b("a"), v("n"), std::nullopt); }, "a", "ok", "n"},
      {"putc none twice",
       [](RocksdbTransaction& t) {
         return then(t.putc(b("a"), v("1"), std::nullopt), [&] { return t.putc(b("a"), v("2"), std::nullopt); });
       },
       "a", kNotMet, "1"},
      {"putc expected on absent", [&](RocksdbTransaction& t) { return t.putc(b("a"), v("n"), some("v")); }, "a", kNotMet, std::nullopt},
      {"delc equal", [&](RocksdbTransaction& t) { return t.delc(b("k"), some("v")); }, "k", "ok", std::nullopt},
      {"delc different", [&](RocksdbTransaction& t) { return t.delc(b("k"), some("x")); }, "k", kNotMet, "v"},
      {"delc none on present", [](RocksdbTransaction& t) { return t.delc(b("k"), std::nullopt); }, "k", kNotMet, "v"},
      {"delc none on empty value", [](RocksdbTransaction& t) { return t.delc(b("z"), std::nullopt); }, "z", kNotMet, ""},
      {"delc none on absent", [](RocksdbTransaction& t) { return t.delc(b("a"), std::nullopt); }, "a", "ok", std::nullopt},
      {"delc expected on absent", [&](RocksdbTransaction& t) { return t.delc(b("a"), some("v")); }, "a", kNotMet, std::nullopt},
      {"del absent", [](RocksdbTransaction& t) { return t.del(b("a")); }, "a", "ok", std::nullopt},
      {"del present", [](RocksdbTransaction& t) { return t.del(b("k")); }, "k", "ok", std::nullopt},
  };
  for (const auto& c : cases) {
    auto t = begin();
    EXPECT_EQ(outcome(c.op(*t)), c.expected) << c.name;
    auto got = t->get(b(c.key), std::nullopt).value();
    std::optional<std::string> after;
    if (got) after = std::string(got->begin(), got->end());
    EXPECT_EQ(after, c.after) << c.name;
    // An error leaves the transaction open and writable.
    EXPECT_TRUE(t->set(b("other"), v("o"), std::nullopt)) << c.name;
    ASSERT_TRUE(t->cancel());
  }
}

// A typed value is written into bytes only once the checks have passed.
TEST_F(RocksdbTransactionTest, TypedValuesAreWrittenOnlyAfterTheChecks) {
  static int written = 0;
  static const int value = 7;
  auto typed = [] {
    return ValIn(&value, [](Val& out, const void* p) -> Result<void> {
      ++written;
      out.push_back(static_cast<std::uint8_t>(*static_cast<const int*>(p)));
      return {};
    });
  };
  auto ro = begin(false);
  EXPECT_FALSE(ro->set(b("t"), typed(), std::nullopt));
  EXPECT_FALSE(ro->put(b("t"), typed(), 3));
  EXPECT_EQ(written, 0);
  auto rw = begin();
  ASSERT_TRUE(rw->putc(b("t"), typed(), std::nullopt));
  ASSERT_TRUE(rw->delc(b("t"), typed()));
  EXPECT_EQ(written, 2);
}

// Range reads against a sorted map, with writes and deletes of the
// transaction itself over committed data, on keys of few distinct bytes so
// that prefixes, 0x00 and 0xFF meet often.
TEST_F(RocksdbTransactionTest, RangeReadsMatchASortedMap) {
  std::mt19937 rng(17);
  auto key = [&] {
    static const std::uint8_t alphabet[] = {0x00, 0x01, 'a', 0x7F, 0x80, 0xFF};
    Key k(rng() % 4);
    for (auto& c : k) c = alphabet[rng() % 6];
    return k;
  };
  std::map<Key, Val> model;
  for (int round = 0; round < 8; ++round) {
    auto t = begin();
    for (int i = 0; i < 40; ++i) {
      Key k = key();
      if (rng() % 3 == 0) {
        ASSERT_TRUE(t->del(k));
        model.erase(k);
      } else {
        Val val{static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(i)};
        ASSERT_TRUE(t->set(k, val, std::nullopt));
        model[k] = val;
      }
    }
    for (int q = 0; q < 60; ++q) {
      Range r{key(), key()};
      std::uint32_t limit = rng() % 8;
      std::vector<Pair> expected;
      for (auto it = model.lower_bound(r.start); it != model.end() && it->first < r.end && expected.size() < limit; ++it)
        expected.emplace_back(it->first, it->second);
      EXPECT_EQ(t->scan(r, limit, std::nullopt).value(), expected);
      // Into a buffer, after what it holds, also bounded by bytes: this
      // back end's own copy and the default through scan. Own says there is
      // more exactly when entries are left after a read that stopped at a
      // bound; the default may say so at the range's end too.
      const std::size_t bytes = rng() % 2 ? SIZE_MAX : rng() % 24 + 1;
      std::vector<Pair> bounded;
      std::size_t taken = 0;
      for (const Pair& p : expected) {
        if (taken >= bytes) break;
        bounded.push_back(p);
        taken += p.first.size() + p.second.size();
      }
      std::size_t in_range = 0;
      for (auto it = model.lower_bound(r.start); it != model.end() && it->first < r.end; ++it) ++in_range;
      const bool left = bounded.size() < in_range && limit > 0;
      for (bool own : {true, false}) {
        PairBuffer buf;
        buf.append(b("held"), v("before"));
        auto got = own ? t->scan_into(r, limit, bytes, std::nullopt, buf)
                       : t->BackendTransaction::scan_into(r, limit, bytes, std::nullopt, buf);
        ASSERT_TRUE(got) << got.error().message();
        std::vector<Pair> pairs;
        for (std::size_t i = 0; i < buf.size(); ++i)
          pairs.emplace_back(Key(buf.key(i).begin(), buf.key(i).end()), Val(buf.val(i).begin(), buf.val(i).end()));
        std::vector<Pair> want{{b("held"), v("before")}};
        want.insert(want.end(), bounded.begin(), bounded.end());
        EXPECT_EQ(pairs, want) << (own ? "own" : "default") << " bytes " << bytes;
        if (own) {
          EXPECT_EQ(*got, left) << "bytes " << bytes << " limit " << limit;
        } else if (left) {
          EXPECT_TRUE(*got) << "bytes " << bytes << " limit " << limit;
        }
      }
      std::vector<Key> keys;
      for (auto& [k, _] : expected) keys.push_back(k);
      EXPECT_EQ(t->keys(r, limit, std::nullopt).value(), keys);
      // The same range from its end downwards, against the default that
      // reads the whole range forwards.
      std::vector<Pair> backwards;
      if (r.start < r.end)
        for (auto it = model.lower_bound(r.end); it != model.begin() && backwards.size() < limit;) {
          --it;
          if (it->first < r.start) break;
          backwards.emplace_back(it->first, it->second);
        }
      EXPECT_EQ(t->scanr(r, limit, std::nullopt).value(), backwards);
      EXPECT_EQ(t->BackendTransaction::scanr(r, limit, std::nullopt).value(), backwards);
    }
    ASSERT_TRUE(t->commit());
  }
}

// A range read page by page, each page starting after the last key of the
// one before (as a scanner asks), with writes, save-point rollbacks and
// reads of other ranges between the pages: every page and every count is
// what the sorted map holds at that moment, whether or not a page goes on
// from the iterator the one before left.
TEST_F(RocksdbTransactionTest, PagedReadsSeeTheWritesBetweenPages) {
  std::mt19937 rng(5);
  std::map<Key, Val> model;
  auto t = begin();
  for (int i = 0; i < 200; i += 2) {
    Key k{static_cast<std::uint8_t>('a' + i / 26), static_cast<std::uint8_t>('a' + i % 26)};
    ASSERT_TRUE(t->set(k, v("x"), std::nullopt));
    model[k] = v("x");
  }
  ASSERT_TRUE(t->commit());
  for (int round = 0; round < 12; ++round) {
    t = begin();
    std::map<Key, Val> saved = model;
    bool save_point = false;
    Range whole{b("a"), b("z")};
    Key start = whole.start;
    for (;;) {
      const std::uint32_t limit = 1 + rng() % 9;
      std::vector<Pair> expected;
      for (auto it = model.lower_bound(start); it != model.end() && it->first < whole.end && expected.size() < limit; ++it)
        expected.emplace_back(it->first, it->second);
      std::uint64_t rest = 0;
      for (auto it = model.lower_bound(start); it != model.end() && it->first < whole.end; ++it) ++rest;
      switch (rng() % 4) {
        case 0: {
          ASSERT_EQ(t->scan(Range{start, whole.end}, limit, std::nullopt).value(), expected);
          break;
        }
        case 1: {
          std::vector<Key> keys;
          for (auto& [k, _] : expected) keys.push_back(k);
          ASSERT_EQ(t->keys(Range{start, whole.end}, limit, std::nullopt).value(), keys);
          break;
        }
        case 2: {
          Count c = t->count(Range{start, whole.end}, limit, std::nullopt).value();
          ASSERT_EQ(c.n, expected.size());
          ASSERT_EQ(c.next.has_value(), expected.size() == limit && rest > limit);
          break;
        }
        default: {
          ASSERT_EQ(t->count(Range{start, whole.end}, 1000, std::nullopt).value().n, rest);
          ASSERT_EQ(t->scan(Range{start, whole.end}, limit, std::nullopt).value(), expected);
        }
      }
      if (expected.size() < limit) break;
      start = append(expected.back().first, 0x00);
      // What happens between two pages: nothing, a read elsewhere, a write
      // ahead of or behind the next page, a save point or its rollback.
      const Key k{static_cast<std::uint8_t>('a' + rng() % 8), static_cast<std::uint8_t>('a' + rng() % 26)};
      switch (rng() % 6) {
        case 0:
          ASSERT_TRUE(t->set(k, v("y"), std::nullopt));
          model[k] = v("y");
          break;
        case 1:
          ASSERT_TRUE(t->del(k));
          model.erase(k);
          break;
        case 2:
          (void)t->scan(Range{b("h"), b("i")}, 3, std::nullopt).value();
          break;
        case 3:
          if (!save_point) {
            ASSERT_TRUE(t->new_save_point());
            saved = model;
            save_point = true;
          }
          break;
        case 4:
          if (save_point) {
            ASSERT_TRUE(t->rollback_to_save_point());
            model = saved;
            save_point = false;
          }
          break;
        default:
          break;
      }
    }
    ASSERT_TRUE(t->commit());
  }
}

// A scan read into buffers page by page over megabytes of flushed pairs,
// far past the part of a scan read through the block cache: every pair once
// and in order where the scan goes on without keeping its blocks, over the
// store alone and over writes of the transaction's own, pages cut by count
// and by bytes.
TEST_F(RocksdbTransactionTest, ALongPagedScanGivesEveryPairOnce) {
  std::mt19937 rng(11);
  std::map<Key, Val> model;
  auto key = [](int i) {
    char k[16];
    std::snprintf(k, sizeof k, "r%06d", i);
    return b(k);
  };
  for (int part = 0; part < 4; ++part) {
    auto t = begin();
    for (int i = part * 1000; i < (part + 1) * 1000; ++i) {
      Val val(700 + rng() % 600, static_cast<std::uint8_t>(i));
      ASSERT_TRUE(t->set(key(i), val, std::nullopt));
      model[key(i)] = val;
    }
    ASSERT_TRUE(t->commit());
  }
  // Closed and opened again: its last copy flushes the write buffers, so
  // that the pairs are read from tables, through the block cache.
  { RocksdbDatastore flushed = std::move(ds_); }
  ds_ = RocksdbDatastore::open(dir_ / "s").value();
  for (bool own_writes : {false, true}) {
    auto t = begin();
    std::map<Key, Val> seen = model;
    if (own_writes)
      for (int i = 0; i < 4000; i += 97) {
        ASSERT_TRUE(t->del(key(i)));
        seen.erase(key(i));
        Key between = append(key(i + 1), 'x');
        ASSERT_TRUE(t->set(between, v("own"), std::nullopt));
        seen[between] = v("own");
      }
    std::vector<Pair> got;
    Key start = b("r");
    for (bool more = true; more;) {
      PairBuffer buf;
      const std::uint32_t limit = 1 + rng() % 300;
      const std::size_t bytes = rng() % 2 ? SIZE_MAX : 1 + rng() % 200000;
      more = t->scan_into(Range{start, b("s")}, limit, bytes, std::nullopt, buf).value();
      for (std::size_t i = 0; i < buf.size(); ++i)
        got.emplace_back(Key(buf.key(i).begin(), buf.key(i).end()), Val(buf.val(i).begin(), buf.val(i).end()));
      if (buf.size() > 0) start = append(got.back().first, 0x00);
    }
    EXPECT_EQ(got, std::vector<Pair>(seen.begin(), seen.end())) << "own writes " << own_writes;
  }
}

// The same long scan's mark on the block cache, read from the store's own
// count: what it read past its first eighth of the cache is not kept, where
// before the whole 4 MB range stayed in the 8 MiB cache.
TEST(RocksdbLongScan, KeepsLittleMoreThanItsFirstPartInTheBlockCache) {
  TempDir dir;
  auto o = tuned_options().value();
  o.create_if_missing = true;
  ::rocksdb::OptimisticTransactionDB* db = nullptr;
  ASSERT_TRUE(::rocksdb::OptimisticTransactionDB::Open(o, dir / "s", &db).ok());
  auto handle = std::make_shared<Handle>(db);
  ::rocksdb::DB* base = db->GetBaseDB();
  auto key = [](int i) {
    char k[16];
    std::snprintf(k, sizeof k, "r%06d", i);
    return b(k);
  };
  {
    RocksdbTransaction t(handle, true);
    for (int i = 0; i < 4000; ++i) ASSERT_TRUE(t.set(key(i), Val(1000, static_cast<std::uint8_t>(i)), std::nullopt));
    ASSERT_TRUE(t.commit());
  }
  ASSERT_TRUE(base->Flush(::rocksdb::FlushOptions()).ok());
  auto cached = [&] {
    std::uint64_t v = 0;
    EXPECT_TRUE(base->GetIntProperty(::rocksdb::DB::Properties::kBlockCacheUsage, &v));
    return v;
  };
  const std::uint64_t before = cached();
  {
    RocksdbTransaction t(handle, false);
    std::size_t pairs = 0;
    Key start = b("r");
    for (bool more = true; more;) {
      PairBuffer buf;
      more = t.scan_into(Range{start, b("s")}, 256, SIZE_MAX, std::nullopt, buf).value();
      pairs += buf.size();
      if (buf.size() > 0) start = append(Key(buf.key(buf.size() - 1).begin(), buf.key(buf.size() - 1).end()), 0x00);
    }
    EXPECT_EQ(pairs, 4000u);
  }
  EXPECT_LT(cached() - before, sql::kept::kStoreBlockCacheBytes / 4);
}

TEST_F(RocksdbTransactionTest, ReadsSeeTheSnapshotAndOwnWrites) {
  commit_pairs({{"a", "1"}, {"b", "2"}});
  auto t = begin();
  commit_pairs({{"c", "3"}, {"a", "changed"}});
  ASSERT_TRUE(t->set(b("d"), v("4"), std::nullopt));
  ASSERT_TRUE(t->del(b("b")));
  EXPECT_EQ(t->get(b("a"), std::nullopt).value(), v("1"));
  EXPECT_FALSE(t->exists(b("c"), std::nullopt).value());
  EXPECT_TRUE(t->exists(b("d"), std::nullopt).value());
  EXPECT_FALSE(t->exists(b("b"), std::nullopt).value());
  EXPECT_EQ(t->keys(Range{b("a"), b("z")}, 10, std::nullopt).value(), (std::vector<Key>{b("a"), b("d")}));
  // Having read a key another transaction changed does not conflict.
  EXPECT_TRUE(t->commit());
  EXPECT_EQ(committed("a"), v("changed"));
  EXPECT_EQ(committed("b"), std::nullopt);
}

TEST_F(RocksdbTransactionTest, WriteConflictFailsTheLaterCommit) {
  auto first = begin();
  auto second = begin();
  ASSERT_TRUE(first->set(b("k"), v("1"), std::nullopt));
  ASSERT_TRUE(second->put(b("k"), v("2"), std::nullopt));
  ASSERT_TRUE(first->commit());
  auto r = second->commit();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(err::Kind::Tx));
  EXPECT_TRUE(r.error().message().starts_with("There was a problem with a datastore transaction: Resource busy"))
      << r.error().message();
  EXPECT_TRUE(second->closed());
  EXPECT_EQ(committed("k"), v("1"));
}

// A condition judged on a snapshot that another commit has since outdated
// fails the commit, whether or not it let the write through.
TEST_F(RocksdbTransactionTest, AConditionOnAnOutdatedKeyFailsTheCommit) {
  auto some = [](std::string_view s) { return std::optional<ValIn>(v(s)); };
  using Op = std::function<Result<void>(RocksdbTransaction&)>;
  struct Case {
    std::string name;
    Op op;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"delc that found nothing", [&](RocksdbTransaction& t) { return t.delc(b("k"), some("1")); }, kNotMet},
      {"putc that found nothing", [&](RocksdbTransaction& t) { return t.putc(b("k"), v("2"), some("1")); }, kNotMet},
      {"putc of an absent key", [](RocksdbTransaction& t) { return t.putc(b("k"), v("2"), std::nullopt); }, "ok"},
  };
  for (const auto& c : cases) {
    {
      auto clear = begin();
      ASSERT_TRUE(clear->del(b("k")));
      ASSERT_TRUE(clear->commit());
    }
    auto mine = begin();
    commit_pairs({{"k", "1"}});
    EXPECT_EQ(outcome(c.op(*mine)), c.outcome) << c.name;
    ASSERT_TRUE(mine->set(b("other"), v("o"), std::nullopt));
    auto r = mine->commit();
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().message().starts_with("There was a problem with a datastore transaction: Resource busy"))
        << c.name << ": " << r.error().message();
    EXPECT_EQ(committed("k"), v("1")) << c.name;
  }
}

TEST_F(RocksdbTransactionTest, SavePoints) {
  auto t = begin();
  auto none = t->rollback_to_save_point();
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().is(err::Kind::Tx)) << none.error().message();
  EXPECT_FALSE(t->release_last_save_point());

  ASSERT_TRUE(t->set(b("a"), v("1"), std::nullopt));
  ASSERT_TRUE(t->new_save_point());
  ASSERT_TRUE(t->set(b("b"), v("2"), std::nullopt));
  ASSERT_TRUE(t->new_save_point());
  ASSERT_TRUE(t->set(b("c"), v("3"), std::nullopt));
  ASSERT_TRUE(t->del(b("a")));
  ASSERT_TRUE(t->rollback_to_save_point());
  EXPECT_EQ(t->keys(Range{b("a"), b("z")}, 9, std::nullopt).value(), (std::vector<Key>{b("a"), b("b")}));
  // Releasing keeps the writes and drops the save point, so the next
  // rollback goes back past it.
  ASSERT_TRUE(t->new_save_point());
  ASSERT_TRUE(t->set(b("d"), v("4"), std::nullopt));
  ASSERT_TRUE(t->release_last_save_point());
  ASSERT_TRUE(t->rollback_to_save_point());
  EXPECT_EQ(t->keys(Range{b("a"), b("z")}, 9, std::nullopt).value(), (std::vector<Key>{b("a")}));
  ASSERT_TRUE(t->commit());
  EXPECT_EQ(outcome(t->new_save_point()), kFinished);
  EXPECT_EQ(committed("a"), v("1"));
  EXPECT_EQ(committed("b"), std::nullopt);
}

// Every operation, in random order on keys of few distinct bytes, with
// save points set, released and rolled back in nests: each read sees what
// a model of the writes holds (a map per open save point), and the commit
// stores it, whether a write was still held in the transaction or had
// reached RocksDB before a range read or a save point.
TEST_F(RocksdbTransactionTest, WritesHeldOrGivenReadAsAModelSays) {
  std::mt19937 rng(29);
  auto key = [&] {
    static const std::uint8_t alphabet[] = {0x00, 'a', 0xFF};
    Key k(1 + rng() % 3);
    for (auto& c : k) c = alphabet[rng() % 3];
    return k;
  };
  std::map<Key, Val> stored;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    auto t = begin();
    std::vector<std::map<Key, Val>> models{stored};
    auto model = [&]() -> std::map<Key, Val>& { return models.back(); };
    auto value_of = [&](const Key& k) -> std::optional<Val> {
      auto it = model().find(k);
      return it == model().end() ? std::nullopt : std::optional<Val>(it->second);
    };
    for (int step = 0; step < 200; ++step) {
      const Key k = key();
      const Val val{static_cast<std::uint8_t>(step), static_cast<std::uint8_t>(rng())};
      switch (rng() % 11) {
        case 0:
        case 1:
          ASSERT_TRUE(t->set(k, val, std::nullopt));
          model()[k] = val;
          break;
        case 2:
          ASSERT_TRUE(t->del(k));
          model().erase(k);
          break;
        case 3: {
          auto r = t->put(k, val, std::nullopt);
          ASSERT_EQ(outcome(r), value_of(k) ? kExists : "ok");
          if (r) model()[k] = val;
          break;
        }
        case 4: {
          // Expecting what the model holds, or a value it does not.
          const std::optional<Val> held = value_of(k);
          const bool right = rng() % 2 == 0;
          std::optional<ValIn> chk;
          if (!right) {
            chk.emplace(v("none"));
          } else if (held) {
            chk.emplace(*held);
          }
          const bool match = right;
          if (rng() % 2 == 0) {
            ASSERT_EQ(outcome(t->putc(k, val, std::move(chk))), match ? "ok" : kNotMet);
            if (match) model()[k] = val;
          } else {
            ASSERT_EQ(outcome(t->delc(k, std::move(chk))), match ? "ok" : kNotMet);
            if (match) model().erase(k);
          }
          break;
        }
        case 5:
          ASSERT_EQ(t->get(k, std::nullopt).value(), value_of(k));
          ASSERT_EQ(t->exists(k, std::nullopt).value(), value_of(k).has_value());
          break;
        case 6: {
          Range r{key(), key()};
          std::vector<Pair> expected;
          for (auto it = model().lower_bound(r.start); it != model().end() && it->first < r.end; ++it)
            expected.emplace_back(it->first, it->second);
          ASSERT_EQ(t->scan(r, 100, std::nullopt).value(), expected);
          ASSERT_EQ(t->count(r, 100, std::nullopt).value().n, expected.size());
          break;
        }
        case 7: {
          Range r{key(), key()};
          std::vector<Pair> backwards;
          if (r.start < r.end)
            for (auto it = model().lower_bound(r.end); it != model().begin();) {
              --it;
              if (it->first < r.start) break;
              backwards.emplace_back(it->first, it->second);
            }
          ASSERT_EQ(t->scanr(r, 100, std::nullopt).value(), backwards);
          break;
        }
        case 8:
          ASSERT_TRUE(t->new_save_point());
          models.push_back(model());
          break;
        case 9:
          if (models.size() == 1) break;
          ASSERT_TRUE(t->rollback_to_save_point());
          models.pop_back();
          break;
        case 10:
          if (models.size() == 1) break;
          ASSERT_TRUE(t->release_last_save_point());
          models[models.size() - 2] = model();
          models.pop_back();
          break;
      }
    }
    if (rng() % 4 == 0) {
      ASSERT_TRUE(t->cancel());
    } else {
      ASSERT_TRUE(t->commit());
      stored = model();
    }
    auto check = begin(false);
    std::vector<Pair> all(stored.begin(), stored.end());
    ASSERT_EQ(check->scan(Range{Key{}, Key{0xFF, 0xFF, 0xFF, 0xFF}}, 1000, std::nullopt).value(), all);
  }
}

// A key written again and again in one transaction is held once: the
// transaction's charge stays about one value, not one a write, and the
// commit stores the last.
TEST_F(RocksdbTransactionTest, AKeyWrittenAgainIsHeldOnce) {
  constexpr std::size_t kValue = std::size_t{1} << 20;
  constexpr int kWrites = 200;
  const base::memory::AccountRef account = base::memory::Account::make(UINT64_MAX, nullptr);
  {
    const base::memory::Charging charging(account);
    auto t = begin();
    for (int i = 0; i < kWrites; ++i) {
      ASSERT_TRUE(t->set(b("layer"), Val(kValue, static_cast<std::uint8_t>(i)), std::nullopt));
      // A point read of the key sees the last write, as a range read does.
      if (i % 50 == 0) {
        ASSERT_EQ(t->get(b("layer"), std::nullopt).value(), Val(kValue, static_cast<std::uint8_t>(i)));
      }
    }
    base::memory::rearm();
    EXPECT_LT(account->peak(), static_cast<std::int64_t>(4 * kValue));
    ASSERT_TRUE(t->commit());
  }
  EXPECT_EQ(committed("layer"), Val(kValue, static_cast<std::uint8_t>(kWrites - 1)));
}

// A record written again and again, each write inside a save point of its
// own as a loop of upserts writes it, every tenth rolled back: after each
// rollback the record reads as it was before its point, and what the
// transaction holds stays a few values, not one a write.
TEST_F(RocksdbTransactionTest, WritesEachInsideASavePointAreHeldOnce) {
  constexpr std::size_t kValue = 16 << 10;
  constexpr int kWrites = 10'000;
  auto value = [&](int i) {
    Val out(kValue, 0x5A);
    for (int b = 0; b < 4; ++b) out[b] = static_cast<std::uint8_t>(static_cast<unsigned>(i) >> (8 * b));
    return out;
  };
  const base::memory::AccountRef account = base::memory::Account::make(UINT64_MAX, nullptr);
  std::optional<Val> kept;
  {
    const base::memory::Charging charging(account);
    auto t = begin();
    for (int i = 0; i < kWrites; ++i) {
      ASSERT_TRUE(t->new_save_point());
      ASSERT_TRUE(t->set(b("record"), value(i), std::nullopt));
      if (i % 10 == 9) {
        ASSERT_TRUE(t->rollback_to_save_point());
        ASSERT_EQ(t->get(b("record"), std::nullopt).value(), kept) << i;
      } else {
        ASSERT_TRUE(t->release_last_save_point());
        kept = value(i);
      }
    }
    base::memory::rearm();
    EXPECT_LT(account->peak(), static_cast<std::int64_t>(4 * kValue));
    ASSERT_TRUE(t->commit());
  }
  EXPECT_EQ(committed("record"), kept);
}

// The store is not safe for an allocation refused midway: a call made
// inside a Refusing scope stops the process in every build, rather than
// letting the one refusal in many that lands inside it corrupt the store.
TEST_F(RocksdbTransactionTest, ACallInsideARefusingScopeStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto t = begin();
        const base::memory::Refusing refusing;
        (void)t->get(b("k"), std::nullopt);
      },
      "the store was reached inside a Refusing scope");
}

// A commit gathering many writes asks its stop now and then: an error ends
// it unmade with that error, before the store is given any of them; a
// stop that never answers one lets it commit whole.
TEST_F(RocksdbTransactionTest, ACommitEndsAtItsStopWhileItGathersItsWrites) {
  constexpr int kKeys = 20000;
  const auto key = [](int i) { return "k" + std::to_string(100000 + i); };
  for (const int stop_at : {0, 3, -1}) {
    SCOPED_TRACE(stop_at < 0 ? "never stopped" : "stopped at ask " + std::to_string(stop_at));
    int asked = 0;
    const BackendTransaction::CommitStop stop = [&]() -> std::optional<Error> {
      if (asked++ == stop_at) return Error(err::QueryCancelled());
      return std::nullopt;
    };
    auto tx = begin();
    for (int i = 0; i < kKeys; ++i) ASSERT_TRUE(tx->set(b(key(i)), v("x"), std::nullopt));
    tx->stop_commit_when(&stop);
    const auto r = tx->commit();
    tx->stop_commit_when(nullptr);
    if (stop_at >= 0) {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().is(err::Kind::QueryCancelled)) << r.error().message();
      EXPECT_EQ(asked, stop_at + 1);
      for (const int i : {0, kKeys / 2, kKeys - 1}) EXPECT_FALSE(committed(key(i))) << key(i);
    } else {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_GE(asked, kKeys / 4096);
      for (const int i : {0, kKeys / 2, kKeys - 1}) EXPECT_EQ(committed(key(i)), v("x")) << key(i);
    }
  }
}

TEST_F(RocksdbTransactionTest, DroppedOrCancelledWritesNeverReachTheStore) {
  {
    auto t = begin();
    ASSERT_TRUE(t->set(b("dropped"), v("x"), std::nullopt));
  }
  auto t = begin();
  ASSERT_TRUE(t->set(b("cancelled"), v("x"), std::nullopt));
  ASSERT_TRUE(t->cancel());
  EXPECT_EQ(committed("dropped"), std::nullopt);
  EXPECT_EQ(committed("cancelled"), std::nullopt);
}

// A finished transaction's object is where the next one begins: nothing of
// a cancelled one, read-only or not (its writes, its save points), is left
// in the one begun after it.
TEST_F(RocksdbTransactionTest, ATransactionBegunAfterACancelledOneStartsClean) {
  for (const bool write : {false, true}) {
    SCOPED_TRACE(write ? "write" : "read-only");
    auto old = begin(write);
    ASSERT_TRUE(old->new_save_point());
    if (write) {
      ASSERT_TRUE(old->set(b("cancelled"), v("x"), std::nullopt));
    }
    ASSERT_TRUE(old->cancel());
    old.reset();
    auto t = begin();
    EXPECT_FALSE(t->rollback_to_save_point());
    EXPECT_EQ(t->get(b("cancelled"), std::nullopt).value(), std::nullopt);
    ASSERT_TRUE(t->set(b("kept"), v("1"), std::nullopt));
    ASSERT_TRUE(t->commit());
    EXPECT_EQ(committed("cancelled"), std::nullopt);
    EXPECT_EQ(committed("kept"), v("1"));
  }
}

}  // namespace
}  // namespace engine::kvs::rocksdb
