#include "shell/backend.h"

#include <cstdlib>
#include <ostream>

#include "app/setup.h"
#include "base/thread.h"

namespace shell {

Backend start_backend(std::ostream& out, std::ostream& err) {
  Backend b;
  b.client = app::setup(out, err);
  // One worker: the back end runs commands one at a time; its stack holds a
  // query run directly on it.
  auto pool = base::pool::Pool::start(1, 256, base::thread::kQueryCallerStack);
  if (!pool) {
    err << "unable to start the command worker: " << pool.error() << '\n';
    std::_Exit(1);
  }
  b.dispatcher = std::make_unique<app::Dispatcher>(b.client, std::move(*pool));
  return b;
}

}  // namespace shell
