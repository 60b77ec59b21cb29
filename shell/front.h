#pragma once
// What both fronts (the desktop window and the loopback host) do with a
// page's call: the program's commands go to the dispatcher, plugin calls
// through the access decision to the one plugin command the shell carries
// out.
#include <functional>
#include <string>
#include <string_view>

#include "app/invocation.h"
#include "shell/permissions.h"

namespace app {
class Dispatcher;
}

namespace shell {

struct ShellContext;

class Front {
 public:
  Front(const ShellContext& context, app::Dispatcher& dispatcher, Launcher launch)
      : context_(context), dispatcher_(dispatcher), launch_(std::move(launch)) {}

  // `done` gets exactly one reply, perhaps on another thread. `caller.local`
  // says the call comes from the program's own page; no other page reaches
  // any command.
  void call(std::string name, std::string_view args_json, const Caller& caller,
            std::function<void(app::Reply)> done);

 private:
  app::Reply plugin(std::string_view name, std::string_view args_json, const Caller& caller);

  const ShellContext& context_;
  app::Dispatcher& dispatcher_;
  Launcher launch_;
};

}  // namespace shell
