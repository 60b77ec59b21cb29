#include "engine/fnc/dispatch.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/memory_account.h"
#include "engine/fnc/cpu.h"
#include "engine/fnc/table.h"
#include "engine/sql/memory.h"

namespace engine::fnc {

namespace body {
#define FN(name, route, shape, id) Result<sql::Value> id(Call& c, Args& a);
#include "engine/fnc/builtins.def"
#undef FN
}  // namespace body

namespace {

using detail::Entry;

struct Where {
  Route route;
  bool cpu;
};
constexpr Where S{Route::Sync, false};
constexpr Where A{Route::Async, false};
constexpr Where H{Route::Async, true};

constexpr Entry kFunctions[] = {
#define FN(name, where, shape, id) Entry{name, where.route, args::Shape::from_args_##shape, &body::id, where.cpu},
#include "engine/fnc/builtins.def"
#undef FN
};
static_assert(std::ranges::is_sorted(kFunctions, {}, &Entry::name), "builtins.def must stay sorted by name");

// The parser keeps its own list of built-in names, in its suggestion order;
// both must name the same functions, but for `object::matches`, which
// parses and fails when it runs.
constexpr bool names_agree_with_parser() {
  std::array<std::string_view, std::size(kFunctions)> parsed{};
  std::size_t n = 0;
  bool over = false;
#define BUILTIN_FUNCTION(path)                      \
  if (std::string_view(path) != "object::matches") { \
    if (n < parsed.size()) parsed[n] = path;         \
    else over = true;                                \
    ++n;                                             \
  }
#define BUILTIN_CONSTANT(path, constant)
#include "engine/syn/builtins.def"
#undef BUILTIN_FUNCTION
#undef BUILTIN_CONSTANT
  if (over || n != parsed.size()) return false;
  std::ranges::sort(parsed);
  for (std::size_t i = 0; i < n; ++i)
    if (parsed[i] != kFunctions[i].name) return false;
  return true;
}
static_assert(names_agree_with_parser(), "engine/syn/builtins.def and builtins.def must list the same functions");

constexpr FunctionLine kLines[] = {
#define FN(name, where, shape, id) FunctionLine{name, where.route},
#include "engine/fnc/builtins.def"
#undef FN
};

Error unknown(std::string_view name) {
  return err::InvalidFunction(std::string(name), "no such builtin function found");
}

// Rows call the same few functions over and over: the entry found for a
// name is kept by where the name's text lies, and checked against the name
// itself before it is used again. A statement's names lie a few bytes
// apart, often inside their call nodes, so the address is mixed to pick a
// set of four slots: a row's calls then keep their entries, where one slot
// each would have two of them push each other out again and again.
const Entry* find_kept(std::string_view name) {
  struct Slot {
    const char* at = nullptr;
    const Entry* e = nullptr;
  };
  static constexpr std::size_t kSlots = 64;
  static constexpr std::size_t kWays = 4;
  thread_local std::array<Slot, kSlots> slots;
  const std::uint64_t mixed = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(name.data())) *
                              0x9E3779B97F4A7C15ull;
  Slot* set = &slots[(mixed >> 58) & ~(kWays - 1)];
  for (std::size_t w = 0; w < kWays; ++w)
    if (set[w].at == name.data() && set[w].e != nullptr && set[w].e->name == name) return set[w].e;
  const Entry* e = detail::find(name);
  if (e == nullptr) return e;
  // The newest first; the one longest in the set goes.
  for (std::size_t w = kWays - 1; w > 0; --w) set[w] = set[w - 1];
  set[0] = {name.data(), e};
  return e;
}

Result<sql::Value> dispatch(Route r, Call& c, std::vector<sql::Value> args) {
  const Entry* e = find_kept(c.name);
  if (!e || e->route != r) return fail(unknown(c.name));
  return detail::run(*e, c, std::move(args));
}

}  // namespace

const Entry* detail::find(std::string_view name) {
  auto it = std::ranges::lower_bound(kFunctions, name, {}, &Entry::name);
  if (it == std::end(kFunctions) || it->name != name) return nullptr;
  return &*it;
}

namespace {

// What a body asks of the evaluator (a closure's call, a value to compute)
// runs statements, which reach the store and take their own steps: it
// leaves the body's Refusing scope.
class UnrefusingHost final : public Host {
 public:
  explicit UnrefusingHost(Host& h) : h_(h) {}
  Result<sql::Value> run(const sql::Function& f) override {
    const base::memory::Unrefusing unrefused;
    return h_.run(f);
  }
  Result<sql::Value> compute(const sql::Value& v) override {
    const base::memory::Unrefusing unrefused;
    return h_.compute(v);
  }
  Result<sql::Value> compute_owned(sql::Value v) override {
    const base::memory::Unrefusing unrefused;
    return h_.compute_owned(std::move(v));
  }
  Result<sql::Value> call(const sql::Closure& f, std::vector<sql::Value> args) override {
    const base::memory::Unrefusing unrefused;
    return h_.call(f, std::move(args));
  }

 private:
  Host& h_;
};

}  // namespace

// A built-in's call is one step: its conversions and its body run inside a
// Refusing scope, so that whatever builder a body uses, a block that would
// take the query past its ceiling is refused where it is made and the call
// fails with the ceiling's error. The bodies build with the standard
// containers and the engine's values, which give the strong or the basic
// guarantee; what they reach below that is not exception-safe leaves the
// scope where it is entered, each once: the store (the transaction's hold,
// and its deferred index writes as they flush), the lookup of an analyzer,
// the regular expression engine (base/regex), the evaluator
// (UnrefusingHost) and the teardown of deep values (destructors). The HTML
// parser stays inside: its allocator takes the program's blocks without
// throwing and jumps out of the parse when one is refused.
// ICU allocates through malloc, which is not refused.
// A password hash runs on the hash thread as a step of the query that
// called it, charged to its account as work handed to another thread is;
// it gets only its texts and its name, and nothing else of the query
// travels with it. The hash libraries allocate through malloc.
Result<sql::Value> detail::run(const Entry& e, Call& c, std::vector<sql::Value> list) {
  if (!e.cpu) {
    std::optional<UnrefusingHost> host;
    Call inner = c;
    if (c.host) inner.host = &host.emplace(*c.host);
    return sql::memory::refusing_step([&]() -> Result<sql::Value> {
      Args a = TRY(args::convert(e.shape, c.name, std::move(list)));
      return e.body(inner, a);
    });
  }
  Args a = TRY(args::convert(e.shape, c.name, std::move(list)));
  auto shared = std::make_shared<Args>(std::move(a));
  CpuHandle h = TRY(spawn_cpu_task([body = e.body, name = std::string(c.name), shared,
                                    account = base::memory::AccountRef(base::memory::current())]() {
    const base::memory::Charging charging(account);
    return sql::memory::refusing_step([&]() -> Result<sql::Value> {
      Call alone{name};
      return body(alone, *shared);
    });
  }));
  return h.wait(c.ctx ? c.ctx->get() : nullptr);
}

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

// Every entry's route is the one route() gives for its name (the dispatch
// test holds them to it), so the entry alone decides.
Result<sql::Value> dispatch_builtin_any(Call& c, std::vector<sql::Value> args) {
  const Entry* e = find_kept(c.name);
  if (!e) return fail(unknown(c.name));
  return detail::run(*e, c, std::move(args));
}

std::span<const FunctionLine> function_lines() { return kLines; }

}  // namespace engine::fnc
