#pragma once
// The desktop window: GTK 3 and WebKitGTK, the stored page under its own
// scheme, and the invoke bridge.
#include <iosfwd>

namespace shell {

struct ShellContext;

// Runs until the window closes or SIGTERM or SIGINT arrives; returns the
// process's exit status.
int run_window(const ShellContext& context, std::ostream& out, std::ostream& err);

}  // namespace shell
