// Runs built-ins for tools/crypto/driver_oracle.py. Reads lines of
// tab-separated hex fields from stdin and answers one line each:
//   call FUNCTION ARG...   the function over text arguments: "s:" + the
//                          text, "b:" + a bool, or "error:" + the message
//   uuids N                N values of rand::uuid(), one a line
// Texts travel as hex so that any byte can be tested.
#include <iostream>
#include <string>
#include <vector>

#include "base/time/time.h"
#include "engine/fnc/dispatch.h"
#include "engine/fnc/oracle_test_env.h"

namespace {

std::string unhex(const std::string& h) {
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

using engine::fnc::fixture::fields;

using namespace engine;

std::string run(const std::string& name, std::vector<sql::Value> args) {
  fnc::Call c{.name = name};
  auto r = fnc::route(name) == fnc::Route::Async ? fnc::dispatch_builtin_async(c, std::move(args))
                                                 : fnc::dispatch_builtin(c, std::move(args));
  if (!r) return "error:" + r.error().message();
  if (r->is_strand()) return "s:" + r->as_strand();
  if (r->is_bool()) return std::string("b:") + (r->as_bool() ? "true" : "false");
  return "v:" + r->to_string();
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    auto f = fields(line);
    if (f[0] == "call" && f.size() >= 2) {
      std::vector<sql::Value> args;
      for (std::size_t i = 2; i < f.size(); ++i) args.emplace_back(sql::Strand(unhex(f[i])));
      std::cout << run(unhex(f[1]), std::move(args)) << "\n";
    } else if (f[0] == "uuids" && f.size() == 2) {
      const long n = std::stol(f[1]);
      for (long i = 0; i < n; ++i) std::cout << run("rand::uuid", {}) << "\n";
    } else {
      std::cout << "error:unknown command\n";
    }
    std::cout.flush();
  }
  return 0;
}
