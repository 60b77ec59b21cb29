#include "engine/sql/kept.h"

#include <algorithm>
#include <array>
#include <limits>

#include "base/block_cache.h"
#include "engine/cnf/settings.h"

namespace engine::sql::kept {

namespace {

using base::memory::Account;
using base::memory::AccountRef;

// The line accounts, under one parent that is no query's. Held from a
// static for the life of the process: a cache that is never torn down
// still tells its account as the program ends.
struct Lines {
  AccountRef root = Account::make(UINT64_MAX, nullptr, base::memory::Holds::Kept);
  std::array<AccountRef, kMeasured> lines;
  Lines() {
    for (AccountRef& l : lines) l = Account::make(UINT64_MAX, root.get());
  }
};

Lines& lines() {
  static Lines* const l = new Lines;
  return *l;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  return b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b ? std::numeric_limits<std::uint64_t>::max()
                                                                      : a * b;
}

// The buffer's size as RocksDB clips it.
std::uint64_t buffer_size() {
  return std::clamp<std::uint64_t>(cnf::ROCKSDB_WRITE_BUFFER_SIZE, std::uint64_t{64} << 10, std::uint64_t{64} << 30);
}

}  // namespace

AccountRef account(Measured line) {
  return Account::make(UINT64_MAX, lines().lines[static_cast<std::size_t>(line)].get());
}

const Account& line_account(Measured line) { return *lines().lines[static_cast<std::size_t>(line)].get(); }

std::uint64_t write_buffer_block_bytes() {
  const std::uint64_t eighth = std::min(kMiB, buffer_size() / 8);
  return (eighth + 4095) / 4096 * 4096;
}

std::uint64_t conflict_history_bytes() { return saturating_mul(2, buffer_size() + write_buffer_block_bytes()); }

std::uint64_t write_buffer_bytes() {
  const auto most = static_cast<std::uint64_t>(std::max(2, cnf::ROCKSDB_MAX_WRITE_BUFFER_NUMBER.get()));
  const auto merged =
      std::min(static_cast<std::uint64_t>(std::max(1, cnf::ROCKSDB_MIN_WRITE_BUFFER_NUMBER_TO_MERGE.get())), most - 1);
  // RocksDB fills a buffer to part of a block past its size before it is
  // full: a bound without that room could be reached with too few full
  // buffers to start a flush, and the writes would wait for none. The
  // history kept for the conflict checks beyond the one flushed buffer the
  // others leave room for comes on top, so that it does not take that room.
  const std::uint64_t block = buffer_size() + write_buffer_block_bytes();
  const std::uint64_t written = saturating_mul(merged + 1, block);
  const std::uint64_t history = conflict_history_bytes() - block;
  return written > UINT64_MAX - history ? UINT64_MAX : written + history;
}

std::span<const Holder> holders() {
  // The settings are read once per process, so the list is made once.
  static const std::array<Holder, 12> list = {{
      {"the compiled regular expressions", Per::Process, kRegexBytes, Measured::Regex,
       "the least recently used leave first"},
      {"the index trees' node caches", Per::Datastore, kTreeNodeBytes, Measured::TreeNodes,
       "together; the least recently used trees' nodes leave first"},
      {"what is derived from the index trees' nodes", Per::Datastore, kTreeDerivedBytes, std::nullopt,
       "weighed as it is made, the least recently used trees' leaving first"},
      {"the catalogue cache", Per::Datastore, kCatalogueBytes, Measured::Catalogue, "besides its count of entries"},
      {"the definitions shared by the transactions", Per::Datastore, kSharedDefinitionsBytes,
       Measured::SharedDefinitions, "namespaces, databases and tables, besides their 256"},
      {"RocksDB's block cache", Per::Datastore, kStoreBlockCacheBytes, std::nullopt,
       "the blocks it read, in RocksDB's own cache of that capacity"},
      {"RocksDB's write buffers", Per::Datastore, write_buffer_bytes(), std::nullopt,
       "RocksDB's write buffer manager at that: past it writes wait for a flush"},
      {"the spare transactions' batches", Per::Datastore, kSpareTransactions * kSpareBatchBytes, std::nullopt,
       "up to 8 finished transactions kept to begin the next ones in, each only while its batch keeps at most 4 MiB of room"},
      {"the small freed blocks that threads keep", Per::Process, base::blocks::kAllThreadsBytes, std::nullopt,
       "in the threads' own lists for their next requests, 16 MiB a thread"},
      {"the HNSW indexes' graphs, vectors and documents", Per::Datastore, 0, std::nullopt,
       "each index's working state, as large as the index: an evicted one would be read again from every vector"},
      {"the analyzers' mappers", Per::Datastore, 0, std::nullopt,
       "one for each mapper file that a defined analyzer names, dropped with the analyzer"},
      {"RocksDB's table readers", Per::Datastore, 0, std::nullopt,
       "one for each open table file, with its index and filters"},
  }};
  return list;
}

std::uint64_t sum(unsigned datastores) {
  std::uint64_t total = 0;
  for (const Holder& h : holders()) total += h.per == Per::Datastore ? h.bytes * datastores : h.bytes;
  return total;
}

}  // namespace engine::sql::kept
