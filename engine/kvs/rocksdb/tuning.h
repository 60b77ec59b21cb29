#pragma once
// The RocksDB options the store opens with, from the MARQUEE_ROCKSDB_*
// settings. A benchmark's raw database opens with them too, so that it is
// the same store the engine's figures are compared with. The caller
// includes <rocksdb/options.h>; this header keeps RocksDB's out.
#include "engine/err/error.h"

namespace rocksdb {
struct Options;
}  // namespace rocksdb

namespace engine::kvs::rocksdb {

// The tuned options, with no info log of their own (RocksDB then writes its
// LOG in the database's directory). Fails with Ds for an unknown log-level
// setting.
Result<::rocksdb::Options> tuned_options();

}  // namespace engine::kvs::rocksdb
