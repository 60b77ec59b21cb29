// What the store alone takes for the writes of create_snippet: the
// transactions a run of creates left in the write-ahead log (the app bench
// with PINEBOX_BENCH_LEAVE keeps it), replayed one transaction each through
// the transactor, with the store's tuning:
// - on a copy of the filled store they were made on, each key read before
//   it is written, as a create reads what it rewrites;
// - the same, writes only;
// - on an empty store, writes only.
// The rate printed is the most creates a second the stored layout leaves
// room for, whatever the engine above the store does.
//
// usage: pinebox_commit_floor_bench FILLED-STORE WAL-FILE [CREATES]
// CREATES (default: the transactions of more than ten writes) divides the
// time.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/kvs/rocksdb/datastore.h"
#include "engine/kvs/rocksdb/transaction.h"
#include "engine/kvs/tr.h"

namespace {

using Clock = std::chrono::steady_clock;
using engine::kvs::Key;
using engine::kvs::Transactor;
using engine::kvs::Val;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

struct Write {
  Key key;
  std::optional<Val> value;  // none: a delete
};
using Batch = std::vector<Write>;

std::vector<std::uint8_t> unhex(std::string_view s) {
  if (!s.starts_with("0x") || s.size() % 2 != 0) die("not a hex field: " + std::string(s.substr(0, 40)));
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    die("not a hex digit");
  };
  std::vector<std::uint8_t> out;
  out.reserve(s.size() / 2 - 1);
  for (std::size_t i = 2; i < s.size(); i += 2) out.push_back(static_cast<std::uint8_t>(digit(s[i]) * 16 + digit(s[i + 1])));
  return out;
}

// Each line of `ldb dump_wal --print_value`: sequence, count, size, offset,
// then the writes, "PUT(cf) : 0xKEY : 0xVALUE" or "DELETE(cf) : 0xKEY".
std::vector<Batch> read_wal(const std::string& wal) {
  const std::string cmd = "ldb dump_wal --walfile='" + wal + "' --print_value";
  std::FILE* in = ::popen(cmd.c_str(), "r");
  if (!in) die("cannot run " + cmd);
  std::string text;
  char buf[1 << 16];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) text.append(buf, n);
  if (::pclose(in) != 0) die("failed: " + cmd);
  std::vector<Batch> out;
  std::size_t at = text.find('\n');  // the header
  while (at != std::string::npos && at + 1 < text.size()) {
    const std::size_t end = text.find('\n', at + 1);
    std::string_view line(text.data() + at + 1, (end == std::string::npos ? text.size() : end) - at - 1);
    at = end;
    for (int i = 0; i < 4; ++i) line.remove_prefix(line.find(',') + 1);
    std::vector<std::string_view> words;
    for (std::size_t p = 0; p < line.size();) {
      const std::size_t q = std::min(line.find(' ', p), line.size());
      if (q > p) words.push_back(line.substr(p, q - p));
      p = q + 1;
    }
    Batch b;
    for (std::size_t i = 0; i < words.size();) {
      if (words[i].starts_with("PUT(") && i + 4 < words.size()) {
        b.push_back(Write{unhex(words[i + 2]), unhex(words[i + 4])});
        i += 5;
      } else if (words[i].starts_with("DELETE(") && i + 2 < words.size()) {
        b.push_back(Write{unhex(words[i + 2]), std::nullopt});
        i += 3;
      } else {
        die("a write of another kind: " + std::string(words[i]));
      }
    }
    out.push_back(std::move(b));
  }
  return out;
}

std::string scratch() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "pinebox-floor-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) die("no scratch directory");
  return tmpl;
}

// Seconds for every batch, one transaction each.
double replay(const std::string& path, const std::vector<Batch>& batches, bool read_first) {
  auto ds = engine::kvs::rocksdb::RocksdbDatastore::open(path);
  if (!ds) die("open: " + ds.error().message());
  const auto start = Clock::now();
  for (const Batch& b : batches) {
    Transactor t(ds->transaction(true, false));
    for (const Write& w : b) {
      if (read_first) {
        auto v = t.get(w.key);
        if (!v) die("get: " + v.error().message());
      }
      auto r = w.value ? t.set(w.key, *w.value) : t.del(w.key);
      if (!r) die("write: " + r.error().message());
    }
    if (auto c = t.commit(); !c) die("commit: " + c.error().message());
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) die("usage: pinebox_commit_floor_bench FILLED-STORE WAL-FILE [CREATES]");
  const std::string filled = argv[1];
  const std::vector<Batch> batches = read_wal(argv[2]);
  std::size_t writes = 0, bytes = 0, big = 0;
  for (const Batch& b : batches) {
    writes += b.size();
    big += b.size() > 10;
    for (const Write& w : b) bytes += w.key.size() + (w.value ? w.value->size() : 0);
  }
  const std::size_t creates = argc > 3 ? static_cast<std::size_t>(std::atol(argv[3])) : big;
  if (creates == 0) die("no creates in the log");
  const std::string dir = scratch();
  struct Mode {
    const char* what;
    bool copy, read_first;
  } modes[] = {{"filled store, read then write", true, true},
               {"filled store, writes only", true, false},
               {"empty store, writes only", false, false}};
  std::printf("pinebox_commit_floor_bench: %zu transactions, %zu creates, %zu writes, %.2f MB a create\n",
              batches.size(), creates, writes, static_cast<double>(bytes) / 1e6 / static_cast<double>(creates));
  for (const Mode& m : modes) {
    const std::string path = dir + "/db";
    std::filesystem::remove_all(path);
    if (m.copy) std::filesystem::copy(filled, path, std::filesystem::copy_options::recursive);
    const double s = replay(path, batches, m.read_first);
    const double ms = s * 1000 / static_cast<double>(creates);
    std::printf("  %-32s %8.2f ms a create  %8.1f creates/s\n", m.what, ms, 1000 / ms);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
