#pragma once
// Operators, vector distances and operator expressions.
#include "engine/sql/value.h"

namespace engine::sql {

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
  DESCRIBE_VARIANTS(Distance, v, VARIANT("Chebyshev", 0), VARIANT("Cosine", 1), VARIANT("Euclidean", 2),
                    VARIANT("Hamming", 3), VARIANT("Jaccard", 4), VARIANT("Manhattan", 5),
                    VARIANT("Minkowski", 6), VARIANT("Pearson", 7))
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
  // The distance is rare and large: boxed, it keeps every operator small.
  struct Knn {
    std::uint32_t k = 0;
    std::optional<Box<sql::Distance>> distance;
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

  DESCRIBE_VARIANTS(Operator, v, VARIANT("Neg", 0), VARIANT("Not", 1), VARIANT("Or", 2), VARIANT("And", 3),
                    VARIANT("Tco", 4), VARIANT("Nco", 5), VARIANT("Add", 6), VARIANT("Sub", 7), VARIANT("Mul", 8),
                    VARIANT("Div", 9), VARIANT("Pow", 10), VARIANT("Inc", 11), VARIANT("Dec", 12),
                    VARIANT("Ext", 13), VARIANT("Equal", 14), VARIANT("Exact", 15), VARIANT("NotEqual", 16),
                    VARIANT("AllEqual", 17), VARIANT("AnyEqual", 18), VARIANT("Like", 19), VARIANT("NotLike", 20),
                    VARIANT("AllLike", 21), VARIANT("AnyLike", 22), VARIANT("Matches", 23),
                    VARIANT("LessThan", 24), VARIANT("LessThanOrEqual", 25), VARIANT("MoreThan", 26),
                    VARIANT("MoreThanOrEqual", 27), VARIANT("Contain", 28), VARIANT("NotContain", 29),
                    VARIANT("ContainAll", 30), VARIANT("ContainAny", 31), VARIANT("ContainNone", 32),
                    VARIANT("Inside", 33), VARIANT("NotInside", 34), VARIANT("AllInside", 35),
                    VARIANT("AnyInside", 36), VARIANT("NoneInside", 37), VARIANT("Outside", 38),
                    VARIANT("Intersects", 39), VARIANT("Knn", 40), VARIANT("Ann", 41), VARIANT("Rem", 42))
};
static_assert(sizeof(Operator) <= 32);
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

  DESCRIBE_VARIANTS(Expression, v, VARIANT("Unary", 0), VARIANT("Binary", 1))
};

inline Value::Value(Expression e) : v_(Box<Expression>(new Expression(std::move(e)))) {}

}  // namespace engine::sql
