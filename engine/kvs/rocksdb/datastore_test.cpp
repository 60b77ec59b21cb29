#include "engine/kvs/rocksdb/datastore.h"

#include <gtest/gtest.h>
#include <rocksdb/env.h>
#include <rocksdb/options.h>
#include <rocksdb/status.h>
#include <rocksdb/utilities/optimistic_transaction_db.h>
#include <signal.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <thread>
#include <functional>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "engine/kvs/boundary.h"
#include "engine/kvs/rocksdb/handle.h"
#include "engine/kvs/rocksdb/test_support.h"
#include "engine/kvs/rocksdb/transaction.h"
#include "engine/kvs/rocksdb/tuning.h"
#include "engine/sql/kept.h"

namespace engine::kvs::rocksdb {
namespace {

using test::b;
using test::TempDir;

std::string getenv_or(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Runs a shell command and gives its standard output; nullopt when it fails.
std::optional<std::string> run(const std::string& command) {
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  return ::pclose(p) == 0 ? std::optional(out) : std::nullopt;
}

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The options RocksDB recorded for the store, from its newest OPTIONS file.
std::map<std::string, std::string> recorded_options(const std::string& dir) {
  std::string newest;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    auto name = e.path().filename().string();
    if (name.starts_with("OPTIONS-") && name > newest) newest = name;
  }
  std::map<std::string, std::string> out;
  std::ifstream in(dir + "/" + newest);
  for (std::string line; std::getline(in, line);) {
    auto at = line.find('=');
    if (at == std::string::npos) continue;
    auto key = line.substr(0, at);
    key.erase(0, key.find_first_not_of(' '));
    out.emplace(key, line.substr(at + 1));
  }
  return out;
}

// Child body: opens the store at PINEBOX_KVS_PATH with this process's
// settings and reports the outcome.
TEST(RocksdbChild, DISABLED_Open) {
  auto ds = RocksdbDatastore::open(getenv_or("PINEBOX_KVS_PATH"));
  std::cout << "<<<";
  if (ds)
    std::cout << "opened";
  else
    std::cout << ds.error().message();
  std::cout << ">>>" << std::flush;
}

TEST(RocksdbDatastore, OpensWithTheTuningOfTheSettings) {
  long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
  std::string online = std::to_string(cpus < 2 ? 1 : cpus);
  std::string twice = std::to_string(2 * (cpus < 2 ? 1 : cpus));
  const std::string lz4 =
      "kNoCompression:kNoCompression:kLZ4HCCompression:kLZ4HCCompression:kLZ4HCCompression";
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    std::string threads;
    std::map<std::string, std::string> options;
  };
  std::vector<Case> cases = {
      {{},
       online,
       {{"max_background_jobs", twice},
        {"max_write_buffer_number", "32"},
        {"keep_log_file_num", "20"},
        {"write_buffer_size", "268435456"},
        {"target_file_size_base", "67108864"},
        {"min_write_buffer_number_to_merge", "4"},
        {"max_write_buffer_size_to_maintain", "538968064"},
        {"arena_block_size", "1048576"},
        {"enable_pipelined_write", "true"},
        {"enable_blob_files", "true"},
        {"min_blob_size", "4096"},
        {"compaction_style", "kCompactionStyleLevel"},
        {"compression_per_level", lz4},
        {"info_log_level", "WARN_LEVEL"},
        {"use_fsync", "false"},
        {"allow_fallocate", "false"}}},
      {{{"MARQUEE_ROCKSDB_THREAD_COUNT", "3"},
        {"MARQUEE_ROCKSDB_JOBS_COUNT", "5"},
        {"MARQUEE_ROCKSDB_MAX_WRITE_BUFFER_NUMBER", "6"},
        {"MARQUEE_ROCKSDB_KEEP_LOG_FILE_NUM", "7"},
        {"MARQUEE_ROCKSDB_WRITE_BUFFER_SIZE", "+1048576"},
        {"MARQUEE_ROCKSDB_TARGET_FILE_SIZE_BASE", "2097152"},
        {"MARQUEE_ROCKSDB_MIN_WRITE_BUFFER_NUMBER_TO_MERGE", "2"},
        {"MARQUEE_ROCKSDB_ENABLE_PIPELINED_WRITES", "false"},
        {"MARQUEE_ROCKSDB_ENABLE_BLOB_FILES", "false"},
        {"MARQUEE_ROCKSDB_MIN_BLOB_SIZE", "100"},
        {"MARQUEE_ROCKSDB_COMPACTION_STYLE", "UniVersal"},
        {"MARQUEE_ROCKSDB_STORAGE_LOG_LEVEL", "ERROR"}},
       "3",
       {{"max_background_jobs", "5"},
        {"max_write_buffer_number", "6"},
        {"keep_log_file_num", "7"},
        {"write_buffer_size", "1048576"},
        {"target_file_size_base", "2097152"},
        {"min_write_buffer_number_to_merge", "2"},
        {"max_write_buffer_size_to_maintain", "2359296"},
        {"arena_block_size", "131072"},
        {"enable_pipelined_write", "false"},
        {"enable_blob_files", "false"},
        {"min_blob_size", "100"},
        {"compaction_style", "kCompactionStyleUniversal"},
        {"compression_per_level", lz4},
        {"info_log_level", "ERROR_LEVEL"}}},
      // Only the exact text false turns a switch off; unknown styles are level.
      {{{"MARQUEE_ROCKSDB_ENABLE_BLOB_FILES", "FALSE"},
        {"MARQUEE_ROCKSDB_ENABLE_PIPELINED_WRITES", "0"},
        {"MARQUEE_ROCKSDB_COMPACTION_STYLE", "fifo"},
        {"MARQUEE_ROCKSDB_JOBS_COUNT", "abc"},
        {"MARQUEE_ROCKSDB_STORAGE_LOG_LEVEL", "Debug"}},
       online,
       {{"enable_blob_files", "true"},
        {"enable_pipelined_write", "true"},
        {"compaction_style", "kCompactionStyleLevel"},
        {"max_background_jobs", twice},
        {"info_log_level", "DEBUG_LEVEL"}}},
      // Counts below one leave a thread and a job for the background work.
      {{{"MARQUEE_ROCKSDB_THREAD_COUNT", "0"}, {"MARQUEE_ROCKSDB_JOBS_COUNT", "-3"}},
       "1",
       {{"max_background_jobs", "1"}}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto env = c.env;
    env.emplace_back("PINEBOX_KVS_PATH", dir / "store");
    auto got = test::run_body("RocksdbChild.DISABLED_Open", env);
    ASSERT_TRUE(got) << "child failed";
    EXPECT_EQ(*got, "opened");
    auto recorded = recorded_options(dir / "store");
    for (const auto& [k, v] : c.options) EXPECT_EQ(recorded[k], v) << k << " with " << ::testing::PrintToString(c.env);
  }
}

TEST(RocksdbDatastore, UnknownLogLevelFailsBeforeCreatingAnything) {
  for (std::string level : {"Trace", "", "warning"}) {
    TempDir dir;
    std::string lower = level == "Trace" ? "trace" : level;
    auto got = test::run_body("RocksdbChild.DISABLED_Open",
                              {{"MARQUEE_ROCKSDB_STORAGE_LOG_LEVEL", level}, {"PINEBOX_KVS_PATH", dir / "store"}});
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, "There was a problem with the underlying datastore: Invalid storage engine log level specified: " +
                        lower);
    EXPECT_FALSE(std::filesystem::exists(dir / "store"));
  }
}

TEST(RocksdbDatastore, PathsAreUsedAsTheirBytes) {
  TempDir dir;
  // Missing parents are created, each only for its owner.
  std::string nested = dir / "a/b/c";
  ASSERT_TRUE(RocksdbDatastore::open(nested)) << "nested";
  for (std::string p : {dir / "a", dir / "a/b", nested}) {
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
  }
  // A name that is not UTF-8 opens that very directory, not a look-alike.
  std::string odd = dir / "st\xff\xfeore";
  ASSERT_TRUE(RocksdbDatastore::open(odd));
  EXPECT_TRUE(std::filesystem::exists(odd + "/CURRENT"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);

  struct Case {
    std::string path;
    std::string message;
  };
  std::ofstream(dir / "file") << "x";
  std::vector<Case> cases = {
      {std::string("ab\0cd", 5),
       "There was a problem with a datastore transaction: Failed to convert path to CString: nul byte found in "
       "provided data at position: 2"},
      {dir / "file/store",
       "There was a problem with a datastore transaction: Failed to create RocksDB directory: `Os { code: 20, "
       "message: \"Not a directory\" }`."},
      {dir / "file",
       "There was a problem with a datastore transaction: Failed to create RocksDB directory: `Os { code: 17, "
       "message: \"File exists\" }`."},
  };
  for (const auto& c : cases) {
    auto ds = RocksdbDatastore::open(c.path);
    ASSERT_FALSE(ds) << c.path;
    EXPECT_EQ(ds.error().message(), c.message);
  }
}

TEST(RocksdbDatastore, SecondOpenOfAnOpenStoreFails) {
  TempDir dir;
  auto first = RocksdbDatastore::open(dir / "s");
  ASSERT_TRUE(first);
  auto second = RocksdbDatastore::open(dir / "s");
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().is(err::Kind::Tx));
  EXPECT_TRUE(second.error().message().starts_with("There was a problem with a datastore transaction: IO error: ") &&
              second.error().message().find("LOCK") != std::string::npos)
      << second.error().message();
}

TEST(RocksdbDatastore, DataOutlivesCloseAndReopen) {
  TempDir dir;
  std::string path = dir / "s";
  {
    auto ds = RocksdbDatastore::open(path).value();
    auto tx = ds.transaction(true, false);
    ASSERT_TRUE(tx->set(b("kept"), Val{1, 2, 3}, std::nullopt));
    ASSERT_TRUE(tx->commit());
    // A transaction that outlives the store keeps the database open.
    auto late = ds.transaction(true, false);
    // Shutting down closes nothing.
    ASSERT_TRUE(ds.shutdown());
    auto after = ds.transaction(true, false);
    ASSERT_TRUE(after->set(b("after"), Val{5}, std::nullopt));
    ASSERT_TRUE(after->commit());
    ds = RocksdbDatastore::open(dir / "other").value();
    ASSERT_TRUE(late->set(b("late"), Val{4}, std::nullopt));
    ASSERT_TRUE(late->commit());
  }
  auto ds = RocksdbDatastore::open(path).value();
  auto tx = ds.transaction(false, false);
  EXPECT_EQ(tx->get(b("kept"), std::nullopt).value(), (Val{1, 2, 3}));
  EXPECT_EQ(tx->get(b("late"), std::nullopt).value(), (Val{4}));
  EXPECT_EQ(tx->get(b("after"), std::nullopt).value(), (Val{5}));
}

// A stop calls release_soon once the running work is cancelled: the write
// buffers begin flushing to table files then, while the store is still
// held, and the release after it still keeps every commit, those made
// after the call too. Called once the store is gone, it does nothing.
TEST(RocksdbDatastore, AReleaseSoonBeginsTheFlushAheadOfTheRelease) {
  TempDir dir;
  const std::string path = dir / "s";
  const auto tables = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(path)) n += e.path().extension() == ".sst";
    return n;
  };
  std::function<void()> soon;
  {
    auto ds = RocksdbDatastore::open(path).value();
    auto tx = ds.transaction(true, false);
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(tx->set(b("k" + std::to_string(i)), Val{1, 2, 3}, std::nullopt));
    ASSERT_TRUE(tx->commit());
    ASSERT_EQ(tables(), 0) << "written to a table file before any flush";
    soon = ds.release_soon();
    soon();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (tables() == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(tables(), 1) << "no flush began while the store was held";
    auto after = ds.transaction(true, false);
    ASSERT_TRUE(after->set(b("after"), Val{5}, std::nullopt));
    ASSERT_TRUE(after->commit());
  }
  soon();
  auto ds = RocksdbDatastore::open(path).value();
  auto tx = ds.transaction(false, false);
  EXPECT_EQ(tx->get(b("k999"), std::nullopt).value(), (Val{1, 2, 3}));
  EXPECT_EQ(tx->get(b("after"), std::nullopt).value(), (Val{5}));
}

// The store writes its own information log: lines at the level set, the
// earlier logs moved aside, no more files kept than the setting allows.
TEST(RocksdbDatastore, InfoLogKeepsTheNewestFilesAtTheLevelSet) {
  TempDir dir;
  for (int run = 0; run < 4; ++run) {
    auto got = test::run_body("RocksdbChild.DISABLED_Open", {{"PINEBOX_KVS_PATH", dir / "store"},
                                                             {"MARQUEE_ROCKSDB_KEEP_LOG_FILE_NUM", "2"},
                                                             {"MARQUEE_ROCKSDB_STORAGE_LOG_LEVEL", "info"}});
    ASSERT_TRUE(got) << "child failed";
    ASSERT_EQ(*got, "opened");
  }
  std::vector<std::string> logs;
  for (const auto& e : std::filesystem::directory_iterator(dir / "store"))
    if (e.path().filename().string().starts_with("LOG")) logs.push_back(e.path().filename().string());
  std::sort(logs.begin(), logs.end());
  ASSERT_EQ(logs.size(), 2u) << ::testing::PrintToString(logs);
  EXPECT_EQ(logs[0], "LOG");
  EXPECT_TRUE(logs[1].starts_with("LOG.old.")) << logs[1];
  std::ifstream in(dir / "store/LOG");
  std::string first;
  std::getline(in, first);
  // A dated line, as RocksDB's own log starts each one.
  EXPECT_TRUE(std::regex_search(first, std::regex(R"(^\d{4}/\d\d/\d\d-\d\d:\d\d:\d\d\.\d{6} )"))) << first;
  std::stringstream rest;
  rest << in.rdbuf();
  EXPECT_NE(rest.str().find("DB pointer"), std::string::npos) << "no line of the open at level info";
}

// RocksDB's own tool reads what the store wrote: the storage version a new
// store is given at start-up, and binary keys and values in key order.
TEST(RocksdbDatastore, LdbReadsTheStore) {
  ASSERT_TRUE(run("command -v ldb >/dev/null")) << "RocksDB's ldb is missing (Debian package rocksdb-tools)";
  TempDir dir;
  std::string path = dir / "s";
  {
    auto ds = RocksdbDatastore::open(path).value();
    auto tx = ds.transaction(true, false);
    // Start-up finds no key in a new store and gives it version 2.
    ASSERT_TRUE(tx->keys(Range{Key{}, Key{0xFF}}, 1, std::nullopt).value().empty());
    ASSERT_TRUE(tx->replace(b("!v"), storage_version_to_bytes(2)));
    ASSERT_TRUE(tx->set(Key{'/', 0x00, 0xFF}, Val{0x00}, std::nullopt));
    ASSERT_TRUE(tx->set(Key{'/', '*', 'n', 0x00}, Val{}, std::nullopt));
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(run("ldb --db=" + quote(path) + " --hex get 0x2176"), "0x0002\n");
  EXPECT_EQ(run("ldb --db=" + quote(path) + " --hex scan"),
            "0x2176 : 0x0002\n0x2F00FF : 0x00\n0x2F2A6E00 : 0x\n");
}

// Child body: commits one key per transaction, without end, and reports
// each commit on standard output once it returned.
TEST(RocksdbChild, DISABLED_Commits) {
  auto ds = RocksdbDatastore::open(getenv_or("PINEBOX_KVS_PATH")).value();
  std::string pad(100, 'p');
  for (std::uint32_t i = 0;; ++i) {
    auto tx = ds.transaction(true, false);
    std::string k = "k" + std::to_string(i);
    if (!tx->set(b(k), ValIn(Val(pad.begin(), pad.end())), std::nullopt) || !tx->commit()) return;
    std::string line = std::to_string(i) + "\n";
    if (::write(1, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return;
  }
}

TEST(RocksdbDatastore, KilledProcessKeepsEveryReportedCommit) {
  TempDir dir;
  std::string path = dir / "s";
  auto child = test::spawn_body("RocksdbChild.DISABLED_Commits", {{"PINEBOX_KVS_PATH", path}});
  ASSERT_GT(child.pid, 0);
  // Kill it in the middle of the stream, after some thousands of commits.
  long reported = -1;
  std::string pending;
  char buf[4096];
  while (reported < 3000) {
    ssize_t n = ::read(child.out, buf, sizeof buf);
    ASSERT_GT(n, 0) << "the child stopped early";
    pending.append(buf, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
      std::string line = pending.substr(0, nl);
      if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) reported = std::stol(line);
    }
  }
  ::kill(child.pid, SIGKILL);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  ::close(child.out);
  ASSERT_TRUE(WIFSIGNALED(status));

  auto ds = RocksdbDatastore::open(path).value();
  auto tx = ds.transaction(false, false);
  for (long i = 0; i <= reported; ++i) ASSERT_TRUE(tx->exists(b("k" + std::to_string(i)), std::nullopt).value()) << i;
}

// The finished transactions kept to begin the next ones in hold at most
// what the list of what outlives a query says: a few, each whose batch
// keeps at most its room, however much the transactions before wrote. A
// cleared batch keeps the room it grew to, up to twice what it held: the
// batches that held a little less than the room are the ones to drop.
TEST(RocksdbDatastore, SpareTransactionsKeepAtMostTheListsRoom) {
  TempDir dir;
  auto options = tuned_options().value();
  ::rocksdb::OptimisticTransactionDB* db = nullptr;
  ASSERT_TRUE(::rocksdb::OptimisticTransactionDB::Open(options, dir / "s", &db).ok());
  const auto handle = std::make_shared<Handle>(db);
  const Val value(1000, 'v');
  // Transactions alive at once, each writing `values` of 1000 bytes.
  auto write = [&](int transactions, std::size_t values) {
    std::vector<std::unique_ptr<RocksdbTransaction>> txs;
    for (int t = 0; t < transactions; ++t) {
      txs.push_back(std::make_unique<RocksdbTransaction>(handle, true));
      for (std::size_t i = 0; i < values; ++i)
        ASSERT_TRUE(txs.back()->set(b(std::to_string(t) + "-" + std::to_string(i)), value, std::nullopt));
    }
    for (auto& tx : txs) ASSERT_TRUE(tx->commit());
  };
  write(10, 100);
  EXPECT_EQ(handle->spares().count, sql::kept::kSpareTransactions);
  // From below 4 MB to just past 4 MiB held, in steps much finer than the
  // room grows by.
  for (std::size_t values = 4000; values <= 4160; values += 5) {
    write(1, values);
    const auto spares = handle->spares();
    EXPECT_LE(spares.count, sql::kept::kSpareTransactions) << values;
    EXPECT_LE(spares.most_room, sql::kept::kSpareBatchBytes) << values;
  }
}

// Messages from RocksDB may hold any bytes (a path, a key); the error's
// message replaces them as Python's decoder does.
TEST(RocksdbDatastore, MessagesReplaceInvalidUtf8LikePython) {
  std::vector<std::string> inputs = {"plain",        "caf\xc3\xa9",   "\xff",         "a\xc3",
                                     "\xe2\x82",     "\xe2\x82z",     "\xed\xa0\x80", "\xf0\x9f\x98\x80",
                                     "\xf0\x9f\x98", "\xf4\x90\x80\x80", "\xc0\xaf",  "\xe0\x80\xaf",
                                     "\xf8\x88\x80\x80\x80", "x\x80y"};
  std::string hexes;
  for (const auto& s : inputs) {
    for (unsigned char c : s) {
      char h[3];
      std::snprintf(h, sizeof h, "%02x", c);
      hexes += h;
    }
    hexes += " ";
  }
  auto py = run("python3 -c \"import sys\nfor h in sys.argv[1:]: print(bytes.fromhex(h).decode('utf-8','replace'))\" " +
                hexes);
  ASSERT_TRUE(py) << "python3 is missing";
  std::istringstream lines(*py);
  for (const auto& s : inputs) {
    std::string expected;
    std::getline(lines, expected);
    EXPECT_EQ(tx_error(::rocksdb::Status::IOError(s)).message(),
              "There was a problem with a datastore transaction: IO error: " + expected)
        << ::testing::PrintToString(s);
  }
}

}  // namespace
}  // namespace engine::kvs::rocksdb
