#pragma once
// The program's entry: the window, or with "--serve" the loopback host.

namespace shell {

int run(int argc, char** argv);

}  // namespace shell
