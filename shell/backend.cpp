/*
 * Starts the client, then the dispatcher that works on it, and ends the process if the dispatcher
 * is not ready.
 */
#include "shell/backend.h"

#include <cstdlib>
#include <ostream>

#include "app/setup.h"
#include "base/thread.h"

namespace shell {

Backend start_backend(std::ostream& out, std::ostream& err) {
  Backend b;
  b.client = app::setup(out, err);
  b.dispatcher = std::make_unique<app::Dispatcher>(b.client);
  if (!b.dispatcher->ready()) {
    err << "unable to start the command workers\n";
    // _Exit runs no destructors, so b is not torn down.
    std::_Exit(1);
  }
  return b;
}

}  // namespace shell
