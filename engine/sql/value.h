#pragma once
// The engine's dynamic value: 30 kinds in a fixed order (the position is the
// kind index, the cross-kind sort order, the hash discriminant and the stored
// variant index). A value owns its payload, so values form trees; copying a
// value copies the tree.
//
// Layout: 32 bytes, a tag and a 24-byte payload. Scalars sit inline; texts,
// maps and every heavy payload sit behind one Box.
//
// Statement types (SelectStatement, ..., Statement, BlockEntry, Subquery)
// live in engine/sql/statement/; this header only forward-declares them.
// Clause types and `Graph` live in engine/sql/clause.h.
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <type_traits>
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
// "None", "Null", ..., "Closure".
std::string_view kind_name(ValueKind k);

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
  bool eq(const Idiom& o) const;
  friend bool operator==(const Idiom& a, const Idiom& b) { return a.eq(b); }
  std::partial_ordering partial_cmp(const Idiom& o) const;
  void hash(base::hash::Sink& s) const;
  DESCRIBE_TUPLE(Idiom, FIELD(parts))
};

struct Param {
  Ident name;
  DESCRIBE_TUPLE(Param, FIELD(name))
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

class Value {
 public:
  using Variant = std::variant<None, Null, bool, Number, Box<Strand>, Duration, Datetime, Uuid, Array,
                               Box<Object>, Box<Geometry>, Bytes, Box<Thing>, Box<Param>, Idiom,
                               Box<Table>, Box<Mock>, Box<Regex>, Box<Cast>, Box<Block>, Box<Range>,
                               Box<Edges>, Box<Future>, Constant, Box<Function>, Box<Subquery>,
                               Box<Expression>, Box<Query>, Box<Model>, Box<Closure>>;
  static_assert(std::variant_size_v<Variant> == kValueKindCount);

  Value() noexcept;
  Value(None) noexcept;
  Value(Null) noexcept;
  Value(bool b) noexcept;
  Value(Number n) noexcept;
  Value(std::int64_t i) noexcept;
  Value(int i) noexcept;
  Value(double f) noexcept;
  Value(Decimal d) noexcept;
  Value(Strand s);
  Value(std::string_view s);
  Value(const char* s);
  Value(Duration d) noexcept;
  Value(Datetime d) noexcept;
  Value(Uuid u) noexcept;
  Value(Array a) noexcept;
  Value(Object o);
  Value(Geometry g);
  Value(Bytes b) noexcept;
  Value(Thing t);
  Value(Param p);
  Value(Idiom i) noexcept;
  Value(Table t);
  Value(Mock m);
  Value(Regex r);
  Value(Cast c);
  Value(Block b);
  Value(Range r);
  Value(Edges e);
  Value(Future f);
  Value(Constant c) noexcept;
  Value(Function f);
  Value(Subquery s);
  Value(Expression e);
  Value(Query q);
  Value(Model m);
  Value(Closure c);
  // Boxed payloads move in without another allocation.
  template <class T>
  Value(Box<T> b) noexcept;

  // Copies the tree. Destroying, copying, comparing, hashing and printing
  // never overflow the stack, however deep the tree.
  Value(const Value& o);
  Value(Value&& o) noexcept;
  Value& operator=(const Value& o);
  Value& operator=(Value&& o) noexcept;
  ~Value();

  ValueKind kind() const { return static_cast<ValueKind>(v_.index()); }
  std::size_t kind_index() const { return v_.index(); }
  std::string_view kind_name() const { return sql::kind_name(kind()); }

  bool is_none() const { return kind() == ValueKind::None; }
  bool is_null() const { return kind() == ValueKind::Null; }
  bool is_nullish() const { return is_none() || is_null(); }
  bool is_bool() const { return kind() == ValueKind::Bool; }
  bool is_number() const { return kind() == ValueKind::Number; }
  bool is_strand() const { return kind() == ValueKind::Strand; }
  bool is_array() const { return kind() == ValueKind::Array; }
  bool is_object() const { return kind() == ValueKind::Object; }
  bool is_thing() const { return kind() == ValueKind::Thing; }
  bool is(ValueKind k) const { return kind() == k; }

  // Payload access; each precondition is the matching kind. The pointer
  // forms give nullptr for another kind.
  bool as_bool() const { return std::get<bool>(v_); }
  const Number& as_number() const { return std::get<Number>(v_); }
  Number& as_number() { return std::get<Number>(v_); }
  const Strand& as_strand() const { return *std::get<Box<Strand>>(v_); }
  Strand& as_strand() { return *std::get<Box<Strand>>(v_); }
  const Duration& as_duration() const { return std::get<Duration>(v_); }
  const Datetime& as_datetime() const { return std::get<Datetime>(v_); }
  const Uuid& as_uuid() const { return std::get<Uuid>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Object& as_object() const { return *std::get<Box<Object>>(v_); }
  Object& as_object() { return *std::get<Box<Object>>(v_); }
  const Bytes& as_bytes() const { return std::get<Bytes>(v_); }
  const Idiom& as_idiom() const { return std::get<Idiom>(v_); }
  Idiom& as_idiom() { return std::get<Idiom>(v_); }
  Constant as_constant() const { return std::get<Constant>(v_); }
  // Any payload by its type: get<Thing>(), get<Cast>(), get<Array>(), ...
  template <class T>
  const T& get() const {
    if constexpr (kInline<T>) return std::get<T>(v_);
    else return *std::get<Box<T>>(v_);
  }
  template <class T>
  T& get() {
    if constexpr (kInline<T>) return std::get<T>(v_);
    else return *std::get<Box<T>>(v_);
  }
  template <class T>
  const T* get_if() const {
    if constexpr (kInline<T>) return std::get_if<T>(&v_);
    else {
      auto* b = std::get_if<Box<T>>(&v_);
      return b ? b->get() : nullptr;
    }
  }
  template <class T>
  T* get_if() {
    if constexpr (kInline<T>) return std::get_if<T>(&v_);
    else {
      auto* b = std::get_if<Box<T>>(&v_);
      return b ? b->get() : nullptr;
    }
  }

  const Variant& variant() const { return v_; }
  Variant& variant() { return v_; }

  // Structural equality; numbers equal across representations.
  bool eq(const Value& o) const;
  friend bool operator==(const Value& a, const Value& b) { return a.eq(b); }
  // Kind first, then content; unordered for casts, calls, subqueries and
  // non-empty blocks at the deciding place.
  std::partial_ordering partial_cmp(const Value& o) const;
  // The total form: unordered counts as Equal.
  std::weak_ordering cmp(const Value& o) const;
  // Agrees with eq: equal values feed equal items.
  void hash(base::hash::Sink& s) const;

  // Compact MarqueeQL text.
  void fmt(std::string& out) const;
  std::string to_string() const;
  // The plain text: strands unquoted, datetimes and uuids bare, otherwise
  // the compact MarqueeQL text.
  std::string as_raw_string() const&;
  std::string as_raw_string() &&;
  // Structural diagnostic text.
  void debug(base::DebugOut& o) const;

 private:
  template <class T, class V>
  struct Holds;
  template <class T, class... A>
  struct Holds<T, std::variant<A...>> : std::bool_constant<(std::is_same_v<T, A> || ...)> {};
  template <class T>
  static constexpr bool kInline = Holds<T, Variant>::value;

  Variant v_;
};
static_assert(sizeof(Value) <= 32);

// ---------------------------------------------------------------- record ids

enum class Gen : std::uint8_t { Rand, Ulid, Uuid };
DESCRIBE_ENUM(Gen, ENUMERATOR(Rand, 0), ENUMERATOR(Ulid, 1), ENUMERATOR(Uuid, 2))

template <class T>
struct Included {
  T value;
  DESCRIBE_TUPLE(Included, FIELD(value))
};
template <class T>
struct Excluded {
  T value;
  DESCRIBE_TUPLE(Excluded, FIELD(value))
};
struct Unbounded : base::describe::Unit {};

template <class T>
struct Bound {
  std::variant<Included<T>, Excluded<T>, Unbounded> v;
  static Bound included(T t) { return Bound{Included<T>{std::move(t)}}; }
  static Bound excluded(T t) { return Bound{Excluded<T>{std::move(t)}}; }
  static Bound unbounded() { return Bound{Unbounded{}}; }
  bool is_unbounded() const { return v.index() == 2; }
  // The bound's value, or nullptr when unbounded.
  const T* value() const {
    if (auto* i = std::get_if<0>(&v)) return &i->value;
    if (auto* e = std::get_if<1>(&v)) return &e->value;
    return nullptr;
  }
  DESCRIBE_VARIANTS(Bound, v, ALTERNATIVE_AS("Included", Included<T>, 0), ALTERNATIVE_AS("Excluded", Excluded<T>, 1), ALTERNATIVE(Unbounded, 2))
};

struct IdRange;

struct Id {
  std::variant<std::int64_t, std::string, Uuid, Array, Object, Gen, Box<IdRange>> v;

  Id() : v(std::int64_t{0}) {}
  Id(std::int64_t n) : v(n) {}
  Id(int n) : v(std::int64_t{n}) {}
  Id(std::string s) : v(std::move(s)) {}
  Id(const char* s) : v(std::string(s)) {}
  Id(Uuid u) : v(u) {}
  Id(Array a) : v(std::move(a)) {}
  Id(Object o) : v(std::move(o)) {}
  Id(Gen g) : v(g) {}
  Id(IdRange r);

  // A fresh ULID text id.
  static Id ulid();

  bool eq(const Id& o) const;
  friend bool operator==(const Id& a, const Id& b) { return a.eq(b); }
  std::partial_ordering partial_cmp(const Id& o) const;
  void hash(base::hash::Sink& s) const;
  void fmt(std::string& out) const;

  DESCRIBE_VARIANTS(Id, v, ALTERNATIVE_AS("Number", std::int64_t, 0), ALTERNATIVE_AS("String", std::string, 1), ALTERNATIVE(Uuid, 2), ALTERNATIVE(Array, 3),
                    ALTERNATIVE(Object, 4), ALTERNATIVE_AS("Generate", Gen, 5), ALTERNATIVE_AS("Range", IdRange, 6))
};

struct IdRange {
  Bound<Id> beg;
  Bound<Id> end;
  // `IdInvalid` ("range") when a bound's id is itself a range.
  static Result<IdRange> try_from_bounds(Bound<Id> beg, Bound<Id> end);
  DESCRIBE(IdRange, FIELD(beg), FIELD(end))
};

struct Thing {
  std::string tb;
  Id id;
  bool eq(const Thing& o) const;
  friend bool operator==(const Thing& a, const Thing& b) { return a.eq(b); }
  std::partial_ordering partial_cmp(const Thing& o) const;
  void hash(base::hash::Sink& s) const;
  // Record-id text: escaped table, ":", id text.
  void fmt(std::string& out) const;
  std::string to_string() const;
  DESCRIBE(Thing, FIELD(tb), FIELD(id))
};

// ---------------------------------------------------------------- geometry

struct Point {
  double x = 0;
  double y = 0;
  DESCRIBE(Point, FIELD(x), FIELD(y))
};
struct Line {
  std::vector<Point> points;
  DESCRIBE_TUPLE(Line, FIELD(points))
};
struct Polygon {
  Line exterior;
  std::vector<Line> interiors;
  DESCRIBE(Polygon, FIELD(exterior), FIELD(interiors))
};
struct MultiPoint {
  std::vector<Point> points;
  DESCRIBE_TUPLE(MultiPoint, FIELD(points))
};
struct MultiLine {
  std::vector<Line> lines;
  DESCRIBE_TUPLE(MultiLine, FIELD(lines))
};
struct MultiPolygon {
  std::vector<Polygon> polygons;
  DESCRIBE_TUPLE(MultiPolygon, FIELD(polygons))
};
struct Collection {
  std::vector<Geometry> geometries;
  DESCRIBE_TUPLE(Collection, FIELD(geometries))
};

struct Geometry {
  using Variant = std::variant<Point, Line, Polygon, MultiPoint, MultiLine, MultiPolygon, Collection>;
  Variant v;

  Geometry() = default;
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, Geometry>)
  Geometry(T&& alt) : v(std::forward<T>(alt)) {}
  // Collections nest without bound: copying and destroying them must not
  // recurse on one stack.
  Geometry(const Geometry& o);
  Geometry(Geometry&&) noexcept = default;
  Geometry& operator=(const Geometry& o);
  Geometry& operator=(Geometry&&) noexcept = default;
  ~Geometry();

  // Coordinates compare by their total order, so a NaN coordinate equals
  // itself and equality stays reflexive.
  bool eq(const Geometry& o) const;
  friend bool operator==(const Geometry& a, const Geometry& b) { return a.eq(b); }
  std::partial_ordering partial_cmp(const Geometry& o) const;
  void hash(base::hash::Sink& s) const;
  // "Point", "LineString", ..., "GeometryCollection".
  std::string_view type_name() const;
  // Two numbers as a coordinate pair, for the geometry readers.
  static std::optional<Point> point_from_array(const Value& v);
  // Readers of nested number arrays: nothing when the shape is wrong. The
  // polygon reader closes its rings.
  static std::optional<Line> array_to_line(const Value& v);
  static std::optional<Polygon> array_to_polygon(const Value& v);
  static std::optional<MultiPoint> array_to_multipoint(const Value& v);
  static std::optional<MultiLine> array_to_multiline(const Value& v);
  static std::optional<MultiPolygon> array_to_multipolygon(const Value& v);
  // Nested arrays of floats; a collection's members lose their variants.
  Value as_coordinates() const;
  // {"type": type_name(), "coordinates" (or "geometries"): as_coordinates()}.
  Object as_object() const;
  // DE-9IM relations of the point sets; never fail.
  bool contains(const Geometry& b) const;
  bool intersects(const Geometry& b) const;

  DESCRIBE_VARIANTS(Geometry, v, ALTERNATIVE(Point, 0), ALTERNATIVE(Line, 1), ALTERNATIVE(Polygon, 2),
                    ALTERNATIVE(MultiPoint, 3), ALTERNATIVE(MultiLine, 4), ALTERNATIVE(MultiPolygon, 5),
                    ALTERNATIVE(Collection, 6))
};

// ---------------------------------------------------------------- paths

// The depth of a recursive path part.
struct Recurse {
  struct Fixed {
    std::uint32_t depth = 0;
    DESCRIBE_TUPLE(Fixed, FIELD(depth))
  };
  struct Range {
    std::optional<std::uint32_t> min;
    std::optional<std::uint32_t> max;
    DESCRIBE_TUPLE(Range, FIELD(min), FIELD(max))
  };
  std::variant<Fixed, Range> v;
  DESCRIBE_VARIANTS(Recurse, v, ALTERNATIVE(Fixed, 0), ALTERNATIVE(Range, 1))
};

struct DestructurePart {
  struct All {
    Ident name;
    DESCRIBE_TUPLE(All, FIELD(name))
  };
  struct Field {
    Ident name;
    DESCRIBE_TUPLE(Field, FIELD(name))
  };
  struct Aliased {
    Ident name;
    Idiom path;
    DESCRIBE_TUPLE(Aliased, FIELD(name), FIELD(path))
  };
  struct Destructure {
    Ident name;
    std::vector<DestructurePart> parts;
    DESCRIBE_TUPLE(Destructure, FIELD(name), FIELD(parts))
  };
  std::variant<All, Field, Aliased, Destructure> v;
  const Ident& name() const;
  DESCRIBE_VARIANTS(DestructurePart, v, ALTERNATIVE(All, 0), ALTERNATIVE(Field, 1), ALTERNATIVE(Aliased, 2),
                    ALTERNATIVE(Destructure, 3))
};

struct RecursionPlan;

struct Part {
  struct All : base::describe::Unit {};
  struct Flatten : base::describe::Unit {};
  struct Last : base::describe::Unit {};
  struct First : base::describe::Unit {};
  struct Field {
    Ident name;
    DESCRIBE_TUPLE(Field, FIELD(name))
  };
  struct Index {
    sql::Number n;
    DESCRIBE_TUPLE(Index, FIELD(n))
  };
  struct Where {
    sql::Value cond;
    DESCRIBE_TUPLE(Where, FIELD(cond))
  };
  struct Graph {
    Box<sql::Graph> g;
    DESCRIBE_TUPLE(Graph, FIELD(g))
  };
  struct Value {
    sql::Value v;
    DESCRIBE_TUPLE(Value, FIELD(v))
  };
  struct Start {
    sql::Value v;
    DESCRIBE_TUPLE(Start, FIELD(v))
  };
  struct Method {
    std::string name;
    std::vector<sql::Value> args;
    DESCRIBE_TUPLE(Method, FIELD(name), FIELD(args))
  };
  struct Destructure {
    std::vector<DestructurePart> parts;
    DESCRIBE_TUPLE(Destructure, FIELD(parts))
  };
  struct Optional : base::describe::Unit {};
  struct Recurse {
    sql::Recurse depth;
    std::optional<Idiom> path;
    DESCRIBE_TUPLE(Recurse, FIELD(depth), FIELD(path))
  };
  struct Doc : base::describe::Unit {};
  struct RepeatRecurse : base::describe::Unit {};

  std::variant<All, Flatten, Last, First, Field, Index, Where, Graph, Value, Start, Method, Destructure,
               Optional, Recurse, Doc, RepeatRecurse>
      v;

  // A field part for a JSON-Patch segment: an optional sign and digits that
  // fit in 64 bits make an index part, anything else a field part.
  static Part from_segment(std::string_view segment);
  // Where this part holds the repeat point of a recursive path, if it does.
  std::optional<RecursionPlan> recursion_plan() const;

  bool eq(const Part& o) const;
  friend bool operator==(const Part& a, const Part& b) { return a.eq(b); }
  std::partial_ordering partial_cmp(const Part& o) const;
  void hash(base::hash::Sink& s) const;

  DESCRIBE_VARIANTS(Part, v, ALTERNATIVE(All, 0), ALTERNATIVE(Flatten, 1), ALTERNATIVE(Last, 2), ALTERNATIVE(First, 3),
                    ALTERNATIVE(Field, 4), ALTERNATIVE(Index, 5), ALTERNATIVE(Where, 6), ALTERNATIVE(Graph, 7),
                    ALTERNATIVE(Value, 8), ALTERNATIVE(Start, 9), ALTERNATIVE(Method, 10), ALTERNATIVE(Destructure, 11),
                    ALTERNATIVE(Optional, 12), ALTERNATIVE(Recurse, 13), ALTERNATIVE(Doc, 14),
                    ALTERNATIVE(RepeatRecurse, 15))
};

inline Idiom::Idiom(std::vector<Part> p) : parts(std::move(p)) {}

// How a recursive path reaches its repeat point (".@").
struct RecursionPlan {
  struct Repeat : base::describe::Unit {};
  struct Destructure {
    std::vector<DestructurePart> parts;  // the other entries
    Ident field;                         // the entry holding the repeat point
    std::vector<Part> path;              // from the entry's field to the part holding it
    Box<RecursionPlan> plan;             // that part's plan
    std::vector<Part> after;             // the parts after that part
    DESCRIBE(Destructure, FIELD(parts), FIELD(field), FIELD(path), FIELD(plan), FIELD(after))
  };
  std::variant<Repeat, Destructure> v;
  DESCRIBE_VARIANTS(RecursionPlan, v, ALTERNATIVE(Repeat, 0), ALTERNATIVE(Destructure, 1))
};

struct FoundRecursionPlan {
  RecursionPlan plan;
  std::span<const Part> before;
  std::span<const Part> after;
};
// The first part of `parts` with a plan, with the parts around it (views of
// `parts`).
std::optional<FoundRecursionPlan> find_recursion_plan(std::span<const Part> parts);
// The parts of a JSON-Patch path: leading "/" dropped, split at "." and "/".
std::vector<Part> idiom_from_patch_path(const Value& path);

// ---------------------------------------------------------------- kinds

struct Kind {
  struct Any : base::describe::Unit {};
  struct Null : base::describe::Unit {};
  struct Bool : base::describe::Unit {};
  struct Bytes : base::describe::Unit {};
  struct Datetime : base::describe::Unit {};
  struct Decimal : base::describe::Unit {};
  struct Duration : base::describe::Unit {};
  struct Float : base::describe::Unit {};
  struct Int : base::describe::Unit {};
  struct Number : base::describe::Unit {};
  struct Object : base::describe::Unit {};
  struct Point : base::describe::Unit {};
  struct String : base::describe::Unit {};
  struct Uuid : base::describe::Unit {};
  struct Record {
    std::vector<sql::Table> tables;
    DESCRIBE_TUPLE(Record, FIELD(tables))
  };
  struct Geometry {
    std::vector<std::string> types;
    DESCRIBE_TUPLE(Geometry, FIELD(types))
  };
  struct Option {
    Box<Kind> inner;
    DESCRIBE_TUPLE(Option, FIELD(inner))
  };
  struct Either {
    std::vector<Kind> kinds;
    DESCRIBE_TUPLE(Either, FIELD(kinds))
  };
  struct Set {
    Box<Kind> inner;
    std::optional<std::uint64_t> max;
    DESCRIBE_TUPLE(Set, FIELD(inner), FIELD(max))
  };
  struct Array {
    Box<Kind> inner;
    std::optional<std::uint64_t> max;
    DESCRIBE_TUPLE(Array, FIELD(inner), FIELD(max))
  };
  struct Function {
    std::optional<std::vector<Kind>> args;
    std::optional<Box<Kind>> returns;
    DESCRIBE_TUPLE(Function, FIELD(args), FIELD(returns))
  };
  struct Range : base::describe::Unit {};
  struct Literal {
    Box<sql::Literal> lit;
    DESCRIBE_TUPLE(Literal, FIELD(lit))
  };

  using Variant = std::variant<Any, Null, Bool, Bytes, Datetime, Decimal, Duration, Float, Int, Number, Object,
                               Point, String, Uuid, Record, Geometry, Option, Either, Set, Array, Function, Range,
                               Literal>;
  Variant v;

  Kind() = default;
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, Kind>)
  Kind(T&& alt) : v(std::forward<T>(alt)) {}
  // Kinds nest without bound: copying and destroying them must not recurse
  // on one stack.
  Kind(const Kind& o);
  Kind(Kind&&) noexcept = default;
  Kind& operator=(const Kind& o);
  Kind& operator=(Kind&&) noexcept = default;
  ~Kind();

  bool eq(const Kind& o) const;
  friend bool operator==(const Kind& a, const Kind& b) { return a.eq(b); }
  std::partial_ordering partial_cmp(const Kind& o) const;
  void hash(base::hash::Sink& s) const;

  DESCRIBE_VARIANTS(Kind, v, ALTERNATIVE(Any, 0), ALTERNATIVE(Null, 1), ALTERNATIVE(Bool, 2), ALTERNATIVE(Bytes, 3),
                    ALTERNATIVE(Datetime, 4), ALTERNATIVE(Decimal, 5), ALTERNATIVE(Duration, 6), ALTERNATIVE(Float, 7),
                    ALTERNATIVE(Int, 8), ALTERNATIVE(Number, 9), ALTERNATIVE(Object, 10), ALTERNATIVE(Point, 11),
                    ALTERNATIVE(String, 12), ALTERNATIVE(Uuid, 13), ALTERNATIVE(Record, 14), ALTERNATIVE(Geometry, 15),
                    ALTERNATIVE(Option, 16), ALTERNATIVE(Either, 17), ALTERNATIVE(Set, 18), ALTERNATIVE(Array, 19),
                    ALTERNATIVE(Function, 20), ALTERNATIVE(Range, 21), ALTERNATIVE(Literal, 22))
};

struct Literal {
  struct String {
    Strand s;
    DESCRIBE_TUPLE(String, FIELD(s))
  };
  struct Number {
    sql::Number n;
    DESCRIBE_TUPLE(Number, FIELD(n))
  };
  struct Duration {
    sql::Duration d;
    DESCRIBE_TUPLE(Duration, FIELD(d))
  };
  struct Array {
    std::vector<Kind> kinds;
    DESCRIBE_TUPLE(Array, FIELD(kinds))
  };
  struct Object {
    std::map<std::string, Kind, std::less<>> fields;
    DESCRIBE_TUPLE(Object, FIELD(fields))
  };
  struct DiscriminatedObject {
    std::string key;
    std::vector<std::map<std::string, Kind, std::less<>>> objects;
    DESCRIBE_TUPLE(DiscriminatedObject, FIELD(key), FIELD(objects))
  };
  std::variant<String, Number, Duration, Array, Object, DiscriminatedObject> v;
  DESCRIBE_VARIANTS(Literal, v, ALTERNATIVE(String, 0), ALTERNATIVE(Number, 1), ALTERNATIVE(Duration, 2),
                    ALTERNATIVE(Array, 3), ALTERNATIVE(Object, 4), ALTERNATIVE(DiscriminatedObject, 5))
};

// ---------------------------------------------------------------- operators

struct Distance {
  struct Chebyshev : base::describe::Unit {};
  struct Cosine : base::describe::Unit {};
  struct Euclidean : base::describe::Unit {};
  struct Hamming : base::describe::Unit {};
  struct Jaccard : base::describe::Unit {};
  struct Manhattan : base::describe::Unit {};
  struct Minkowski {
    sql::Number order;
    DESCRIBE_TUPLE(Minkowski, FIELD(order))
  };
  struct Pearson : base::describe::Unit {};
  std::variant<Chebyshev, Cosine, Euclidean, Hamming, Jaccard, Manhattan, Minkowski, Pearson> v;
  // "CHEBYSHEV", ..., "MINKOWSKI 3".
  void fmt(std::string& out) const;
  DESCRIBE_VARIANTS(Distance, v, ALTERNATIVE(Chebyshev, 0), ALTERNATIVE(Cosine, 1), ALTERNATIVE(Euclidean, 2),
                    ALTERNATIVE(Hamming, 3), ALTERNATIVE(Jaccard, 4), ALTERNATIVE(Manhattan, 5),
                    ALTERNATIVE(Minkowski, 6), ALTERNATIVE(Pearson, 7))
};

// X(name, index, text) for the 40 operators without data; Matches (23),
// Knn (40) and Ann (41) carry data.
#define PINEBOX_UNIT_OPERATORS(X)                                                                  \
  X(Neg, 0, "-") X(Not, 1, "!") X(Or, 2, "OR") X(And, 3, "AND") X(Tco, 4, "?:") X(Nco, 5, "??")     \
  X(Add, 6, "+") X(Sub, 7, "-") X(Mul, 8, "*") X(Div, 9, "/") X(Pow, 10, "**") X(Inc, 11, "+=")     \
  X(Dec, 12, "-=") X(Ext, 13, "+?=") X(Equal, 14, "=") X(Exact, 15, "==") X(NotEqual, 16, "!=")     \
  X(AllEqual, 17, "*=") X(AnyEqual, 18, "?=") X(Like, 19, "~") X(NotLike, 20, "!~")                 \
  X(AllLike, 21, "*~") X(AnyLike, 22, "?~") X(LessThan, 24, "<") X(LessThanOrEqual, 25, "<=")       \
  X(MoreThan, 26, ">") X(MoreThanOrEqual, 27, ">=") X(Contain, 28, "CONTAINS")                      \
  X(NotContain, 29, "CONTAINSNOT") X(ContainAll, 30, "CONTAINSALL") X(ContainAny, 31, "CONTAINSANY") \
  X(ContainNone, 32, "CONTAINSNONE") X(Inside, 33, "INSIDE") X(NotInside, 34, "NOTINSIDE")          \
  X(AllInside, 35, "ALLINSIDE") X(AnyInside, 36, "ANYINSIDE") X(NoneInside, 37, "NONEINSIDE")       \
  X(Outside, 38, "OUTSIDE") X(Intersects, 39, "INTERSECTS") X(Rem, 42, "%")

struct Operator {
#define PINEBOX_OP_UNIT_(name, index, text) \
  struct name : base::describe::Unit {};
  PINEBOX_UNIT_OPERATORS(PINEBOX_OP_UNIT_)
#undef PINEBOX_OP_UNIT_
  struct Matches {
    std::optional<std::uint8_t> reference;
    DESCRIBE_TUPLE(Matches, FIELD(reference))
  };
  struct Knn {
    std::uint32_t k = 0;
    std::optional<sql::Distance> distance;
    DESCRIBE_TUPLE(Knn, FIELD(k), FIELD(distance))
  };
  struct Ann {
    std::uint32_t k = 0;
    std::uint32_t ef = 0;
    DESCRIBE_TUPLE(Ann, FIELD(k), FIELD(ef))
  };

  std::variant<Neg, Not, Or, And, Tco, Nco, Add, Sub, Mul, Div, Pow, Inc, Dec, Ext, Equal, Exact, NotEqual,
               AllEqual, AnyEqual, Like, NotLike, AllLike, AnyLike, Matches, LessThan, LessThanOrEqual,
               MoreThan, MoreThanOrEqual, Contain, NotContain, ContainAll, ContainAny, ContainNone, Inside,
               NotInside, AllInside, AnyInside, NoneInside, Outside, Intersects, Knn, Ann, Rem>
      v;

  // The operator's MarqueeQL text.
  void fmt(std::string& out) const;

  bool eq(const Operator& o) const;
  friend bool operator==(const Operator& a, const Operator& b) { return a.eq(b); }
  std::partial_ordering partial_cmp(const Operator& o) const;
  void hash(base::hash::Sink& s) const;

  DESCRIBE_VARIANTS(Operator, v, ALTERNATIVE(Neg, 0), ALTERNATIVE(Not, 1), ALTERNATIVE(Or, 2), ALTERNATIVE(And, 3),
                    ALTERNATIVE(Tco, 4), ALTERNATIVE(Nco, 5), ALTERNATIVE(Add, 6), ALTERNATIVE(Sub, 7), ALTERNATIVE(Mul, 8),
                    ALTERNATIVE(Div, 9), ALTERNATIVE(Pow, 10), ALTERNATIVE(Inc, 11), ALTERNATIVE(Dec, 12),
                    ALTERNATIVE(Ext, 13), ALTERNATIVE(Equal, 14), ALTERNATIVE(Exact, 15), ALTERNATIVE(NotEqual, 16),
                    ALTERNATIVE(AllEqual, 17), ALTERNATIVE(AnyEqual, 18), ALTERNATIVE(Like, 19), ALTERNATIVE(NotLike, 20),
                    ALTERNATIVE(AllLike, 21), ALTERNATIVE(AnyLike, 22), ALTERNATIVE(Matches, 23),
                    ALTERNATIVE(LessThan, 24), ALTERNATIVE(LessThanOrEqual, 25), ALTERNATIVE(MoreThan, 26),
                    ALTERNATIVE(MoreThanOrEqual, 27), ALTERNATIVE(Contain, 28), ALTERNATIVE(NotContain, 29),
                    ALTERNATIVE(ContainAll, 30), ALTERNATIVE(ContainAny, 31), ALTERNATIVE(ContainNone, 32),
                    ALTERNATIVE(Inside, 33), ALTERNATIVE(NotInside, 34), ALTERNATIVE(AllInside, 35),
                    ALTERNATIVE(AnyInside, 36), ALTERNATIVE(NoneInside, 37), ALTERNATIVE(Outside, 38),
                    ALTERNATIVE(Intersects, 39), ALTERNATIVE(Knn, 40), ALTERNATIVE(Ann, 41), ALTERNATIVE(Rem, 42))
};

// ---------------------------------------------------------------- boxed payloads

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
  DESCRIBE_VARIANTS(Mock, v, ALTERNATIVE(Count, 0), ALTERNATIVE(Range, 1))
};

// The pattern text with its compiled form; equality, order and hashing look
// at the text only.
struct Regex {
  std::string pattern;
  std::shared_ptr<const base::regex::Regex> compiled;
  // Compiles the pattern; `InvalidRegex` when it does not compile.
  static Result<Regex> parse(std::string_view pattern);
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

  // A copy of a built-in call with its first argument replaced by `value`
  // (or `value` as the only argument); `Unreachable` for other calls.
  Result<Function> aggregate(Value value) const;

  DESCRIBE_VARIANTS(Function, v, ALTERNATIVE(Normal, 0), ALTERNATIVE(Custom, 1), ALTERNATIVE(Script, 2),
                    ALTERNATIVE(Anonymous, 3))
};

struct Expression {
  struct Unary {
    Operator o;
    Value v;
    DESCRIBE(Unary, FIELD(o), FIELD(v))
  };
  struct Binary {
    Value l;
    Operator o;
    Value r;
    DESCRIBE(Binary, FIELD(l), FIELD(o), FIELD(r))
  };
  std::variant<Unary, Binary> v;
  bool eq(const Expression& o) const;
  friend bool operator==(const Expression& a, const Expression& b) { return a.eq(b); }
  std::partial_ordering partial_cmp(const Expression& o) const;
  void hash(base::hash::Sink& s) const;

  DESCRIBE_VARIANTS(Expression, v, ALTERNATIVE(Unary, 0), ALTERNATIVE(Binary, 1))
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
  DESCRIBE(Closure, FIELD(args), FIELD(returns), FIELD(body))
};

// ---------------------------------------------------------------- utilities

// A constant's value: a float, or the epoch for TimeEpoch.
Value compute_constant(Constant c);
// The datetime advanced by the duration; TimestampOverflow when the sum lies
// outside the datetime range (never a silent substitute such as now).
Result<Datetime> add_duration(const Datetime& dt, const Duration& d);

// ---------------------------------------------------------------- inline constructors

inline Value::Value() noexcept : v_(None{}) {}
inline Value::Value(None) noexcept : v_(None{}) {}
inline Value::Value(Null) noexcept : v_(Null{}) {}
inline Value::Value(bool b) noexcept : v_(b) {}
inline Value::Value(Number n) noexcept : v_(n) {}
inline Value::Value(std::int64_t i) noexcept : v_(Number(i)) {}
inline Value::Value(int i) noexcept : v_(Number(i)) {}
inline Value::Value(double f) noexcept : v_(Number(f)) {}
inline Value::Value(Decimal d) noexcept : v_(Number(d)) {}
inline Value::Value(std::string_view s) : Value(Strand(s)) {}
inline Value::Value(const char* s) : Value(Strand(s)) {}
inline Value::Value(Duration d) noexcept : v_(d) {}
inline Value::Value(Datetime d) noexcept : v_(d) {}
inline Value::Value(Uuid u) noexcept : v_(u) {}
inline Value::Value(Array a) noexcept : v_(std::move(a)) {}
inline Value::Value(Bytes b) noexcept : v_(std::move(b)) {}
inline Value::Value(Idiom i) noexcept : v_(std::move(i)) {}
inline Value::Value(Constant c) noexcept : v_(c) {}
template <class T>
Value::Value(Box<T> b) noexcept : v_(std::move(b)) {}
inline Value::Value(Strand s) : v_(Box<Strand>(new Strand(std::move(s)))) {}
inline Value::Value(Object o) : v_(Box<Object>(new Object(std::move(o)))) {}
inline Value::Value(Geometry g) : v_(Box<Geometry>(new Geometry(std::move(g)))) {}
inline Value::Value(Thing t) : v_(Box<Thing>(new Thing(std::move(t)))) {}
inline Value::Value(Param p) : v_(Box<Param>(new Param(std::move(p)))) {}
inline Value::Value(Table t) : v_(Box<Table>(new Table(std::move(t)))) {}
inline Value::Value(Mock m) : v_(Box<Mock>(new Mock(std::move(m)))) {}
inline Value::Value(Regex r) : v_(Box<Regex>(new Regex(std::move(r)))) {}
inline Value::Value(Cast c) : v_(Box<Cast>(new Cast(std::move(c)))) {}
inline Value::Value(Range r) : v_(Box<Range>(new Range(std::move(r)))) {}
inline Value::Value(Edges e) : v_(Box<Edges>(new Edges(std::move(e)))) {}
inline Value::Value(Function f) : v_(Box<Function>(new Function(std::move(f)))) {}
inline Value::Value(Expression e) : v_(Box<Expression>(new Expression(std::move(e)))) {}
inline Value::Value(Model m) : v_(Box<Model>(new Model(std::move(m)))) {}
inline Value::Value(Closure c) : v_(Box<Closure>(new Closure(std::move(c)))) {}

inline Array::Array(std::vector<Value> v) : std::vector<Value>(std::move(v)) {}
inline Idiom::Idiom() = default;
inline Id::Id(IdRange r) : v(Box<IdRange>(new IdRange(std::move(r)))) {}

}  // namespace engine::sql
