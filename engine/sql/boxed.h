#pragma once
// The payloads held behind a box that have no header of their own.
#include <memory>

#include "base/outline.h"
#include "engine/sql/value.h"

namespace base::memory {
class Account;
}

namespace engine::sql {

enum class Dir : std::uint8_t { In, Out, Both };
DESCRIBE_ENUM(Dir, ENUMERATOR(In, 0), ENUMERATOR(Out, 1), ENUMERATOR(Both, 2))

struct Mock {
  struct Count {
    std::string tb;
    std::uint64_t count = 0;
    DESCRIBE_TUPLE(Count, FIELD(tb), FIELD(count))
  };
  struct Range {
    std::string tb;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    DESCRIBE_TUPLE(Range, FIELD(tb), FIELD(first), FIELD(last))
  };
  std::variant<Count, Range> v;
  PINEBOX_OUTLINE_VARIANT(Mock, v)
  DESCRIBE_VARIANTS(Mock, v, ALTERNATIVE(Count, 0), ALTERNATIVE(Range, 1))
};

// The pattern text with its compiled form; equality, order and hashing look
// at the text only.
struct Regex {
  std::string pattern;
  std::shared_ptr<const base::regex::Regex> compiled;
  // Compiles the pattern; `InvalidRegex` when it does not compile.
  static Result<Regex> parse(std::string_view pattern);
  // The compiled pattern, within the query's room (fits); InvalidRegex
  // when it does not compile. What it holds is charged to an account of its
  // own, under `parent` when given (base::regex::Regex::compile).
  static Result<std::shared_ptr<const base::regex::Regex>> compile(std::string_view pattern,
                                                                   base::memory::Account* parent = nullptr);
  // InsufficientReserve, before anything is built, when what compiling the
  // pattern takes (its counted repeats written out) would pass a ceiling.
  static Result<void> fits(std::string_view pattern);
  bool is_match(std::string_view text) const;
  void debug(base::DebugOut& o) const;
};

struct Cast {
  Kind kind;
  Value value;
  DESCRIBE_TUPLE(Cast, FIELD(kind), FIELD(value))
};

struct Block {
  std::vector<BlockEntry> entries;
  DESCRIBE_TUPLE(Block, FIELD(entries))
};

struct Range {
  Bound<Value> beg;
  Bound<Value> end;
  DESCRIBE(Range, FIELD(beg), FIELD(end))
};

struct Edges {
  Dir dir = Dir::Out;
  Thing from;
  Tables what;
  DESCRIBE(Edges, FIELD(dir), FIELD(from), FIELD(what))
};

struct Future {
  Block block;
  DESCRIBE_TUPLE(Future, FIELD(block))
};

struct Script {
  std::string source;
  DESCRIBE_TUPLE(Script, FIELD(source))
};

struct Function {
  struct Normal {
    std::string name;
    std::vector<Value> args;
    DESCRIBE_TUPLE(Normal, FIELD(name), FIELD(args))
  };
  struct Custom {
    std::string name;
    std::vector<Value> args;
    DESCRIBE_TUPLE(Custom, FIELD(name), FIELD(args))
  };
  struct Script {
    sql::Script script;
    std::vector<Value> args;
    DESCRIBE_TUPLE(Script, FIELD(script), FIELD(args))
  };
  struct Anonymous {
    Value callee;
    std::vector<Value> args;
    DESCRIBE_TUPLE(Anonymous, FIELD(callee), FIELD(args))
  };
  std::variant<Normal, Custom, Script, Anonymous> v;
  PINEBOX_OUTLINE_VARIANT(Function, v)

  // A copy of a built-in call with its first argument replaced by `value`
  // (or `value` as the only argument); `Unreachable` for other calls.
  Result<Function> aggregate(Value value) const;

  DESCRIBE_VARIANTS(Function, v, ALTERNATIVE(Normal, 0), ALTERNATIVE(Custom, 1), ALTERNATIVE(Script, 2),
                    ALTERNATIVE(Anonymous, 3))
};

struct Query {
  std::vector<Statement> statements;
  DESCRIBE_TUPLE(Query, FIELD(statements))
};

struct Model {
  std::string name;
  std::string version;
  std::vector<Value> args;
  DESCRIBE(Model, FIELD(name), FIELD(version), FIELD(args))
};

struct Closure {
  std::vector<std::pair<Ident, Kind>> args;
  std::optional<Kind> returns;
  Value body;
  DESCRIBE(Closure, FIELD(args).identifier(), FIELD(returns), FIELD(body))
};

inline Value::Value(Mock m) : v_(Box<Mock>(new Mock(std::move(m)))) {}
inline Value::Value(Regex r) : v_(Box<Regex>(new Regex(std::move(r)))) {}
inline Value::Value(Cast c) : v_(Box<Cast>(new Cast(std::move(c)))) {}
inline Value::Value(Range r) : v_(Box<Range>(new Range(std::move(r)))) {}
inline Value::Value(Edges e) : v_(Box<Edges>(new Edges(std::move(e)))) {}
inline Value::Value(Function f) : v_(Box<Function>(new Function(std::move(f)))) {}
inline Value::Value(Model m) : v_(Box<Model>(new Model(std::move(m)))) {}
inline Value::Value(Closure c) : v_(Box<Closure>(new Closure(std::move(c)))) {}

}  // namespace engine::sql

template <>
inline constexpr std::string_view base::describe::field_newtype<engine::sql::Edges, engine::sql::Tables> = "Tables";
// A query's statement list is a named list of its own in the diagnostic text.
template <>
inline constexpr std::string_view
    base::describe::field_newtype<engine::sql::Query, std::vector<engine::sql::Statement>> = "Statements";
