#pragma once
// How a built-in body is written and found. A body gets its arguments
// already counted and converted by the shape its table line names
// (builtins.def) and the call it runs for; it returns one value or one error.
// A line whose body is `nyi` fails with FeatureNotYetImplemented naming the
// function, so a name is routed long before its body exists.
//
// Writing a body: add `Result<sql::Value> NAME(Call& c, Args& a);` in a file
// of this folder (namespace engine::fnc::body) and put NAME in its line.
// A call is one step inside a Refusing scope (engine/sql/memory.h): any
// block the body or what it calls asks for may be refused with
// std::bad_alloc, which the step answers with the ceiling's error. So a
// body must be safe for an exception from every allocation: build with the
// standard containers and the engine's values, or a sql::memory::Built
// one for an output its input does not bound; never allocate in a
// noexcept frame (a destructor included: the exception would end the
// process), and never leave a structure shared beyond the call (a cache, a
// list another thread reads) half changed: make what it will hold before
// it joins, then link it in with operations that cannot throw. Libraries
// that are not exception-safe are entered inside an Unrefusing scope,
// once, where the body reaches them; the store and the evaluator (Host)
// shield themselves already, and the index's reads need none: its caches
// are whole whichever block is refused. Only a block that passes a
// 256 KiB grain is judged in normal runs, so a small block is rarely
// refused: the block trials of tests/refusal refuse each in turn.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine/ctx/context.h"
#include "engine/ctx/options.h"
#include "engine/sql/path_env.h"
#include "engine/sql/value.h"

namespace engine::fnc {

using Doc = sql::path_ops::Doc;

// What a body may ask of the evaluation above this library: a call of a
// function value (a closure runs through an anonymous call of it), and the
// evaluation of a value, both in the caller's context, options and document.
class Host {
 public:
  virtual ~Host() = default;
  virtual Result<sql::Value> run(const sql::Function& f) = 0;
  virtual Result<sql::Value> compute(const sql::Value& v) = 0;
  // As compute, for a value the caller gives up: data comes back as it is.
  virtual Result<sql::Value> compute_owned(sql::Value v) { return compute(v); }
  // The closure called with `args` as an anonymous call of it would be,
  // without the call's copy of the closure.
  virtual Result<sql::Value> call(const sql::Closure& f, std::vector<sql::Value> args) = 0;
};

// The call a body runs for. `name` is the name as called: the full path for
// a function, the method's own name for a method; errors carry it. `host`
// is null where nothing above is reachable (then closures cannot run).
struct Call {
  std::string_view name;
  const ctx::ContextPtr* ctx = nullptr;
  const ctx::Options* opt = nullptr;
  const Doc* doc = nullptr;
  Host* host = nullptr;
};

// A text parameter, still the caller's text: copies of one field share
// their text, so a body that only reads it copies nothing, and one that
// takes it copies it only while the caller still holds it.
class TextParam {
 public:
  explicit TextParam(sql::Value text) : v_(std::move(text)) {}
  const std::string& operator*() const { return std::as_const(v_).as_strand(); }
  std::string take() { return std::move(v_.as_strand()); }

 private:
  sql::Value v_;
};

// One converted parameter; std::monostate is an absent optional one (a
// present NONE is a sql::Value). Lists: number list / vector, datetime list,
// string list, and the arrays of `array::concat`.
using Param = std::variant<std::monostate, sql::Value, TextParam, sql::Regex, sql::Bytes, sql::Thing,
                           sql::Object, sql::Closure, sql::Number, std::int64_t, std::uint64_t, double,
                           sql::Duration, sql::Datetime, sql::Uuid, sql::Geometry, sql::Array,
                           std::vector<sql::Number>, std::vector<sql::Datetime>, std::vector<std::string>,
                           std::vector<sql::Array>>;

// The converted parameters in the shape's order. Shapes that check nothing
// (`string::concat`, `string::join`) leave the argument list in `list`.
struct Args {
  std::vector<Param> p;
  std::vector<sql::Value> list;

  std::size_t size() const { return p.size(); }
  // Present: converted, not an absent optional.
  bool has(std::size_t i) const { return i < p.size() && !std::holds_alternative<std::monostate>(p[i]); }
  // The parameter as its shape converted it; the type must be the shape's.
  // A text reads as a const std::string, in place.
  template <class T>
  decltype(auto) get(std::size_t i) {
    if constexpr (std::is_same_v<T, std::string>) return *std::get<TextParam>(p[i]);
    else return std::get<T>(p[i]);
  }
  template <class T>
  T take(std::size_t i) {
    if constexpr (std::is_same_v<T, std::string>) return std::get<TextParam>(p[i]).take();
    else return std::move(std::get<T>(p[i]));
  }
  // An optional parameter: nullopt when absent.
  template <class T>
  std::optional<T> opt(std::size_t i) {
    if (!has(i)) return std::nullopt;
    return take<T>(i);
  }
};

using Body = Result<sql::Value> (*)(Call& c, Args& a);

// ---------------------------------------------------------------- helpers for bodies

// InvalidArguments naming the call: "Incorrect arguments for function
// NAME(). MESSAGE". `name` overrides where a body names itself.
Error invalid_arguments(const Call& c, std::string message);
Error invalid_arguments(std::string_view name, std::string message);
// Success when a result of `bytes` bytes fits the generation allocation
// limit, else InvalidArguments "Output must not exceed N bytes.".
Result<void> check_output_limit(std::string_view name, std::uint64_t bytes);
// The kind word of a value inside messages ("int", "geometry<point>",
// "function", "incorrect type" for record ids and the like).
std::string_view kindof(const sql::Value& v);
// Calls a closure with `args` as an anonymous call through the host;
// Unreachable when the call has none.
Result<sql::Value> call_closure(Call& c, const sql::Closure& f, std::vector<sql::Value> args);

namespace body {
// The body of every line not built yet.
Result<sql::Value> nyi(Call& c, Args& a);
}  // namespace body

}  // namespace engine::fnc
