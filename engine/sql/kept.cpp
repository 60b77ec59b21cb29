#include "engine/sql/kept.h"

#include <algorithm>
#include <array>

#include "base/block_cache.h"
#include "engine/cnf/settings.h"

namespace engine::sql::kept {

std::uint64_t write_buffer_bytes() {
  const std::uint64_t size = cnf::ROCKSDB_WRITE_BUFFER_SIZE;
  const auto most = static_cast<std::uint64_t>(std::max(1, cnf::ROCKSDB_MAX_WRITE_BUFFER_NUMBER.get()));
  const auto merged = static_cast<std::uint64_t>(std::max(1, cnf::ROCKSDB_MIN_WRITE_BUFFER_NUMBER_TO_MERGE.get()));
  return size * std::min(most, merged + 1);
}

std::span<const Holder> holders() {
  // The settings are read once per process, so the list is made once.
  static const std::array<Holder, 11> list = {{
      {"the compiled regular expressions", Per::Process, kRegexBytes, "the least recently used leave first"},
      {"the index trees' node caches", Per::Datastore, kTreeNodeBytes,
       "together; the least recently used trees' nodes leave first"},
      {"what is derived from the index trees' nodes", Per::Datastore, kTreeDerivedBytes, "weighed as it is made"},
      {"the catalogue cache", Per::Datastore, kCatalogueBytes, "besides its count of entries"},
      {"the definitions shared by the transactions", Per::Datastore, kSharedDefinitionsBytes,
       "namespaces, databases and tables, besides their 256"},
      {"RocksDB's block cache", Per::Datastore, kStoreBlockCacheBytes, "the blocks it read"},
      {"RocksDB's write buffers", Per::Datastore, write_buffer_bytes(),
       "the one being written and the full ones flushed together"},
      {"the small freed blocks that threads keep", Per::Process, base::blocks::kAllThreadsBytes,
       "for their next requests, 16 MiB a thread"},
      {"the HNSW indexes' graphs, vectors and documents", Per::Datastore, 0,
       "each index's working state, as large as the index: an evicted one would be read again from every vector"},
      {"the analyzers' mappers", Per::Datastore, 0,
       "one for each mapper file that a defined analyzer names, dropped with the analyzer"},
      {"RocksDB's table readers", Per::Datastore, 0, "one for each open table file, with its index and filters"},
  }};
  return list;
}

std::uint64_t sum(unsigned datastores) {
  std::uint64_t total = 0;
  for (const Holder& h : holders()) total += h.per == Per::Datastore ? h.bytes * datastores : h.bytes;
  return total;
}

}  // namespace engine::sql::kept
