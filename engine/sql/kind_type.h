/*
 * Holds a declared type as a tree: Kind is a variant over plain markers and composites that nest
 * further kinds, and one alternative boxes a Literal, whose arrays and objects hold kinds again.
 * The two types refer to each other, so Kind reaches Literal through a Box, while Literal, defined
 * second, can store Kind directly. value.h is included at the end, once both types are complete.
 */
#pragma once
// Declared kinds and literal kinds. The checks against them are in kind.h.
#include "base/outline.h"
#include "engine/sql/value_core.h"

namespace engine::sql {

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
    // Order is significant: the checks take the first alternative that accepts the value.
    std::vector<Kind> kinds;
    DESCRIBE_TUPLE(Either, FIELD(kinds))
  };
  struct Set {
    Box<Kind> inner;
    // Unset means no limit. The count is taken after repeats are dropped, so [1, 1, 2] fits a max
    // of 2.
    std::optional<std::uint64_t> max;
    DESCRIBE_TUPLE(Set, FIELD(inner), FIELD(max))
  };
  struct Array {
    Box<Kind> inner;
    std::optional<std::uint64_t> max;
    DESCRIBE_TUPLE(Array, FIELD(inner), FIELD(max))
  };
  struct Function {
    // An unset list is distinct from an empty one.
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

  // Yields Any, the first alternative of the variant.
  Kind() = default;
  // Only the alternatives themselves: an open converting constructor makes
  // assignments to variants that hold a Kind ambiguous.
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, Kind> && std::is_constructible_v<Variant, T>)
  Kind(T&& alt) : v(std::forward<T>(alt)) {}
  // Kinds nest without bound: copying and destroying them must not recurse
  // on one stack.
  Kind(const Kind& o);
  // Being noexcept lets a growing vector of kinds move its elements instead of copying whole
  // trees.
  Kind(Kind&&) noexcept;
  Kind& operator=(const Kind& o);
  Kind& operator=(Kind&&) noexcept;
  ~Kind();

  bool eq(const Kind& o) const;
  friend bool operator==(const Kind& a, const Kind& b) { return a.eq(b); }
  std::partial_ordering partial_cmp(const Kind& o) const;
  void hash(base::hash::Sink& s) const;

  // The numbers follow the order of Variant, from 0 for Any to 22 for Literal. A new alternative
  // also has to update the count of 23 asserted in kind_detail.h.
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
    DESCRIBE_TUPLE(String, FIELD(s).strand())
  };
  struct Number {
    // The sql:: prefix is required, since plain Number would name this struct itself.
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
    // Names the field whose value tells the objects apart; the objects list that field too, as in
    // { t: 'x' } | { n: int, t: 'y' }.
    std::string key;
    std::vector<std::map<std::string, Kind, std::less<>>> objects;
    DESCRIBE_TUPLE(DiscriminatedObject, FIELD(key), FIELD(objects))
  };
  std::variant<String, Number, Duration, Array, Object, DiscriminatedObject> v;
  PINEBOX_OUTLINE_VARIANT(Literal, v)
  DESCRIBE_VARIANTS(Literal, v, ALTERNATIVE(String, 0), ALTERNATIVE(Number, 1), ALTERNATIVE(Duration, 2),
                    ALTERNATIVE(Array, 3), ALTERNATIVE(Object, 4), ALTERNATIVE(DiscriminatedObject, 5))
};

}  // namespace engine::sql

#include "engine/sql/value.h"
