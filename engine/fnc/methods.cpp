/*
 * Finds and runs the function behind a method call on a value. The receiver's kind picks a table,
 * a binary search over a sorted constexpr array finds the method by table and name, and the
 * general table is the fallback. The receiver then goes in front of the arguments, and the list
 * runs through the built-in function's entry or, for a method without a function name, as a
 * closure call.
 */
#include <algorithm>
#include <tuple>

#include "engine/fnc/table.h"

namespace engine::fnc {

namespace {

using sql::Value;

// The order of the enumerators is part of the sort order of kMethods, so moving one means
// reordering methods.def too.
enum class Table : std::uint8_t { Number, String, Duration, Datetime, Array, Object, Geometry, Bytes, Record, General };

struct Method {
  Table table;
  std::string_view name;
  // Empty for a method that run_method sends to chain.
  std::string_view function;
  friend constexpr bool operator<(const Method& a, const Method& b) {
    return std::tie(a.table, a.name) < std::tie(b.table, b.name);
  }
};

constexpr Method kMethods[] = {
#define METHOD(table, name, function) Method{Table::table, name, function},
#include "engine/fnc/methods.def"
#undef METHOD
};
static_assert(std::is_sorted(std::begin(kMethods), std::end(kMethods)), "methods.def must stay sorted by table, then name");

// The same rows expanded a second time, with the table as text, so the two arrays can't drift
// apart.
constexpr MethodLine kLines[] = {
#define METHOD(table, name, function) MethodLine{#table, name, function},
#include "engine/fnc/methods.def"
#undef METHOD
};

std::optional<Table> table_of(const Value& v) {
  switch (v.kind()) {
    case sql::ValueKind::Number: return Table::Number;
    case sql::ValueKind::Strand: return Table::String;
    case sql::ValueKind::Duration: return Table::Duration;
    case sql::ValueKind::Datetime: return Table::Datetime;
    case sql::ValueKind::Array: return Table::Array;
    case sql::ValueKind::Object: return Table::Object;
    case sql::ValueKind::Geometry: return Table::Geometry;
    case sql::ValueKind::Bytes: return Table::Bytes;
    case sql::ValueKind::Thing: return Table::Record;
    // Kinds without a table of their own can still reach the general methods.
    default: return std::nullopt;
  }
}

const Method* lookup(Table t, std::string_view name) {
  const Method key{t, name, {}};
  auto it = std::lower_bound(std::begin(kMethods), std::end(kMethods), key);
  // lower_bound gives the first entry not less than the key, which for an unknown name is another
  // method or the end, so both fields are compared.
  if (it == std::end(kMethods) || it->table != t || it->name != name) return nullptr;
  return &*it;
}

// The receiver with no options to run under is refused rather than quietly
// giving NONE: a call that reaches here without them is a caller's fault.
Result<Value> chain(Call& c, std::vector<Value> list) {
  Args a = TRY(args::convert(args::Shape::from_args_value_closure, c.name, std::move(list)));
  if (!c.opt) return fail(err::Unreachable("chain called without execution options"));
  std::vector<Value> one;
  one.push_back(a.take<Value>(0));
  return call_closure(c, a.get<sql::Closure>(1), std::move(one));
}

Result<Value> run_method(const Method& m, Call& c, std::vector<Value> list) {
  if (m.function.empty()) return chain(c, std::move(list));
  const detail::Entry* e = detail::find(m.function);
  if (!e) return fail(err::Unreachable("a method names no function"));
  return detail::run(*e, c, std::move(list));
}

}  // namespace

// The general methods are tried only when the receiver's table lacks the
// name: a method's own InvalidFunction (an unknown function called inside a
// closure of `map`) reaches the caller as it is.
Result<Value> dispatch_method(Call& c, Value receiver, std::vector<Value> args) {
  const std::optional<Table> t = table_of(receiver);
  std::string_view word = receiver.is_thing() ? "record" : kindof(receiver);
  const Method* m = t ? lookup(*t, c.name) : nullptr;
  if (!m) m = lookup(Table::General, c.name);
  if (!m)
    return fail(err::InvalidFunction(std::string(c.name), "no such method found for the " + std::string(word) + " type"));
  std::vector<Value> list;
  list.reserve(args.size() + 1);
  // The receiver becomes the first argument, so a method called with one argument runs its
  // function with two.
  list.push_back(std::move(receiver));
  for (Value& v : args) list.push_back(std::move(v));
  return run_method(*m, c, std::move(list));
}

std::span<const MethodLine> method_lines() { return kLines; }

}  // namespace engine::fnc
