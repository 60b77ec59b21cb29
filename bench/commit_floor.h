#pragma once
// What the store alone takes for a run of commands' writes: the
// transactions they left in the write-ahead log, read back with ldb, and
// replayed one transaction each through the transactor with the store's
// tuning, each key read before it is written as a command reads what it
// rewrites. What that takes is the least time the stored layout leaves
// room for, whatever the engine above the store does.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/kvs/rocksdb/datastore.h"
#include "engine/kvs/rocksdb/transaction.h"
#include "engine/kvs/tr.h"

namespace bench::commit_floor {

using engine::kvs::Key;
using engine::kvs::Transactor;
using engine::kvs::Val;

[[noreturn]] inline void die(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

struct Write {
  Key key;
  std::optional<Val> value;  // none: a delete
};
using Batch = std::vector<Write>;

inline std::vector<std::uint8_t> unhex(std::string_view s) {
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
inline std::vector<Batch> read_wal(const std::string& wal) {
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

// Seconds for every batch, one transaction each.
inline double replay(const std::string& path, const std::vector<Batch>& batches, bool read_first) {
  auto ds = engine::kvs::rocksdb::RocksdbDatastore::open(path);
  if (!ds) die("open: " + ds.error().message());
  const auto start = std::chrono::steady_clock::now();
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
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The transactions of more than ten writes: one for each command that
// wrote a snippet, where the others are a few small ones of the store's
// own.
inline std::size_t large(const std::vector<Batch>& batches) {
  std::size_t n = 0;
  for (const Batch& b : batches) n += b.size() > 10;
  return n;
}

}  // namespace bench::commit_floor
