#pragma once
// `pinebox --serve`: the back end behind a loopback HTTP host, no window.
#include <iosfwd>

namespace shell {

struct ShellContext;

// Serves until SIGTERM or SIGINT; prints "http://127.0.0.1:PORT/#token=…"
// on `out` once the host listens. Returns the process's exit status.
int serve(const ShellContext& context, std::ostream& out, std::ostream& err);

}  // namespace shell
