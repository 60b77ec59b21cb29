#include "engine/fnc/dispatch.h"

#include <algorithm>

#include "engine/fnc/args.h"

namespace engine::fnc {

namespace body {
#define FN(name, route, shape, id) Result<sql::Value> id(Call& c, Args& a);
#include "engine/fnc/builtins.def"
#undef FN
}  // namespace body

namespace {

struct Entry {
  std::string_view name;
  Route route;
  args::Shape shape;
  Body body;
};

constexpr Route S = Route::Sync;
constexpr Route A = Route::Async;

constexpr Entry kFunctions[] = {
#define FN(name, route, shape, id) Entry{name, route, args::Shape::from_args_##shape, &body::id},
#include "engine/fnc/builtins.def"
#undef FN
};
static_assert(std::ranges::is_sorted(kFunctions, {}, &Entry::name), "builtins.def must stay sorted by name");

constexpr FunctionLine kLines[] = {
#define FN(name, route, shape, body) FunctionLine{name, route},
#include "engine/fnc/builtins.def"
#undef FN
};

const Entry* find(std::string_view name) {
  auto it = std::ranges::lower_bound(kFunctions, name, {}, &Entry::name);
  if (it == std::end(kFunctions) || it->name != name) return nullptr;
  return &*it;
}

Error unknown(std::string_view name) {
  return err::InvalidFunction(std::string(name), "no such builtin function found");
}

Result<sql::Value> run(const Entry& e, Call& c, std::vector<sql::Value> args) {
  Args a = TRY(args::convert(e.shape, c.name, std::move(args)));
  return e.body(c, a);
}

Result<sql::Value> dispatch(Route r, Call& c, std::vector<sql::Value> args) {
  const Entry* e = find(c.name);
  if (!e || e->route != r) return fail(unknown(c.name));
  return run(*e, c, std::move(args));
}

}  // namespace

Route route(std::string_view name) {
  static constexpr std::string_view kExact[] = {
      "sleep",        "array::all",      "array::any",  "array::every",  "array::filter",
      "array::filter_index", "array::find", "array::find_index", "array::fold", "array::includes",
      "array::index_of", "array::map",   "array::reduce", "array::some",  "record::exists",
      "type::field",  "type::fields",    "value::diff", "value::patch"};
  static constexpr std::string_view kPrefixes[] = {"http",           "search",         "crypto::argon2",
                                                   "crypto::bcrypt", "crypto::pbkdf2", "crypto::scrypt"};
  if (std::ranges::find(kExact, name) != std::end(kExact)) return Route::Async;
  for (std::string_view p : kPrefixes)
    if (name.starts_with(p)) return Route::Async;
  return Route::Sync;
}

Result<sql::Value> dispatch_builtin(Call& c, std::vector<sql::Value> args) {
  return dispatch(Route::Sync, c, std::move(args));
}

Result<sql::Value> dispatch_builtin_async(Call& c, std::vector<sql::Value> args) {
  return dispatch(Route::Async, c, std::move(args));
}

std::span<const FunctionLine> function_lines() { return kLines; }

}  // namespace engine::fnc
