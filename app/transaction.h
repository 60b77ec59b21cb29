#pragma once
// Commands that write more than once do it in one transaction, so that a
// command that fails leaves the store as it found it.
#include <cstddef>
#include <optional>
#include <utility>

#include "sdk/error.h"
#include "sdk/response.h"

namespace app {

// The statement whose own error ended a transaction's response, and that
// error: the others answer only that they were not run. None when every
// statement succeeded (the transaction committed).
std::optional<std::pair<std::size_t, sdk::Error>> failed_statement(const sdk::Response& resp);

}  // namespace app
