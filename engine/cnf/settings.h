#pragma once
// The engine's tuning settings, each read once from MARQUEE_<NAME>.
#include <cstdint>

#include "engine/cnf/setting.h"

namespace engine::cnf {

std::int32_t online_processors_default();  // at least 1
std::int32_t twice_online_processors_default();

// 2 to the power of the exponent setting, in bytes.
class AllocationLimit {
 public:
  std::uint64_t get() const;
  operator std::uint64_t() const { return get(); }
};

inline constexpr Setting<std::uint64_t> MAX_CONCURRENT_TASKS{"MARQUEE_MAX_CONCURRENT_TASKS", 64};
inline constexpr Setting<std::uint32_t> MAX_COMPUTATION_DEPTH{"MARQUEE_MAX_COMPUTATION_DEPTH", 120};
inline constexpr Setting<std::uint32_t> MAX_OBJECT_PARSING_DEPTH{"MARQUEE_MAX_OBJECT_PARSING_DEPTH", 100};
inline constexpr Setting<std::uint32_t> MAX_QUERY_PARSING_DEPTH{"MARQUEE_MAX_QUERY_PARSING_DEPTH", 20};
inline constexpr Setting<std::uint64_t> REGEX_CACHE_SIZE{"MARQUEE_REGEX_CACHE_SIZE", 1000};
inline constexpr Setting<std::uint64_t> TRANSACTION_CACHE_SIZE{"MARQUEE_TRANSACTION_CACHE_SIZE", 10000};
inline constexpr Setting<std::uint64_t> DATASTORE_CACHE_SIZE{"MARQUEE_DATASTORE_CACHE_SIZE", 1000};
inline constexpr Setting<std::uint32_t> NORMAL_FETCH_SIZE{"MARQUEE_NORMAL_FETCH_SIZE", 50};
inline constexpr Setting<std::uint32_t> EXPORT_BATCH_SIZE{"MARQUEE_EXPORT_BATCH_SIZE", 1000};
inline constexpr Setting<std::uint32_t> MAX_STREAM_BATCH_SIZE{"MARQUEE_MAX_STREAM_BATCH_SIZE", 1000};
inline constexpr Setting<std::uint32_t> INDEXING_BATCH_SIZE{"MARQUEE_INDEXING_BATCH_SIZE", 250};
inline constexpr Setting<bool> INSECURE_FORWARD_ACCESS_ERRORS{"MARQUEE_INSECURE_FORWARD_ACCESS_ERRORS", false};
inline constexpr Setting<std::uint64_t> EXTERNAL_SORTING_BUFFER_LIMIT{"MARQUEE_EXTERNAL_SORTING_BUFFER_LIMIT", 50000};
// The folder analyzer mapping files are read from; empty: none is read.
inline constexpr TextSetting MAPPER_DIRECTORY{"MARQUEE_MAPPER_DIRECTORY", ""};
inline constexpr Setting<bool> EXPERIMENTAL_BEARER_ACCESS{"MARQUEE_EXPERIMENTAL_BEARER_ACCESS", false};
// The exponent; GENERATION_ALLOCATION_LIMIT is the byte count it gives.
inline constexpr Setting<std::uint32_t> GENERATION_ALLOCATION_LIMIT_EXPONENT{"MARQUEE_GENERATION_ALLOCATION_LIMIT", 20};
inline constexpr AllocationLimit GENERATION_ALLOCATION_LIMIT{};
inline constexpr Setting<std::uint64_t> IDIOM_RECURSION_LIMIT{"MARQUEE_IDIOM_RECURSION_LIMIT", 256};
// An eighth of the physical memory, at most 1 GiB and at least 256 MiB: room
// for every answer a desktop asks for, far from what would swap.
std::uint64_t query_memory_limit_default();
// The bytes a query may hold in what it builds (values, rows, groups, sort
// keys, its variables); past it the statement ends with an error.
inline constexpr Setting<std::uint64_t> QUERY_MEMORY_LIMIT{"MARQUEE_QUERY_MEMORY_LIMIT", &query_memory_limit_default,
                                                           Unreadable::reported};
// A quarter of the physical memory, at least 512 MiB.
std::uint64_t queries_memory_limit_default();
// The bytes all running queries may hold together; past it the query that
// asks for more ends its statement with an error, and the others go on.
inline constexpr Setting<std::uint64_t> ALL_QUERIES_MEMORY_LIMIT{"MARQUEE_ALL_QUERIES_MEMORY_LIMIT",
                                                                 &queries_memory_limit_default, Unreadable::reported};

// RocksDB tuning, read when the store opens.
inline constexpr Setting<std::int32_t> ROCKSDB_THREAD_COUNT{"MARQUEE_ROCKSDB_THREAD_COUNT", &online_processors_default};
inline constexpr Setting<std::int32_t> ROCKSDB_JOBS_COUNT{"MARQUEE_ROCKSDB_JOBS_COUNT", &twice_online_processors_default};
inline constexpr Setting<std::uint64_t> ROCKSDB_WRITE_BUFFER_SIZE{"MARQUEE_ROCKSDB_WRITE_BUFFER_SIZE", 256u << 20};
inline constexpr Setting<std::uint64_t> ROCKSDB_TARGET_FILE_SIZE_BASE{"MARQUEE_ROCKSDB_TARGET_FILE_SIZE_BASE", 64u << 20};
inline constexpr Setting<std::int32_t> ROCKSDB_MAX_WRITE_BUFFER_NUMBER{"MARQUEE_ROCKSDB_MAX_WRITE_BUFFER_NUMBER", 32};
inline constexpr Setting<std::int32_t> ROCKSDB_MIN_WRITE_BUFFER_NUMBER_TO_MERGE{"MARQUEE_ROCKSDB_MIN_WRITE_BUFFER_NUMBER_TO_MERGE", 4};
inline constexpr Setting<bool> ROCKSDB_ENABLE_PIPELINED_WRITES{"MARQUEE_ROCKSDB_ENABLE_PIPELINED_WRITES", true};
inline constexpr Setting<bool> ROCKSDB_ENABLE_BLOB_FILES{"MARQUEE_ROCKSDB_ENABLE_BLOB_FILES", true};
inline constexpr Setting<std::uint64_t> ROCKSDB_MIN_BLOB_SIZE{"MARQUEE_ROCKSDB_MIN_BLOB_SIZE", 4096};
inline constexpr Setting<std::uint64_t> ROCKSDB_KEEP_LOG_FILE_NUM{"MARQUEE_ROCKSDB_KEEP_LOG_FILE_NUM", 20};
inline constexpr TextSetting ROCKSDB_STORAGE_LOG_LEVEL{"MARQUEE_ROCKSDB_STORAGE_LOG_LEVEL", "warn"};
inline constexpr TextSetting ROCKSDB_COMPACTION_STYLE{"MARQUEE_ROCKSDB_COMPACTION_STYLE", ""};
inline constexpr Setting<std::uint64_t> ROCKSDB_DELETION_FACTORY_WINDOW_SIZE{"MARQUEE_ROCKSDB_DELETION_FACTORY_WINDOW_SIZE", 1000};
inline constexpr Setting<std::uint64_t> ROCKSDB_DELETION_FACTORY_DELETE_COUNT{"MARQUEE_ROCKSDB_DELETION_FACTORY_DELETE_COUNT", 50};
inline constexpr Setting<double> ROCKSDB_DELETION_FACTORY_RATIO{"MARQUEE_ROCKSDB_DELETION_FACTORY_RATIO", 0.5};

}  // namespace engine::cnf
