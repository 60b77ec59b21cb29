#pragma once
// The store's information log. RocksDB's own log writer stops the process
// on the first line it writes after a failed one (a full disk); this one
// drops a line it cannot write and goes on.
#include <rocksdb/env.h>

#include <cstddef>
#include <memory>
#include <string>

namespace engine::kvs::rocksdb {

// Opens `dir`/LOG for appending after moving an earlier LOG aside as
// LOG.old.<microseconds>, keeping at most `keep` files in all. A log that
// cannot be opened writes nowhere: the store opens without one.
std::shared_ptr<::rocksdb::Logger> open_info_log(const std::string& dir, ::rocksdb::InfoLogLevel level,
                                                 std::size_t keep);

}  // namespace engine::kvs::rocksdb
