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
// live in engine/sql/statement/; value_core.h only forward-declares them.
// Clause types and `Graph` live in engine/sql/clause.h.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "engine/sql/value_core.h"

namespace engine::sql {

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
  // A plain kind (see KindTraits) copies inline as bytes. Where the tree is
  // too deep to copy on any stack left, the copy constructor throws
  // std::bad_alloc (CopyTooDeep, engine/sql/stack.h), as on running out of
  // memory; try_copy gives the depth error instead.
  Value(const Value& o);
  Value(Value&& o) noexcept;
  Value& operator=(const Value& o);
  Value& operator=(Value&& o) noexcept;
  ~Value();

  // The copy, or ComputationDepthExceeded where the tree is too deep to copy
  // on any stack left, or InsufficientReserve once the copy takes the
  // calling thread's query past a memory ceiling. For trees of untrusted
  // depth or size: values a query copies.
  Result<Value> try_copy() const;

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
  // The text an error shows of the value (err::Excerpt): the compact text cut
  // to its excerpt, written within that size.
  void fmt_excerpt(std::string& out) const;
  // The plain text: strands unquoted, datetimes and uuids bare, otherwise
  // the compact MarqueeQL text.
  std::string as_raw_string() const&;
  std::string as_raw_string() &&;
  // Structural diagnostic text.
  void debug(base::DebugOut& o) const;

 private:
  // One bit per kind: set for the plain kinds.
  static constexpr std::uint32_t kPlainMask = [] {
    std::uint32_t m = 0;
    for (std::size_t i = 0; i < kValueKindCount; ++i)
      if (kKindTraits[i].plain) m |= std::uint32_t(1) << i;
    return m;
  }();
  bool plain() const { return (kPlainMask >> v_.index()) & 1; }
  void copy_bytes(const Value& o) noexcept {
    std::memcpy(static_cast<void*>(this), static_cast<const void*>(&o), sizeof(Value));
  }
  // The out-of-line halves for the other kinds; copy_tree constructs v_,
  // destroy_tree ends it.
  void copy_tree(const Value& o);
  void destroy_tree() noexcept;

  template <class T, class V>
  struct Holds;
  template <class T, class... A>
  struct Holds<T, std::variant<A...>> : std::bool_constant<(std::is_same_v<T, A> || ...)> {};
  template <class T>
  static constexpr bool kInline = Holds<T, Variant>::value;

  // In a union so that a plain kind, whose payload is trivially
  // destructible, costs nothing to destroy: ~Value ends the variant only for
  // the other kinds.
  union {
    Variant v_;
  };
};
static_assert(sizeof(Value) <= 32);

namespace value_detail {
template <std::size_t... I>
constexpr bool traits_match(std::index_sequence<I...>) {
  using V = Value::Variant;
  return ((kKindTraits[I].boxed == kIsBox<std::variant_alternative_t<I, V>> &&
           (!kKindTraits[I].plain || std::is_trivially_copyable_v<std::variant_alternative_t<I, V>>)) &&
          ...);
}
static_assert(traits_match(std::make_index_sequence<kValueKindCount>{}),
              "the kind traits disagree with the payload types");
}  // namespace value_detail

// ---------------------------------------------------------------- utilities

// A constant's value: a float, or the epoch for TimeEpoch.
Value compute_constant(Constant c);
// The datetime advanced by the duration; TimestampOverflow when the sum lies
// outside the datetime range (never a silent substitute such as now).
Result<Datetime> add_duration(const Datetime& dt, const Duration& d);

}  // namespace engine::sql

// The payload types of the other kinds.
#include "engine/sql/ids.h"
#include "engine/sql/geometry.h"
#include "engine/sql/kind_type.h"
#include "engine/sql/path.h"
#include "engine/sql/operator.h"
#include "engine/sql/boxed.h"

namespace engine::sql {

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
inline Value::Value(Strand s) : v_(Box<Strand>(std::move(s))) {}
inline Value::Value(Object o) : v_(Box<Object>(new Object(std::move(o)))) {}
inline Value::Value(Geometry g) : v_(Box<Geometry>(new Geometry(std::move(g)))) {}
inline Value::Value(Thing t) : v_(Box<Thing>(new Thing(std::move(t)))) {}
inline Value::Value(Param p) : v_(Box<Param>(new Param(std::move(p)))) {}
inline Value::Value(Table t) : v_(Box<Table>(new Table(std::move(t)))) {}

inline Value::Value(const Value& o) {
  if (o.plain()) [[likely]]
    copy_bytes(o);
  else
    copy_tree(o);
}

// Every payload is relocatable (plain bytes, boxes, vectors): the bytes
// move over and the source is left None without running its destructor.
inline Value::Value(Value&& o) noexcept {
  copy_bytes(o);
  if (!o.plain()) ::new (static_cast<void*>(&o.v_)) Variant(None{});
}

inline Value::~Value() {
  if (!plain()) [[unlikely]]
    destroy_tree();
}

inline Value& Value::operator=(const Value& o) {
  if (plain() && o.plain()) {
    copy_bytes(o);
  } else if (this != &o) {
    Value copy(o);
    *this = std::move(copy);
  }
  return *this;
}

inline Value& Value::operator=(Value&& o) noexcept {
  if (this != &o) {
    // The old payload may be deep: it goes through ~Value.
    Value old(std::move(*this));
    ::new (static_cast<void*>(this)) Value(std::move(o));
  }
  return *this;
}

inline Array::Array(std::vector<Value> v) : std::vector<Value>(std::move(v)) {}
inline Idiom::Idiom() = default;

}  // namespace engine::sql
