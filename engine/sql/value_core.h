#pragma once
// The kinds of a value and the small payloads the value holds inline or
// behind a box without a header of their own. Include value.h, not this.
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/describe.h"
#include "base/time/time.h"
#include "base/uuid/uuid.h"
#include "engine/sql/box.h"
#include "engine/sql/number.h"

namespace base {
class DebugOut;
}
namespace base::hash {
class Sink;
}
namespace base::regex {
class Regex;
}

namespace engine::sql {

class Value;
struct Part;
struct Kind;
struct Literal;
struct Graph;
struct Block;
struct Future;
struct Query;
// Declared with the statements.
struct Statement;
struct BlockEntry;
struct Subquery;

// Payloads that hold statements or clauses, complete only in the files that
// include those headers.
Graph* box_clone(const Graph&);
void box_delete(Graph*) noexcept;
Block* box_clone(const Block&);
void box_delete(Block*) noexcept;
Future* box_clone(const Future&);
void box_delete(Future*) noexcept;
Subquery* box_clone(const Subquery&);
void box_delete(Subquery*) noexcept;
Query* box_clone(const Query&);
void box_delete(Query*) noexcept;

using Ident = std::string;
using Strand = std::string;
using Duration = base::time::Duration;
using Datetime = base::time::DateTime;
using Uuid = base::uuid::Uuid;

enum class ValueKind : std::uint8_t {
  None, Null, Bool, Number, Strand, Duration, Datetime, Uuid, Array, Object,
  Geometry, Bytes, Thing, Param, Idiom, Table, Mock, Regex, Cast, Block,
  Range, Edges, Future, Constant, Function, Subquery, Expression, Query, Model, Closure,
};
inline constexpr std::size_t kValueKindCount = 30;

// What the per-kind code asks of a kind, in one place.
struct KindTraits {
  std::string_view name;
  // The payload sits behind a Box.
  bool boxed;
  // The payload is plain bytes: a value of the kind copies by memcpy and its
  // moved-from state is still a valid value of the kind.
  bool plain;
  // The payload can hold further values, so the value can nest deeply.
  bool nests;
  // Written bare as a range bound; other kinds go in parentheses.
  bool bare_bound;
};

inline constexpr KindTraits kKindTraits[kValueKindCount] = {
    // name, boxed, plain, nests, bare_bound
    {"None", false, true, false, true},
    {"Null", false, true, false, true},
    {"Bool", false, true, false, true},
    {"Number", false, true, false, true},
    {"Strand", true, false, false, true},
    {"Duration", false, true, false, true},
    {"Datetime", false, true, false, true},
    {"Uuid", false, true, false, true},
    {"Array", false, false, true, true},
    {"Object", true, false, true, true},
    {"Geometry", true, false, true, true},
    {"Bytes", false, false, false, false},
    {"Thing", true, false, true, false},
    {"Param", true, false, false, true},
    {"Idiom", false, false, true, false},
    {"Table", true, false, false, true},
    {"Mock", true, false, false, false},
    {"Regex", true, false, false, false},
    {"Cast", true, false, true, false},
    {"Block", true, false, true, true},
    {"Range", true, false, true, false},
    {"Edges", true, false, true, false},
    {"Future", true, false, true, false},
    {"Constant", false, true, false, false},
    {"Function", true, false, true, false},
    {"Subquery", true, false, true, true},
    {"Expression", true, false, true, false},
    {"Query", true, false, true, false},
    {"Model", true, false, true, false},
    {"Closure", true, false, true, false},
};

constexpr const KindTraits& traits(ValueKind k) { return kKindTraits[static_cast<std::size_t>(k)]; }
// "None", "Null", ..., "Closure".
constexpr std::string_view kind_name(ValueKind k) { return traits(k).name; }

struct None : base::describe::Unit {};
struct Null : base::describe::Unit {};

struct Array : std::vector<Value> {
  using std::vector<Value>::vector;
  Array() = default;
  explicit Array(std::vector<Value> v);
  void debug(base::DebugOut& o) const;
};

// Keys are unique and ordered by their UTF-8 bytes (char_traits<char>
// compares as unsigned bytes).
struct Object : std::map<std::string, Value, std::less<>> {
  using std::map<std::string, Value, std::less<>>::map;
  Object() = default;
  // The entries of an ordered map with borrowed names; values are moved.
  static Object from_map(std::map<std::string_view, Value>&& m);
  // The record id under "id", when the field holds one.
  std::optional<struct Thing> rid() const;
  void debug(base::DebugOut& o) const;
};

struct Bytes {
  std::vector<std::uint8_t> data;
  friend bool operator==(const Bytes&, const Bytes&) = default;
  DESCRIBE_TUPLE(Bytes, FIELD(data))
};

struct Idiom {
  std::vector<Part> parts;
  Idiom();
  explicit Idiom(std::vector<Part> p);
  // Parts nest (destructures, recursive paths): destroying them must not
  // recurse on one stack.
  Idiom(const Idiom&);
  Idiom(Idiom&&) noexcept;
  Idiom& operator=(const Idiom&);
  Idiom& operator=(Idiom&&) noexcept;
  ~Idiom();
  bool eq(const Idiom& o) const;
  friend bool operator==(const Idiom& a, const Idiom& b) { return a.eq(b); }
  std::partial_ordering partial_cmp(const Idiom& o) const;
  void hash(base::hash::Sink& s) const;
  DESCRIBE_TUPLE(Idiom, FIELD(parts))
};

struct Param {
  Ident name;
  DESCRIBE_TUPLE(Param, FIELD(name).identifier())
};
struct Table {
  std::string name;
  DESCRIBE_TUPLE(Table, FIELD(name))
};
// Edge or target table names; empty in a graph step means any table.
using Tables = std::vector<Table>;

enum class Constant : std::uint8_t {
  MathE, MathFrac1Pi, MathFrac1Sqrt2, MathFrac2Pi, MathFrac2SqrtPi, MathFracPi2,
  MathFracPi3, MathFracPi4, MathFracPi6, MathFracPi8, MathInf, MathLn10, MathLn2,
  MathLog102, MathLog10E, MathLog210, MathLog2E, MathNegInf, MathPi, MathSqrt2,
  MathTau, TimeEpoch,
};
DESCRIBE_ENUM(Constant, ENUMERATOR(MathE, 0), ENUMERATOR(MathFrac1Pi, 1), ENUMERATOR(MathFrac1Sqrt2, 2),
              ENUMERATOR(MathFrac2Pi, 3), ENUMERATOR(MathFrac2SqrtPi, 4), ENUMERATOR(MathFracPi2, 5),
              ENUMERATOR(MathFracPi3, 6), ENUMERATOR(MathFracPi4, 7), ENUMERATOR(MathFracPi6, 8),
              ENUMERATOR(MathFracPi8, 9), ENUMERATOR(MathInf, 10), ENUMERATOR(MathLn10, 11),
              ENUMERATOR(MathLn2, 12), ENUMERATOR(MathLog102, 13), ENUMERATOR(MathLog10E, 14),
              ENUMERATOR(MathLog210, 15), ENUMERATOR(MathLog2E, 16), ENUMERATOR(MathNegInf, 17),
              ENUMERATOR(MathPi, 18), ENUMERATOR(MathSqrt2, 19), ENUMERATOR(MathTau, 20),
              ENUMERATOR(TimeEpoch, 21))
// The query-language path: "math::E", ..., "time::EPOCH".
std::string_view constant_name(Constant c);

struct Object;
struct Geometry;
struct Thing;
struct Mock;
struct Regex;
struct Cast;
struct Range;
struct Edges;
struct Function;
struct Expression;
struct Model;
struct Closure;

}  // namespace engine::sql
