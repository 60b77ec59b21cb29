/*
 * Models operators and the expressions built from them as tagged variants, with a numeric index
 * for each alternative in a describe table. An Expression holds one Operator with one or two
 * Values, and a Value can in turn hold a boxed Expression, so nested formulas become trees. The
 * variants and the describe tables spell out the same order by hand, so a new alternative has to
 * be entered in both at the same position.
 */
#pragma once
// Operators, vector distances and operator expressions.
#include "base/outline.h"
#include "engine/sql/value.h"

namespace engine::sql {

// Alternatives stand in the variant in index order, Chebyshev at 0 to Pearson at 7. The defaulted
// comparison needs an equality on each of them, which is why Minkowski, having data, declares its
// own.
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
    friend bool operator==(const Minkowski&, const Minkowski&) = default;
  };
  struct Pearson : base::describe::Unit {};
  std::variant<Chebyshev, Cosine, Euclidean, Hamming, Jaccard, Manhattan, Minkowski, Pearson> v;
  friend bool operator==(const Distance&, const Distance&) = default;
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

// The macro declares one empty struct for each operator without data, but the variant and the
// describe table are written out in full. An operator added to the macro alone would be a type
// that no Operator can hold.
struct Operator {
#define PINEBOX_OP_UNIT_(name, index, text) \
  struct name : base::describe::Unit {};
  PINEBOX_UNIT_OPERATORS(PINEBOX_OP_UNIT_)
#undef PINEBOX_OP_UNIT_
  struct Matches {
    // Empty and 0 are different states; the type limits a present value to 255.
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

  // Position matches the describe index: Matches sits between AnyLike at 22 and LessThan at 24,
  // and Knn and Ann come before Rem at 42. A default-constructed variant holds its first
  // alternative, here Neg.
  std::variant<Neg, Not, Or, And, Tco, Nco, Add, Sub, Mul, Div, Pow, Inc, Dec, Ext, Equal, Exact, NotEqual,
               AllEqual, AnyEqual, Like, NotLike, AllLike, AnyLike, Matches, LessThan, LessThanOrEqual,
               MoreThan, MoreThanOrEqual, Contain, NotContain, ContainAll, ContainAny, ContainNone, Inside,
               NotInside, AllInside, AnyInside, NoneInside, Outside, Intersects, Knn, Ann, Rem>
      v;
  PINEBOX_OUTLINE_VARIANT(Operator, v)

  // The operator's MarqueeQL text.
  void fmt(std::string& out) const;

  bool eq(const Operator& o) const;
  friend bool operator==(const Operator& a, const Operator& b) { return a.eq(b); }
  // The result can be unordered, so a caller must not take "neither less nor greater" to mean
  // equal.
  std::partial_ordering partial_cmp(const Operator& o) const;
  void hash(base::hash::Sink& s) const;

  DESCRIBE_REVISION(2)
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
                    ALTERNATIVE(Intersects, 39), ALTERNATIVE(Knn, 40), ALTERNATIVE(Ann, 41).since(2), ALTERNATIVE(Rem, 42))
};
// With a Box of eight bytes, Knn takes 24: 4 for the integer, 4 of padding and 16 for the
// optional. The variant's own index brings that to 32, so another pointer-sized member in Knn
// would fail the build.
static_assert(sizeof(Operator) <= 32);
struct Expression {
  struct Unary {
    Operator o;
    Value v;
    DESCRIBE(Unary, FIELD(o), FIELD(v))
  };
  // Nothing here records precedence; the nesting alone gives the grouping. For 1 + 2 * 3 with the
  // product taken first, the outer Binary holds Add, and one of its Values boxes the Binary with
  // Mul.
  struct Binary {
    Value l;
    Operator o;
    Value r;
    DESCRIBE(Binary, FIELD(l), FIELD(o), FIELD(r))
  };
  std::variant<Unary, Binary> v;
  PINEBOX_OUTLINE_VARIANT(Expression, v)
  bool eq(const Expression& o) const;
  friend bool operator==(const Expression& a, const Expression& b) { return a.eq(b); }
  std::partial_ordering partial_cmp(const Expression& o) const;
  void hash(base::hash::Sink& s) const;

  DESCRIBE_VARIANTS(Expression, v, ALTERNATIVE(Unary, 0), ALTERNATIVE(Binary, 1))
};

// Defined after Expression because `new` needs the complete type. The box also breaks a cycle: an
// Expression holds Values directly, so a Value can hold an Expression only behind a pointer.
inline Value::Value(Expression e) : v_(Box<Expression>(new Expression(std::move(e)))) {}

}  // namespace engine::sql
