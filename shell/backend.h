#pragma once
// The back end both fronts drive: the started client and its dispatcher.
#include <iosfwd>
#include <memory>

#include "app/commands.h"

namespace shell {

struct Backend {
  std::shared_ptr<app::SharedClient> client;  // null after a failed selection
  std::unique_ptr<app::Dispatcher> dispatcher;
  // Cancels the running statements and every later one: what a stop does
  // first, so that no command keeps it waiting.
  void interrupt() const {
    if (client) client->interrupt();
  }
  // The dispatcher's queue drains first, then the last client handle goes
  // and the store closes.
  void stop() {
    dispatcher.reset();
    client.reset();
  }
};

// Runs the start-up (its fatal stops end the process).
Backend start_backend(std::ostream& out, std::ostream& err);

}  // namespace shell
