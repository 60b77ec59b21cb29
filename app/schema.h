#pragma once
// The store's schema: the snippet table, its fields, the analyzer and the
// full-text indexes, defined on every start and changed by none but the
// first.
#include <span>
#include <string_view>

#include "app/client.h"

namespace app {

// Under one hold of the lock, in one transaction: the schema text's
// statements, then the analyzer and index texts, each read by the engine's
// parser, all but the definitions the store holds (asked of the engine by
// their kind, table and name). A definition refused because it exists is
// expected and changes nothing; any other refusal fails the command and
// leaves the store as it was.
sdk::Result<void> init_db(SharedClient& c);
// The same with other texts; tests use it to add definitions or make one
// fail.
sdk::Result<void> init_db_with(SharedClient& c, std::string_view schema, std::span<const std::string_view> more);

}  // namespace app
