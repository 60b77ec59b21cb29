#pragma once
// The function table as the dispatchers of this library see it.
#include <string_view>

#include "engine/fnc/args.h"
#include "engine/fnc/dispatch.h"

namespace engine::fnc::detail {

struct Entry {
  std::string_view name;
  Route route;
  args::Shape shape;
  Body body;
  bool cpu = false;  // runs on the password-hash thread
};

// The line of `name`, or nullptr.
const Entry* find(std::string_view name);

// Converts `list` by the entry's shape under the call's name and runs the body.
Result<sql::Value> run(const Entry& e, Call& c, std::vector<sql::Value> list);

}  // namespace engine::fnc::detail
