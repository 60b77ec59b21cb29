// Runs the start-up as the program does, for the start-up test:
// `setup_driver [fail-selection | print-home]`.
#include <cstring>
#include <iostream>

#include "app/home.h"
#include "app/setup.h"

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  if (std::strcmp(mode, "print-home") == 0) {
    auto home = app::home_folder();
    std::cout << (home ? *home : "(none)") << '\n';
    return 0;
  }
  app::SetupOptions options;
  options.fail_selection = std::strcmp(mode, "fail-selection") == 0;
  auto client = app::setup(std::cout, std::cerr, options);
  return client ? 0 : 3;
}
