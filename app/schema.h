#pragma once
// The store's schema: the snippet table, its fields, the analyzer and the
// full-text indexes, defined on every start and changed by none but the
// first.
#include <span>
#include <string_view>

#include "app/client.h"

namespace app {

// Under one hold of the lock: the schema text as one request, then the
// analyzer and index texts as another. A definition refused because it
// exists is expected; any other refusal fails the command.
sdk::Result<void> init_db(SharedClient& c);
// The same with other texts; tests use it to make a definition fail.
sdk::Result<void> init_db_with(SharedClient& c, std::string_view schema, std::span<const std::string_view> more);

}  // namespace app
