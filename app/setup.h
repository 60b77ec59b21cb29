#pragma once
// Start-up: the store under the user's home, the client connected to it and
// set to namespace and database "main".
#include <iosfwd>
#include <memory>

#include "app/client.h"

namespace app {

struct SetupOptions {
  // Test hook: the namespace and database selection fails.
  bool fail_selection = false;
};

// A fatal stop writes its text to `err` and ends the process with status 1.
// A failed selection writes its line to `err` and gives no client; otherwise
// "Database initialized" goes to `out`.
std::shared_ptr<SharedClient> setup(std::ostream& out, std::ostream& err, const SetupOptions& options = {});

}  // namespace app
