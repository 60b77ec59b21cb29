#pragma once
// What outlives a query, in one list: each cache and each working state a
// process keeps from one query to the next, with its budget in bytes or why
// it has none. The caches are measured where their memory is taken, under
// accounts that are children of base::memory::kept() and outside every
// query's ceiling; what they let go adds up to the process's give-back
// (base/memory_give_back.h). The README lists the same, and a test holds it
// to this list.
#include <cstdint>
#include <span>
#include <string_view>

namespace engine::sql::kept {

inline constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// The compiled regular expressions: their programs and the automata their
// matches build (also at most MARQUEE_REGEX_CACHE_SIZE of them).
inline constexpr std::uint64_t kRegexBytes = 128 * kMiB;
// Per datastore: the index trees' node caches together, and what readers
// derive from their nodes.
inline constexpr std::uint64_t kTreeNodeBytes = 256 * kMiB;
inline constexpr std::uint64_t kTreeDerivedBytes = 64 * kMiB;
// Per datastore: the catalogue cache, besides its count of entries
// (MARQUEE_DATASTORE_CACHE_SIZE), and the namespace, database and table
// definitions its transactions share, besides their 256.
inline constexpr std::uint64_t kCatalogueBytes = 64 * kMiB;
inline constexpr std::uint64_t kSharedDefinitionsBytes = 16 * kMiB;
// Per datastore: RocksDB's cache of the blocks it read.
inline constexpr std::uint64_t kStoreBlockCacheBytes = 8 * kMiB;

enum class Per : std::uint8_t { Process, Datastore };

struct Holder {
  // As the README names it.
  std::string_view name;
  Per per;
  // 0: no budget of its own; `why` says what bounds it.
  std::uint64_t bytes;
  std::string_view why;
};

// The list, the store's write buffers as the settings give them.
std::span<const Holder> holders();
// What the list holds at most with `datastores` datastores; those without a
// budget count nothing.
std::uint64_t sum(unsigned datastores);
// RocksDB's write buffers at most: the one being written and those full
// ones waiting to be flushed together (the flushed ones kept for the
// optimistic transactions' conflict checks count within the same bytes).
std::uint64_t write_buffer_bytes();

}  // namespace engine::sql::kept
