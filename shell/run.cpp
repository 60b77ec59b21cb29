/*
 * Maps the command line to an exit status: 2 for unknown arguments, 1 when the context cannot be
 * built, otherwise whatever the chosen loop, serving or window, returns.
 */
#include "shell/run.h"

#include <iostream>
#include <string_view>

#include "shell/context.h"
#include "shell/host.h"
#include "shell/window.h"

namespace shell {

int run(int argc, char** argv) {
  const bool serving = argc == 2 && std::string_view(argv[1]) == "--serve";
  if (argc > 1 && !serving) {
    std::cerr << "usage: pinebox [--serve]\n";
    return 2;
  }
  auto context = build_shell_context_on_thread();
  if (!context) {
    std::cerr << context.error() << '\n';
    return 1;
  }
  return serving ? serve(*context, std::cout, std::cerr) : run_window(*context, std::cout, std::cerr);
}

}  // namespace shell
