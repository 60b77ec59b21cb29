#pragma once
// Clean-up of change feeds: per database, the entries older than the
// longest retention set on the database or on any of its tables go.
#include <cstdint>
#include <string_view>

#include "engine/err/error.h"
#include "engine/kvs/kv.h"

namespace engine::kvs {
class Transaction;
}

namespace engine::kvs::cf {

// Every database of every namespace, at change-feed second ts.
Result<void> collect_all(Transaction& tx, std::uint64_t ts);
Result<void> collect_namespace(Transaction& tx, std::uint64_t ts, std::string_view ns);
// Deletes the database's entries stamped below the watermark; those at and
// after it stay.
Result<void> collect_range(Transaction& tx, std::string_view ns, std::string_view db, const Versionstamp& watermark);

}  // namespace engine::kvs::cf
