#pragma once
// Routing built-in names and running them: the synchronous and asynchronous
// dispatchers and the methods of values. Each takes the evaluated argument
// list (consumed) and returns the body's value or the first error: an
// unknown name, the shape's argument error, or the body's own error.
#include <span>
#include <string_view>
#include <vector>

#include "engine/fnc/builtin.h"

namespace engine::fnc {

enum class Route : std::uint8_t { Sync, Async };

// Asynchronous: one of the fixed names, or a name beginning "http",
// "search" or one of the four password-hash families; the rest synchronous.
Route route(std::string_view name);

// The synchronous built-in `c.name`; InvalidFunction "no such builtin
// function found" for a name outside its table.
Result<sql::Value> dispatch_builtin(Call& c, std::vector<sql::Value> args);
// The same for the asynchronous names (closures, sleep, store reads,
// password hashes, the refused HTTP functions).
Result<sql::Value> dispatch_builtin_async(Call& c, std::vector<sql::Value> args);
// The built-in `c.name` of either kind, as the one of the two that route()
// names for it would run it, found by its name once.
Result<sql::Value> dispatch_builtin_any(Call& c, std::vector<sql::Value> args);

// The method `c.name` of the receiver's kind, the receiver being argument 1;
// a name missing from the kind's table is looked up among the methods of
// every value; InvalidFunction "no such method found for the K type" when
// neither has it.
Result<sql::Value> dispatch_method(Call& c, sql::Value receiver, std::vector<sql::Value> args);

// Whether the built-in `name` is free of effects: it answers from its
// arguments, the record and what the store holds, alike on whichever thread
// and in whichever order calls run, and changes nothing. False for a name
// that is no built-in.
bool without_effects(std::string_view name);
// Whether the method `name` is free of effects on every kind of receiver
// (`chain` is: it only calls the closure it is given).
bool method_without_effects(std::string_view name);

// Every name of the tables, for tests: the function lines and the method
// lines (receiver table, method name, function path).
struct FunctionLine {
  std::string_view name;
  Route route;
};
std::span<const FunctionLine> function_lines();
struct MethodLine {
  std::string_view table;
  std::string_view name;
  std::string_view function;
};
std::span<const MethodLine> method_lines();

}  // namespace engine::fnc
