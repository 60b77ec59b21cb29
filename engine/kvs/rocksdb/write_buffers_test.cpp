// The store's write buffers against the list's bytes for them: held there
// while a flush lags behind the writes, and never left waiting for a flush
// that will not come. Each case runs in a child with small buffers (1 MiB,
// up to 32, 4 merged), on a file system whose table files are written only
// once the test lets them.
#include <gtest/gtest.h>
#include <rocksdb/db.h>
#include <rocksdb/env.h>
#include <rocksdb/file_system.h>
#include <rocksdb/options.h>
#include <rocksdb/utilities/optimistic_transaction_db.h>
#include <rocksdb/write_buffer_manager.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/cnf/settings.h"
#include "engine/kvs/rocksdb/handle.h"
#include "engine/kvs/rocksdb/test_support.h"
#include "engine/kvs/rocksdb/transaction.h"
#include "engine/kvs/rocksdb/tuning.h"
#include "engine/sql/kept.h"

namespace engine::kvs::rocksdb::write_buffers_test {
namespace {

using Clock = std::chrono::steady_clock;

// What the children run with: buffers of 1 MiB, as many as at the
// defaults, merged as at the defaults.
const std::vector<std::pair<std::string, std::string>> kSmallBuffers = {
    {"MARQUEE_ROCKSDB_WRITE_BUFFER_SIZE", "1048576"},
    {"MARQUEE_ROCKSDB_MAX_WRITE_BUFFER_NUMBER", "32"},
    {"MARQUEE_ROCKSDB_MIN_WRITE_BUFFER_NUMBER_TO_MERGE", "4"},
};
// A child's own limit on a wait that should end in a few seconds: past it,
// it reports the wait instead of hanging.
constexpr auto kGiveUp = std::chrono::seconds(60);

// The table files' writes wait at the gate until it opens, and then fail
// if it says so: a flush that runs and does not end, or that fails.
class Gate {
 public:
  ::rocksdb::IOStatus pass() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return open_; });
    return fail_ ? ::rocksdb::IOStatus::NoSpace("the test's disk is full") : ::rocksdb::IOStatus::OK();
  }
  void open(bool fail) {
    std::lock_guard lock(mu_);
    open_ = true;
    fail_ = fail;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
  bool fail_ = false;
};

class GatedTableFile : public ::rocksdb::FSWritableFileOwnerWrapper {
 public:
  GatedTableFile(std::unique_ptr<::rocksdb::FSWritableFile> f, Gate& gate)
      : FSWritableFileOwnerWrapper(std::move(f)), gate_(gate) {}
  ::rocksdb::IOStatus Append(const ::rocksdb::Slice& data, const ::rocksdb::IOOptions& o,
                             ::rocksdb::IODebugContext* dbg) override {
    if (auto s = gate_.pass(); !s.ok()) return s;
    return FSWritableFileOwnerWrapper::Append(data, o, dbg);
  }
  ::rocksdb::IOStatus Append(const ::rocksdb::Slice& data, const ::rocksdb::IOOptions& o,
                             const ::rocksdb::DataVerificationInfo& info, ::rocksdb::IODebugContext* dbg) override {
    if (auto s = gate_.pass(); !s.ok()) return s;
    return FSWritableFileOwnerWrapper::Append(data, o, info, dbg);
  }

 private:
  Gate& gate_;
};

class GatedFileSystem : public ::rocksdb::FileSystemWrapper {
 public:
  explicit GatedFileSystem(Gate& gate) : FileSystemWrapper(::rocksdb::FileSystem::Default()), gate_(gate) {}
  const char* Name() const override { return "GatedFileSystem"; }
  ::rocksdb::IOStatus NewWritableFile(const std::string& name, const ::rocksdb::FileOptions& o,
                                      std::unique_ptr<::rocksdb::FSWritableFile>* file,
                                      ::rocksdb::IODebugContext* dbg) override {
    auto s = FileSystemWrapper::NewWritableFile(name, o, file, dbg);
    if (s.ok() && name.ends_with(".sst")) *file = std::make_unique<GatedTableFile>(std::move(*file), gate_);
    return s;
  }

 private:
  Gate& gate_;
};

// A store as the engine opens it (its tuned options, its handle), on the
// gated file system, in the directory PINEBOX_KVS_PATH names.
struct GatedStore {
  Gate gate;
  std::unique_ptr<::rocksdb::Env> env = ::rocksdb::NewCompositeEnv(std::make_shared<GatedFileSystem>(gate));
  std::shared_ptr<::rocksdb::WriteBufferManager> buffers;
  std::shared_ptr<Handle> handle;
  ::rocksdb::DB* base = nullptr;

  GatedStore() {
    auto o = tuned_options().value();
    o.env = env.get();
    buffers = o.write_buffer_manager;
    ::rocksdb::OptimisticTransactionDB* db = nullptr;
    const char* dir = std::getenv("PINEBOX_KVS_PATH");
    if (auto s = ::rocksdb::OptimisticTransactionDB::Open(o, dir ? dir : "", &db); !s.ok()) {
      std::cout << "<<<open: " << s.ToString() << ">>>" << std::flush;
      std::_Exit(0);
    }
    handle = std::make_shared<Handle>(db);
    base = db->GetBaseDB();
  }
  std::uint64_t memtables() const {
    std::uint64_t v = 0;
    (void)base->GetIntProperty(::rocksdb::DB::Properties::kSizeAllMemTables, &v);
    return v;
  }
  bool stalled() const { return handle->waiting() > 0; }
};

// One transaction of `keys` values of `bytes`, committed; whether it was.
// The first failure's message goes to `failure` when given.
bool commit(GatedStore& store, const std::string& prefix, int keys, std::size_t bytes,
            std::string* failure = nullptr) {
  RocksdbTransaction tx(store.handle, true);
  const Val value(bytes, 'v');
  for (int i = 0; i < keys; ++i) {
    const std::string k = prefix + "-" + std::to_string(i);
    if (!tx.set(Key(k.begin(), k.end()), ValIn(value), std::nullopt)) return false;
  }
  auto done = tx.commit();
  if (!done && failure && failure->empty()) *failure = done.error().message();
  return done.has_value();
}

// A commit's failure that is RocksDB's try-again: the commit could not be
// checked for conflicts against history it no longer keeps.
bool try_again(const std::string& failure) { return failure.find("Try again") != std::string::npos; }

// The writers of one case, each on a thread of its own.
class Writers {
 public:
  Writers(int count, std::function<void(int)> body) : count_(count) {
    for (int w = 0; w < count; ++w)
      threads_.emplace_back([this, w, body] {
        body(w);
        done_.fetch_add(1);
      });
  }
  bool done() const { return done_.load() == count_; }
  // Whether they all ended before the child gives up; joined if so.
  bool join_by(Clock::time_point deadline, const std::function<void()>& meanwhile = [] {}) {
    while (!done() && Clock::now() < deadline) meanwhile();
    if (!done()) return false;
    for (auto& t : threads_) t.join();
    return true;
  }
  // A child that gives up leaves them behind.
  ~Writers() {
    for (auto& t : threads_)
      if (t.joinable()) t.detach();
  }

 private:
  const int count_;
  std::vector<std::thread> threads_;
  std::atomic<int> done_{0};
};

constexpr int kWriters = 2;
constexpr int kCommits = 200;
constexpr int kKeys = 64;
constexpr std::size_t kValueBytes = 1000;
constexpr std::uint64_t kBatchBytes = kKeys * kValueBytes;

// Child body: writers far faster than the flush, which stands at the gate
// until they wait for it (or have written everything), then runs; the
// write buffers' size polled throughout.
TEST(RocksdbChild, DISABLED_WritesPastALaggingFlush) {
  GatedStore store;
  std::atomic<bool> failed{false};
  std::atomic<int> unchecked{0};
  Writers writers(kWriters, [&](int w) {
    for (int c = 0; c < kCommits; ++c) {
      const std::string prefix = "w" + std::to_string(w) + "-" + std::to_string(c);
      // A writer held off its core while the flush drops the buffer it
      // began in gets RocksDB's try-again (the buffers being full, no
      // history of the conflict checks is left), and commits again, as a
      // statement is run again.
      for (int tries = 0;; ++tries) {
        std::string why;
        if (commit(store, prefix, kKeys, kValueBytes, &why)) break;
        if (!try_again(why) || tries == 10) {
          failed = true;
          break;
        }
        ++unchecked;
      }
    }
  });
  std::uint64_t peak = 0;
  const auto poll = [&] {
    peak = std::max(peak, store.memtables());
    std::this_thread::yield();
  };
  const auto deadline = Clock::now() + kGiveUp;
  while (!writers.done() && !store.stalled() && Clock::now() < deadline) poll();
  const bool stalled = store.stalled();
  poll();
  store.gate.open(false);
  const bool ended = writers.join_by(deadline, poll);
  std::cout << "<<<stalled=" << stalled << " ended=" << ended << " failed=" << failed.load()
            << " unchecked=" << unchecked.load() << " peak=" << peak
            << " bound=" << sql::kept::write_buffer_bytes() << " block=" << sql::kept::write_buffer_block_bytes()
            << ">>>" << std::flush;
  if (!ended) std::_Exit(0);
}

std::map<std::string, std::uint64_t> fields(const std::string& text) {
  std::map<std::string, std::uint64_t> out;
  std::istringstream in(text);
  for (std::string f; in >> f;)
    if (auto eq = f.find('='); eq != std::string::npos) out[f.substr(0, eq)] = std::stoull(f.substr(eq + 1));
  return out;
}

// Writes faster than the flush wait for it once the write buffers hold the
// list's bytes, rather than fill up to 32 buffers; beyond the bytes only
// what the writes already past the check add, each writer's one batch
// (with what the buffers keep of each entry) in the block being filled.
TEST(WriteBuffers, HoldTheirBytesWhileTheFlushLags) {
  test::TempDir dir;
  auto env = kSmallBuffers;
  env.emplace_back("PINEBOX_KVS_PATH", dir / "store");
  const auto got = test::run_body("RocksdbChild.DISABLED_WritesPastALaggingFlush", env);
  ASSERT_TRUE(got) << "child failed";
  auto f = fields(*got);
  ASSERT_TRUE(f.contains("peak")) << *got;
  EXPECT_EQ(f["ended"], 1u) << *got;
  EXPECT_EQ(f["failed"], 0u) << *got;
  EXPECT_EQ(f["stalled"], 1u) << "the writes never waited for the flush: " << *got;
  const std::uint64_t in_flight = kWriters * 2 * kBatchBytes + f["block"];
  EXPECT_LE(f["peak"], f["bound"] + in_flight) << *got;
  // Well past what the buffers may hold, so that a bound not kept shows.
  EXPECT_GT(kWriters * kCommits * kBatchBytes, 3 * f["bound"]);
}

// Child body: writes while the buffers hold their bytes with fewer full
// buffers than RocksDB merges for a flush (PINEBOX_WB_CASE "large": commits
// of twice a buffer, so that three full buffers hold the bytes where four
// make a flush), while the flush fails ("failed": the flush under way when
// the writes wait fails at the gate), or while it stands at the gate and
// the store is released ("stopped": the waits end before the gate opens,
// in `woke_ms`).
TEST(RocksdbChild, DISABLED_WritesWhileNoFlushEndsTheWait) {
  GatedStore store;
  const std::string which = std::getenv("PINEBOX_WB_CASE") ? std::getenv("PINEBOX_WB_CASE") : "";
  const bool large = which == "large";
  if (large) store.gate.open(false);
  std::atomic<int> failed{0};
  Writers writers(large ? 1 : kWriters, [&](int w) {
    for (int c = 0; c < (large ? 6 : kCommits); ++c)
      if (!commit(store, "w" + std::to_string(w) + "-" + std::to_string(c), large ? 2200 : kKeys, kValueBytes))
        ++failed;
  });
  const auto deadline = Clock::now() + kGiveUp;
  long woke_ms = -1;
  if (!large) {
    while (!writers.done() && !store.stalled() && Clock::now() < deadline) std::this_thread::yield();
    if (which == "stopped") {
      const auto asked = Clock::now();
      store.handle->end_waits();
      while (store.stalled() && Clock::now() < deadline) std::this_thread::yield();
      woke_ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count());
    }
    store.gate.open(which != "stopped");
  }
  const bool ended = writers.join_by(deadline, [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
  std::cout << "<<<ended=" << ended << " failed=" << failed.load() << " woke_ms=" << woke_ms << ">>>" << std::flush;
  if (!ended) std::_Exit(0);
}

// Writes never wait for good: where no flush would end the wait, or the
// store is being released, the store lets them through at once.
TEST(WriteBuffers, AWaitThatNoFlushEndsIsLetThrough) {
  struct Case {
    std::string name;
    // Whether some commit is to fail: the one whose flush failed stops the
    // store's writes until it is resumed.
    bool fails;
  };
  for (const Case& c : {Case{"large", false}, Case{"failed", true}, Case{"stopped", false}}) {
    test::TempDir dir;
    auto env = kSmallBuffers;
    env.emplace_back("PINEBOX_KVS_PATH", dir / "store");
    env.emplace_back("PINEBOX_WB_CASE", c.name);
    const auto got = test::run_body("RocksdbChild.DISABLED_WritesWhileNoFlushEndsTheWait", env);
    ASSERT_TRUE(got) << c.name << ": child failed";
    auto f = fields(*got);
    EXPECT_EQ(f["ended"], 1u) << c.name << ": the writes still wait: " << *got;
    EXPECT_EQ(f["failed"] > 0, c.fails) << c.name << ": " << *got;
    // A stop wakes the waits: it does not wait for their next look.
    if (c.name == "stopped") {
      EXPECT_LT(f["woke_ms"], 100u) << *got;
    }
  }
}

// Child body: batches as large as the bound or far larger, committed one
// after another (PINEBOX_WB_CASE "one": 20 MB batches on one thread;
// "four": four threads of 50 KB to 20 MB; "hundred": 100 MB batches), the
// write buffers' size polled throughout and once the flushes have ended.
TEST(RocksdbChild, DISABLED_LargeBatchesInARow) {
  GatedStore store;
  store.gate.open(false);
  const std::string which = std::getenv("PINEBOX_WB_CASE") ? std::getenv("PINEBOX_WB_CASE") : "";
  constexpr std::size_t kMb = 1000000;
  struct Plan {
    int writers;
    int commits;
    std::vector<std::size_t> sizes;  // a writer's batches in turn, from its own place
  };
  const Plan plan = which == "four"      ? Plan{4, 6, {50000, 1 * kMb, 5 * kMb, 20 * kMb}}
                    : which == "hundred" ? Plan{1, 5, {100 * kMb}}
                                         : Plan{1, 8, {20 * kMb}};
  std::atomic<int> failed{0};
  std::atomic<int> unchecked{0};
  std::mutex failure_mu;
  std::string failure;
  std::atomic<std::int64_t> longest_ms{0};
  std::size_t largest = 0;
  for (std::size_t b : plan.sizes) largest = std::max(largest, b);
  Writers writers(plan.writers, [&](int w) {
    for (int c = 0; c < plan.commits; ++c) {
      const std::size_t bytes = plan.sizes[static_cast<std::size_t>(w + c) % plan.sizes.size()];
      // Values of at most 1 MB, as a record's fields and index entries.
      const std::size_t value = std::min(bytes, kMb);
      const auto t0 = Clock::now();
      std::string why;
      if (!commit(store, "w" + std::to_string(w) + "-" + std::to_string(c), static_cast<int>(bytes / value), value,
                  &why)) {
        // Begun before other writers committed more than the buffer of
        // history kept for the conflict checks: RocksDB's try-again, not a
        // wait.
        if (try_again(why)) {
          ++unchecked;
          continue;
        }
        ++failed;
        std::lock_guard lock(failure_mu);
        if (failure.empty()) failure = why;
      }
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
      for (auto had = longest_ms.load(); ms > had && !longest_ms.compare_exchange_weak(had, ms);) {
      }
    }
  });
  std::uint64_t peak = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(40);
  const bool ended = writers.join_by(deadline, [&] {
    peak = std::max(peak, store.memtables());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  if (ended) {
    // What the buffers hold at rest, once no flush runs or waits.
    std::uint64_t running = 1, pending = 1;
    for (const auto until = Clock::now() + std::chrono::seconds(10);
         (running != 0 || pending != 0) && Clock::now() < until;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      (void)store.base->GetIntProperty(::rocksdb::DB::Properties::kNumRunningFlushes, &running);
      (void)store.base->GetIntProperty(::rocksdb::DB::Properties::kMemTableFlushPending, &pending);
    }
  }
  std::cout << "<<<ended=" << ended << " failed=" << failed.load() << " unchecked=" << unchecked.load()
            << " longest_ms=" << longest_ms.load()
            << " peak=" << peak << " rest=" << store.memtables() << " bound=" << sql::kept::write_buffer_bytes()
            << " writers=" << plan.writers << " largest=" << largest << " first failure: " << failure << ">>>"
            << std::flush;
  if (!ended) std::_Exit(0);
}

// Batches of the bound's size and far past it, one after another or from
// four threads at once: each commit ends within seconds, never waiting for
// room that no flush would make. Past the bound the buffers hold only the
// batches let through (each writer's one under way, and one flushed batch
// kept for the conflict checks until the next writes push it out), and at
// rest no more than that one batch.
TEST(WriteBuffers, LargeBatchesInARowEndWithinSeconds) {
  struct Case {
    std::string name;
    std::string buffer;
  };
  for (const Case& c : {Case{"one", "1048576"}, Case{"four", "1048576"}, Case{"hundred", "16777216"}}) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    auto env = kSmallBuffers;
    env[0].second = c.buffer;
    env.emplace_back("PINEBOX_KVS_PATH", dir / "store");
    env.emplace_back("PINEBOX_WB_CASE", c.name);
    const auto got = test::run_body("RocksdbChild.DISABLED_LargeBatchesInARow", env);
    ASSERT_TRUE(got) << "child failed";
    std::printf("%s: %s\n", c.name.c_str(), got->c_str());
    auto f = fields(*got);
    ASSERT_TRUE(f.contains("largest")) << *got;
    EXPECT_EQ(f["ended"], 1u) << "a commit still waits: " << *got;
    EXPECT_EQ(f["failed"], 0u) << *got;
    // One writer's commits are always checked; of four, most are.
    EXPECT_EQ(f["unchecked"] > 0, f["unchecked"] > 0 && f["writers"] > 1) << *got;
    EXPECT_LT(f["unchecked"], f["writers"] * 6 / 2) << *got;
    EXPECT_LE(f["longest_ms"], 10000u) << *got;
    // A batch takes a little more room in a buffer than its bytes.
    const std::uint64_t batch = f["largest"] + f["largest"] / 16;
    EXPECT_LE(f["peak"], f["bound"] + (f["writers"] + 1) * batch) << *got;
    // At rest the buffer kept for the conflict checks holds the batches
    // that came into it together: one writer's one, and up to one of each
    // writer whose commit passed the check at the same time.
    EXPECT_LE(f["rest"], f["bound"] + f["writers"] * batch) << *got;
  }
}

// Child body: small batches of six buffers' bytes, then, once no flush
// runs, what RocksDB keeps for the conflict checks: every buffer but the
// one being written, the flushed ones and those waiting for a flush.
TEST(RocksdbChild, DISABLED_HistoryAtRest) {
  GatedStore store;
  store.gate.open(false);
  const std::uint64_t size = store.base->GetOptions().write_buffer_size;
  const int batches = static_cast<int>(6 * size / kBatchBytes) + 1;
  bool failed = false;
  for (int c = 0; c < batches; ++c)
    if (!commit(store, "h-" + std::to_string(c), kKeys, kValueBytes)) failed = true;
  std::uint64_t running = 1, pending = 1, active = 0, all = 0;
  for (const auto until = Clock::now() + std::chrono::seconds(10);
       (running != 0 || pending != 0) && Clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    (void)store.base->GetIntProperty(::rocksdb::DB::Properties::kNumRunningFlushes, &running);
    (void)store.base->GetIntProperty(::rocksdb::DB::Properties::kMemTableFlushPending, &pending);
  }
  (void)store.base->GetIntProperty(::rocksdb::DB::Properties::kCurSizeActiveMemTable, &active);
  (void)store.base->GetIntProperty(::rocksdb::DB::Properties::kSizeAllMemTables, &all);
  std::cout << "<<<failed=" << failed << " checked=" << all - active << " size=" << size
            << " kept=" << sql::kept::conflict_history_bytes() << " block=" << sql::kept::write_buffer_block_bytes()
            << ">>>" << std::flush;
}

// What is kept for the conflict checks at rest holds two buffers, so that
// the one before a buffer-sized record is there too, and no more than
// those bytes and a buffer: at 1 MiB and 16 MiB buffers.
TEST(WriteBuffers, TheConflictChecksKeepTwoFlushedBuffers) {
  for (const char* buffer : {"1048576", "16777216"}) {
    SCOPED_TRACE(buffer);
    test::TempDir dir;
    auto env = kSmallBuffers;
    env[0].second = buffer;
    env.emplace_back("PINEBOX_KVS_PATH", dir / "store");
    const auto got = test::run_body("RocksdbChild.DISABLED_HistoryAtRest", env);
    ASSERT_TRUE(got) << "child failed";
    std::printf("%s: %s\n", buffer, got->c_str());
    auto f = fields(*got);
    ASSERT_TRUE(f.contains("checked")) << *got;
    EXPECT_EQ(f["failed"], 0u) << *got;
    EXPECT_GE(f["checked"], f["size"] * 3 / 2) << *got;
    EXPECT_LE(f["checked"], f["kept"] + f["size"] + f["block"]) << *got;
  }
}

// Child body: the list's bytes for the write buffers, and the buffers
// RocksDB makes of this process's settings when left to its own defaults.
TEST(RocksdbChild, DISABLED_WriteBufferBytes) {
  ::rocksdb::Options o;
  o.create_if_missing = true;
  o.write_buffer_size = cnf::ROCKSDB_WRITE_BUFFER_SIZE;
  o.max_write_buffer_number = cnf::ROCKSDB_MAX_WRITE_BUFFER_NUMBER;
  o.min_write_buffer_number_to_merge = cnf::ROCKSDB_MIN_WRITE_BUFFER_NUMBER_TO_MERGE;
  ::rocksdb::DB* db = nullptr;
  const char* dir = std::getenv("PINEBOX_KVS_PATH");
  if (!::rocksdb::DB::Open(o, dir ? dir : "", &db).ok()) return;
  const ::rocksdb::Options taken = db->GetOptions();
  std::cout << "<<<bytes=" << sql::kept::write_buffer_bytes() << " block=" << sql::kept::write_buffer_block_bytes()
            << " size=" << taken.write_buffer_size << " number=" << taken.max_write_buffer_number
            << " merged=" << taken.min_write_buffer_number_to_merge << " arena=" << taken.arena_block_size << ">>>"
            << std::flush;
  delete db;
}

// The list counts the buffers RocksDB makes of the settings, however it
// corrects them: the one being written and those merged, each with one of
// RocksDB's own blocks past its size, and one more kept for the conflict
// checks.
TEST(WriteBuffers, TheListCountsTheBuffersRocksdbMakes) {
  const std::vector<std::vector<std::pair<std::string, std::string>>> cases = {
      {},
      kSmallBuffers,
      {{"MARQUEE_ROCKSDB_WRITE_BUFFER_SIZE", "1000"},
       {"MARQUEE_ROCKSDB_MAX_WRITE_BUFFER_NUMBER", "1"},
       {"MARQUEE_ROCKSDB_MIN_WRITE_BUFFER_NUMBER_TO_MERGE", "0"}},
      {{"MARQUEE_ROCKSDB_WRITE_BUFFER_SIZE", "1000000"},
       {"MARQUEE_ROCKSDB_MAX_WRITE_BUFFER_NUMBER", "3"},
       {"MARQUEE_ROCKSDB_MIN_WRITE_BUFFER_NUMBER_TO_MERGE", "9"}},
      {{"MARQUEE_ROCKSDB_WRITE_BUFFER_SIZE", "16777216"},
       {"MARQUEE_ROCKSDB_MAX_WRITE_BUFFER_NUMBER", "-4"},
       {"MARQUEE_ROCKSDB_MIN_WRITE_BUFFER_NUMBER_TO_MERGE", "-2"}},
  };
  for (const auto& settings : cases) {
    test::TempDir dir;
    auto env = settings;
    env.emplace_back("PINEBOX_KVS_PATH", dir / "store");
    const auto got = test::run_body("RocksdbChild.DISABLED_WriteBufferBytes", env);
    ASSERT_TRUE(got) << "child failed with " << ::testing::PrintToString(settings);
    auto f = fields(*got);
    ASSERT_TRUE(f.contains("arena")) << *got;
    EXPECT_EQ(f["block"], f["arena"]) << *got;
    EXPECT_EQ(f["bytes"], (f["merged"] + 2) * (f["size"] + f["arena"])) << *got;
    EXPECT_LT(f["merged"], f["number"]) << *got;
  }
}

}  // namespace
}  // namespace engine::kvs::rocksdb::write_buffers_test
