#pragma once
// Reading a database's change feed back in stamp order.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/err/error.h"
#include "engine/kvs/kv.h"
#include "engine/rev/changefeed.h"
#include "engine/sql/statement/control.h"

namespace engine::kvs {
class Transaction;
}

namespace engine::kvs::cf {

// The entries stored under one stamp, in key (table) order.
struct ChangeSet {
  Versionstamp vs{};
  std::vector<rev::TableMutations> tables;
};

// At most 100 stored entries are read, or `limit` up to 1000; entries of
// other tables than `tb` count against it too. A datetime start is the stamp
// recorded at or before its second: Internal when there is none.
Result<std::vector<ChangeSet>> read(Transaction& tx, std::string_view ns, std::string_view db,
                                    std::optional<std::string_view> tb, const sql::ShowSince& since,
                                    std::optional<std::uint32_t> limit);

}  // namespace engine::kvs::cf
