/*
 * Parses the nearest-neighbour operator from just after its `<|`, together with the distance
 * measure it may name. parse_knn reads k first; the token after a comma then selects a distance or
 * a second integer, and both forms share the final check for `|>`.
 */
#include "engine/syn/operator.h"

#include "engine/syn/text.h"

namespace engine::syn {
namespace {

// The visit picks the constructor by the type held, so an integer order stays an integer:
// `minkowski 3` gives Int(3).
sql::Number to_sql(const Number& n) {
  return std::visit([](const auto& v) { return sql::Number(v); }, n);
}

}  // namespace

PResult<sql::Distance> parse_distance(Parser& p) {
  Token t = p.peek();
  if (t.kind.tag != TokenTag::Distance) return fail(p.unexpected(t, "a distance measure"));
  p.pop_peek();
  sql::Distance d;
  // The token's payload holds which measure was written. Minkowski alone reads on, and fails if no
  // number follows.
  switch (DistanceKind(t.kind.payload)) {
    case DistanceKind::Chebyshev:
      d.v = sql::Distance::Chebyshev{};
      break;
    case DistanceKind::Cosine:
      d.v = sql::Distance::Cosine{};
      break;
    case DistanceKind::Euclidean:
      d.v = sql::Distance::Euclidean{};
      break;
    case DistanceKind::Hamming:
      d.v = sql::Distance::Hamming{};
      break;
    case DistanceKind::Jaccard:
      d.v = sql::Distance::Jaccard{};
      break;
    case DistanceKind::Manhattan:
      d.v = sql::Distance::Manhattan{};
      break;
    case DistanceKind::Minkowski:
      d.v = sql::Distance::Minkowski{to_sql(TRY(p.parse_number()))};
      break;
    case DistanceKind::Pearson:
      d.v = sql::Distance::Pearson{};
      break;
  }
  return d;
}

PResult<sql::Operator> parse_knn(Parser& p, Span open) {
  const TokenKind close(OperatorKind::KnnClose);
  // Asking for 32 bits makes larger values fail in the parser, so the cast loses nothing.
  const auto k = std::uint32_t(TRY(p.parse_unsigned_integer(32)));
  if (!p.eat(TokenTag::Comma)) {
    // Without a comma the operator must end here: `<|5|>` becomes Knn with k 5 and no distance.
    TRY(p.expect_closing(close, open));
    return sql::Operator{sql::Operator::Knn{k, std::nullopt}};
  }
  Token t = p.peek();
  sql::Operator op;
  if (t.kind.tag == TokenTag::Distance) {
    op.v = sql::Operator::Knn{k, TRY(parse_distance(p))};
  } else if (t.kind.tag == TokenTag::Digits || t.kind == TokenKind(GluedKind::Number)) {
    op.v = sql::Operator::Ann{k, std::uint32_t(TRY(p.parse_unsigned_integer(32)))};
  } else {
    return fail(SyntaxError(cat("Unexpected token ", t.kind.display(), " expected a distance of an integer"))
                    .with_labeled_span(t.span, "The NN operator accepts either a distance or an EF value (integer)"));
  }
  TRY(p.expect_closing(close, open));
  return op;
}

}  // namespace engine::syn
