#pragma once
// What outlives a query, in one list: each cache and each working state a
// process keeps from one query to the next, with its budget in bytes or why
// it has none. The lines that are measured are measured where their memory
// is taken, outside every query's ceiling, each holder under an account it
// gets from its line (account(), the only way under the lines' parent), and
// what they let go adds up to the process's give-back
// (base/memory_give_back.h). The other lines say what holds them instead.
// The README lists the same, and tests hold it and the holders to this
// list.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/memory_account.h"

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
// Per datastore: the finished transactions kept to begin the next ones in,
// each kept only while the room its write batch keeps is within the bytes.
inline constexpr std::uint64_t kSpareTransactions = 8;
inline constexpr std::uint64_t kSpareBatchBytes = 4 * kMiB;

enum class Per : std::uint8_t { Process, Datastore };

// The lines whose holders are measured under accounts of their own.
enum class Measured : std::uint8_t { Regex, TreeNodes, Catalogue, SharedDefinitions };
inline constexpr std::size_t kMeasured = 4;

struct Holder {
  // As the README names it.
  std::string_view name;
  Per per;
  // 0: no budget of its own; `why` says what bounds it.
  std::uint64_t bytes;
  // The account its holders are measured under; none: `why` says what
  // holds it to its bytes.
  std::optional<Measured> measured;
  std::string_view why;
};

// The list, the store's write buffers as the settings give them.
std::span<const Holder> holders();
// What the list holds at most with `datastores` datastores; those without a
// budget count nothing.
std::uint64_t sum(unsigned datastores);

// A new account for one holder of `line` (a cache as it is made), under
// the line's account: Kept, and charged to no query.
base::memory::AccountRef account(Measured line);
// The line's account, the parent of every account its holders got: what
// they hold together, as measured.
const base::memory::Account& line_account(Measured line);

// RocksDB's write buffers at most, as its write buffer manager holds them:
// the one being written and the full ones flushed together, each its size
// and at most one block of RocksDB's allocation past it, and one buffer
// more for the flushed ones kept for the optimistic transactions' conflict
// checks (conflict_history_bytes), counted within the same bytes. The
// settings are taken as RocksDB takes them (a buffer of 64 KiB to 64 GiB,
// at least two of them, at least one and fewer than their number merged).
std::uint64_t write_buffer_bytes();
// The flushed buffers RocksDB keeps for the conflict checks: two buffers
// and their blocks, so that a record as large as a buffer leaves the
// buffer before it there too, and a transaction begun before that record
// can still be checked.
std::uint64_t conflict_history_bytes();
// The block RocksDB allocates a write buffer's memory in: its own default,
// an eighth of a buffer and at most 1 MiB, in whole 4 KiB.
std::uint64_t write_buffer_block_bytes();

}  // namespace engine::sql::kept
