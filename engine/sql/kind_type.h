#pragma once
// Declared kinds and literal kinds. The checks against them are in kind.h.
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

  DESCRIBE_VARIANTS(Kind, v, VARIANT("Any", 0), VARIANT("Null", 1), VARIANT("Bool", 2), VARIANT("Bytes", 3),
                    VARIANT("Datetime", 4), VARIANT("Decimal", 5), VARIANT("Duration", 6), VARIANT("Float", 7),
                    VARIANT("Int", 8), VARIANT("Number", 9), VARIANT("Object", 10), VARIANT("Point", 11),
                    VARIANT("String", 12), VARIANT("Uuid", 13), VARIANT("Record", 14), VARIANT("Geometry", 15),
                    VARIANT("Option", 16), VARIANT("Either", 17), VARIANT("Set", 18), VARIANT("Array", 19),
                    VARIANT("Function", 20), VARIANT("Range", 21), VARIANT("Literal", 22))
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
  DESCRIBE_VARIANTS(Literal, v, VARIANT("String", 0), VARIANT("Number", 1), VARIANT("Duration", 2),
                    VARIANT("Array", 3), VARIANT("Object", 4), VARIANT("DiscriminatedObject", 5))
};

}  // namespace engine::sql

#include "engine/sql/value.h"
