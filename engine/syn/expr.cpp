/*
 * Parses expressions by precedence climbing. parse_expression reads one operand, then keeps
 * folding infix operators into it while their level is above the minimum its caller gave.
 * infix_binding_power finds the level without consuming the operator, read_infix_operator then
 * turns it into a sql::Operator, and ranges take their own path through parse_range_rest. Prefix
 * operators, casts and range ends call back into parse_expression with their own level as the
 * minimum. Whether bare identifiers read as fields is a flag in the parser's settings, which the
 * parse_value and parse_table_value entry points set for the length of one call.
 */
#include "engine/syn/expr.h"

#include <limits>

#include "engine/syn/grammar.h"
#include "engine/syn/operator.h"
#include "engine/syn/text.h"

namespace engine::syn {
namespace {

using sql::Operator;
using sql::Value;
using Bound = sql::Bound<Value>;

// Levels: higher binds tighter; kNoInfix for a token that is no infix
// operator where it stands.
constexpr std::uint8_t kOr = 1, kAnd = 2, kEquality = 3, kRelation = 4, kAdd = 5, kMul = 6, kPow = 7,
                       kCast = 8, kRange = 9, kCoalesce = 10, kPrefix = 11, kNoInfix = 12;

bool is_op(Token t, OperatorKind o) { return t.kind == TokenKind(o); }

// The token written directly after the next one, `t`: a whitespace token
// when a blank separates them (whatever look-ahead already dropped it).
Token raw_after(Parser& p, Token t) {
  Token n = p.peek_whitespace1();
  // A gap between the offsets shows that a blank was skipped. For a `>` that ends at 3 and a next
  // token at 4, the answer is an empty whitespace token at 3.
  if (n.span.offset != t.span.end()) return Token{{t.span.end(), 0}, TokenTag::WhiteSpace};
  return n;
}
bool is_kw(Token t, Keyword k) { return t.kind == TokenKind(k); }

// A keyword given a level here also needs an operator in keyword_operator or a branch in
// read_infix_operator. `IS` and `NOT` have such branches, because they may take in a second word.
std::uint8_t keyword_bp(Keyword k) {
  switch (k) {
    case Keyword::OrKw:
      return kOr;
    case Keyword::And:
      return kAnd;
    case Keyword::Is:
      return kEquality;
    case Keyword::Contains:
    case Keyword::ContainsNot:
    case Keyword::ContainsAll:
    case Keyword::ContainsAny:
    case Keyword::ContainsNone:
    case Keyword::Inside:
    case Keyword::In:
    case Keyword::Not:
    case Keyword::NotInside:
    case Keyword::AllInside:
    case Keyword::AnyInside:
    case Keyword::NoneInside:
    case Keyword::Outside:
    case Keyword::Intersects:
      return kRelation;
    default:
      return kNoInfix;
  }
}

// The assignment operators get no level, which is how parse_expression comes to refuse them with a
// message of its own.
std::uint8_t operator_bp(OperatorKind o) {
  switch (o) {
    case OperatorKind::Or:
      return kOr;
    case OperatorKind::And:
      return kAnd;
    case OperatorKind::Equal:
    case OperatorKind::Exact:
    case OperatorKind::NotEqual:
    case OperatorKind::AllEqual:
    case OperatorKind::AnyEqual:
    case OperatorKind::Like:
    case OperatorKind::NotLike:
    case OperatorKind::AllLike:
    case OperatorKind::AnyLike:
      return kEquality;
    case OperatorKind::LessEqual:
    case OperatorKind::GreaterEqual:
    case OperatorKind::Contains:
    case OperatorKind::NotContains:
    case OperatorKind::ContainsAll:
    case OperatorKind::ContainsAny:
    case OperatorKind::ContainsNone:
    case OperatorKind::Inside:
    case OperatorKind::NotInside:
    case OperatorKind::AllInside:
    case OperatorKind::AnyInside:
    case OperatorKind::NoneInside:
    case OperatorKind::KnnOpen:
      return kRelation;
    case OperatorKind::Add:
    case OperatorKind::Subtract:
      return kAdd;
    case OperatorKind::Mult:
    case OperatorKind::Divide:
    case OperatorKind::Modulo:
      return kMul;
    case OperatorKind::Power:
      return kPow;
    case OperatorKind::Tco:
    case OperatorKind::Nco:
      return kCoalesce;
    default:
      return kNoInfix;
  }
}

// The level of the next token as an infix operator; looks one raw token
// further after `<` and `>`.
std::uint8_t infix_binding_power(Parser& p, Token t) {
  switch (t.kind.tag) {
    case TokenTag::Keyword:
      return keyword_bp(Keyword(t.kind.payload));
    case TokenTag::Operator:
      return operator_bp(OperatorKind(t.kind.payload));
    case TokenTag::Star:
    case TokenTag::ForwardSlash:
      return kMul;
    case TokenTag::At:
      return kEquality;
    case TokenTag::DotDot:
      return kRange;
    case TokenTag::LeftChefron: {
      Token n = raw_after(p, t);
      // `<-`, `<->` and `<..` are no comparison when written without a blank. So `a<-b` ends the
      // expression at `a`, while `a < -b` compares with a negated `b`.
      if (is_op(n, OperatorKind::Subtract) || n.kind.tag == TokenTag::ArrowRight || n.kind.tag == TokenTag::DotDot)
        return kNoInfix;
      return kRelation;
    }
    case TokenTag::RightChefron:
      // `a>..b` is a range that excludes its start. With a blank, `a > ..b` compares `a` with the
      // prefix range `..b`.
      return raw_after(p, t).kind.tag == TokenTag::DotDot ? kRange : kRelation;
    default:
      return kNoInfix;
  }
}

bool non_associative(const Operator& o) {
  // The numbers are positions of the alternatives in the Operator variant. Adding or moving an
  // alternative there shifts them without a compile error, so this list must be changed along with
  // it.
  switch (o.v.index()) {
    case 14:  // Equal
    case 16:  // NotEqual
    case 17:  // AllEqual
    case 18:  // AnyEqual
    case 19:  // Like
    case 20:  // NotLike
    case 21:  // AllLike
    case 22:  // AnyLike
    case 28:  // Contain
    case 29:  // NotContain
    case 30:  // ContainAll
    case 32:  // ContainNone
    case 33:  // Inside
    case 34:  // NotInside
    case 35:  // AllInside
    case 36:  // AnyInside
    case 37:  // NoneInside
    case 38:  // Outside
    case 39:  // Intersects
    case 40:  // Knn
      return true;
    default:
      return false;
  }
}

// Null when `v` is no expression. Otherwise the pointer reaches into `v` and must not be used
// after `v` has been moved from.
const Operator* expression_operator(const Value& v) {
  const auto* e = v.get_if<sql::Expression>();
  if (!e) return nullptr;
  if (const auto* u = std::get_if<sql::Expression::Unary>(&e->v)) return &u->o;
  return &std::get<sql::Expression::Binary>(e->v).o;
}

Operator keyword_operator(Keyword k) {
  switch (k) {
    case Keyword::OrKw:
      return {Operator::Or{}};
    case Keyword::And:
      return {Operator::And{}};
    case Keyword::Contains:
      return {Operator::Contain{}};
    case Keyword::ContainsNot:
      return {Operator::NotContain{}};
    case Keyword::ContainsAll:
      return {Operator::ContainAll{}};
    case Keyword::ContainsAny:
      return {Operator::ContainAny{}};
    case Keyword::ContainsNone:
      return {Operator::ContainNone{}};
    case Keyword::Inside:
    case Keyword::In:
      return {Operator::Inside{}};
    case Keyword::NotInside:
      return {Operator::NotInside{}};
    case Keyword::AllInside:
      return {Operator::AllInside{}};
    case Keyword::AnyInside:
      return {Operator::AnyInside{}};
    case Keyword::NoneInside:
      return {Operator::NoneInside{}};
    case Keyword::Outside:
      return {Operator::Outside{}};
    // The default stands for INTERSECTS, so this may be called only with keywords that keyword_bp
    // gives a level, less `IS` and `NOT`, which the caller handles first. Another keyword would
    // turn into INTERSECTS without any error.
    default:
      return {Operator::Intersects{}};
  }
}

Operator symbol_operator(OperatorKind o) {
  switch (o) {
    case OperatorKind::Or:
      return {Operator::Or{}};
    case OperatorKind::And:
      return {Operator::And{}};
    case OperatorKind::Tco:
      return {Operator::Tco{}};
    case OperatorKind::Nco:
      return {Operator::Nco{}};
    case OperatorKind::Add:
      return {Operator::Add{}};
    case OperatorKind::Subtract:
      return {Operator::Sub{}};
    case OperatorKind::Mult:
      return {Operator::Mul{}};
    case OperatorKind::Divide:
      return {Operator::Div{}};
    case OperatorKind::Modulo:
      return {Operator::Rem{}};
    case OperatorKind::Power:
      return {Operator::Pow{}};
    case OperatorKind::Equal:
      return {Operator::Equal{}};
    case OperatorKind::Exact:
      return {Operator::Exact{}};
    case OperatorKind::NotEqual:
      return {Operator::NotEqual{}};
    case OperatorKind::AllEqual:
      return {Operator::AllEqual{}};
    case OperatorKind::AnyEqual:
      return {Operator::AnyEqual{}};
    case OperatorKind::Like:
      return {Operator::Like{}};
    case OperatorKind::NotLike:
      return {Operator::NotLike{}};
    case OperatorKind::AllLike:
      return {Operator::AllLike{}};
    case OperatorKind::AnyLike:
      return {Operator::AnyLike{}};
    case OperatorKind::LessEqual:
      return {Operator::LessThanOrEqual{}};
    case OperatorKind::GreaterEqual:
      return {Operator::MoreThanOrEqual{}};
    case OperatorKind::Contains:
      return {Operator::Contain{}};
    case OperatorKind::NotContains:
      return {Operator::NotContain{}};
    case OperatorKind::ContainsAll:
      return {Operator::ContainAll{}};
    case OperatorKind::ContainsAny:
      return {Operator::ContainAny{}};
    case OperatorKind::ContainsNone:
      return {Operator::ContainNone{}};
    case OperatorKind::Inside:
      return {Operator::Inside{}};
    case OperatorKind::NotInside:
      return {Operator::NotInside{}};
    case OperatorKind::AllInside:
      return {Operator::AllInside{}};
    case OperatorKind::AnyInside:
      return {Operator::AnyInside{}};
    // As with the keywords, the default is a real operator, here NoneInside. KnnOpen has a level
    // too but must be caught before the call, since its operator needs more tokens.
    default:
      return {Operator::NoneInside{}};
  }
}

// The operator of the infix token `t`, just consumed (ranges excluded).
PResult<Operator> read_infix_operator(Parser& p, Token t) {
  switch (t.kind.tag) {
    case TokenTag::Keyword:
      if (is_kw(t, Keyword::Is)) {
        if (p.eat(Keyword::Not)) return Operator{Operator::NotEqual{}};
        return Operator{Operator::Equal{}};
      }
      if (is_kw(t, Keyword::Not)) {
        // An infix `NOT` has a meaning only as the start of `NOT IN`, so any other word after it
        // is an error.
        Token n = p.next();
        if (!is_kw(n, Keyword::In)) return fail(p.unexpected(n, "IN"));
        return Operator{Operator::NotInside{}};
      }
      return keyword_operator(Keyword(t.kind.payload));
    case TokenTag::Operator:
      if (is_op(t, OperatorKind::KnnOpen)) return parse_knn(p, t.span);
      return symbol_operator(OperatorKind(t.kind.payload));
    case TokenTag::Star:
      return Operator{Operator::Mul{}};
    case TokenTag::ForwardSlash:
      return Operator{Operator::Div{}};
    case TokenTag::LeftChefron:
      return Operator{Operator::LessThan{}};
    case TokenTag::RightChefron:
      return Operator{Operator::MoreThan{}};
    default: {  // `@`
      // The first `@` is already consumed. A second one directly following gives a match without a
      // number, as in `a @@ b`, while `a @1@ b` stores 1 and needs the closing sign.
      if (p.eat(TokenTag::At)) return Operator{Operator::Matches{std::nullopt}};
      const auto n = std::uint8_t(TRY(p.parse_unsigned_integer(8)));
      Token close = p.next();
      if (close.kind.tag != TokenTag::At) return fail(p.unexpected(close, "@"));
      return Operator{Operator::Matches{n}};
    }
  }
}

// Whether a raw token can begin the end of an exclusive range.
bool starts_range_end(Token t) {
  switch (t.kind.tag) {
    case TokenTag::Keyword:
    case TokenTag::Algorithm:
    case TokenTag::Language:
    case TokenTag::Distance:
    case TokenTag::VectorType:
    case TokenTag::Qoute:
    case TokenTag::Parameter:
    case TokenTag::Identifier:
    case TokenTag::LeftChefron:
    case TokenTag::ForwardSlash:
    case TokenTag::DotDot:
    case TokenTag::Vert:
    case TokenTag::Digits:
    case TokenTag::NaN:
    case TokenTag::Glued:
    case TokenTag::ArrowRight:
      return true;
    case TokenTag::Operator:
      return is_op(t, OperatorKind::Add) || is_op(t, OperatorKind::Subtract) || is_op(t, OperatorKind::Or);
    case TokenTag::OpenDelim:
      return t.kind == TokenKind::open(DelimKind::Paren) || t.kind == TokenKind::open(DelimKind::Brace);
    default:
      return false;
  }
}

// After `..` (and the `>` before it): the optional `=` and end. `beg` is
// none for a prefix range, whose end then must not be a range itself.
PResult<Value> parse_range_rest(Parser& p, std::optional<Bound> beg, bool start_is_range) {
  const bool prefix = !beg;
  // The callers have just consumed the `..`, so the last span is that of the dots. It has to be
  // read before the `=` is taken.
  const Span dots = p.last_span();
  Token eq = p.peek_whitespace();
  // The `=` belongs to the range only when it touches the dots.
  const bool inclusive = is_op(eq, OperatorKind::Equal) && eq.span.offset == dots.end();
  if (inclusive) p.next_whitespace();
  const Span from = p.recent_span();
  Token t = p.peek_whitespace();
  std::optional<Value> end;
  if (inclusive) {
    if (t.kind.tag == TokenTag::WhiteSpace)
      return fail(SyntaxError("Unexpected whitespace, expected inclusive range to be immediately followed by a expression")
                      .with_labeled_span(t.span, "Whitespace between a range and it's operands is dissallowed"));
    // With the range level as the minimum, the end takes in only tighter operators. `1..2 + 3`
    // therefore has the end 2, and the addition is later applied to the whole range.
    end = TRY(parse_expression(p, kRange));
  } else if (starts_range_end(t)) {
    end = TRY(parse_expression(p, kRange));
  }
  // In `1..2..3` the first range is complete when the second `..` arrives, so it shows up as a
  // start that is a range. A prefix range has no start to check, so there its end is looked at
  // instead.
  if (end && (prefix ? end->is(sql::ValueKind::Range) : start_is_range))
    return fail(SyntaxError("Chaining range operators has no specified associativity")
                    .with_labeled_span(from.covers(p.last_span()),
                                       "use parens, '()', to specify which operator must be evaluated first"));
  sql::Range r{prefix ? Bound::unbounded() : std::move(*beg), Bound::unbounded()};
  if (end) r.end = inclusive ? Bound::included(std::move(*end)) : Bound::excluded(std::move(*end));
  return Value(std::move(r));
}

Value unary(Operator o, Value v) {
  sql::Expression e;
  e.v = sql::Expression::Unary{o, std::move(v)};
  return Value(std::move(e));
}

// `!`, `+` or `-` at the next token `t`.
PResult<Value> parse_prefix(Parser& p, Token t) {
  const bool sign = !is_op(t, OperatorKind::Not);
  const auto src = p.source();
  // The size check comes first because the sign may be the last character of the source. `-5`
  // takes this branch, while `- 5` and `-$x` go on below.
  if (sign && t.span.end() < src.size() && src[t.span.end()] >= '0' && src[t.span.end()] <= '9') {
    // A sign glued to digits is part of the number literal.
    p.rewind_after(t);
    return Value(to_sql_number(TRY(p.parse_number())));
  }
  p.pop_peek();
  // No infix level lies above kPrefix, so just one operand is read: `-$a ** 2` is the power of the
  // negated `$a`.
  Value v = TRY(parse_expression(p, kPrefix));
  if (is_op(t, OperatorKind::Not)) return unary({Operator::Not{}}, std::move(v));
  if (is_op(t, OperatorKind::Add)) {
    // A plus before a number changes nothing and is dropped; before other values it stays as an
    // expression.
    if (v.is_number()) return v;
    return unary({Operator::Add{}}, std::move(v));
  }
  if (v.is_number()) {
    // The smallest integer has no negation: the expression stays.
    if (auto n = try_neg(v.as_number())) return Value(*n);
  }
  return unary({Operator::Neg{}}, std::move(v));
}

PResult<Value> parse_operand(Parser& p, Token t);

}  // namespace

sql::Number to_sql_number(const Number& n) {
  return std::visit([](const auto& v) { return sql::Number(v); }, n);
}

std::optional<sql::Number> try_neg(const sql::Number& n) {
  if (n.is_int()) {
    // Negating the minimum would overflow a signed 64-bit integer, which is undefined behaviour.
    // The caller has to cope with the empty result, as parse_prefix does by keeping the Neg
    // expression.
    if (n.as_int() == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    return sql::Number(-n.as_int());
  }
  if (n.is_float()) return sql::Number(-n.as_float());
  return sql::Number(n.as_decimal().neg());
}

namespace {

// The left operand at `t`: a prefix range, a cast, a prefix operator or a
// primary.
PResult<Value> parse_operand(Parser& p, Token t) {
  if (t.kind.tag == TokenTag::DotDot) {
    // The dots must be consumed before the call, since parse_range_rest takes their place from the
    // last span.
    p.pop_peek();
    return parse_range_rest(p, std::nullopt, false);
  }
  if (t.kind.tag == TokenTag::LeftChefron) {
    // `<future`, `<->` and `<-` are left to parse_primary, and everything else after `<` is read
    // as a cast. The `<` is only popped once this is settled, because parse_primary expects to see
    // it.
    Token n = p.peek1();
    if (is_kw(n, Keyword::Future) || n.kind.tag == TokenTag::ArrowRight || is_op(n, OperatorKind::Subtract))
      return parse_primary(p);
    p.pop_peek();
    sql::Kind k = TRY(parse_cast_kind(p, t.span));
    // `<int>$a + 1` casts `$a` alone, as the addition binds looser than a cast. A range binds
    // tighter, so `<int>1..3` casts the whole range.
    Value v = TRY(parse_expression(p, kCast));
    return Value(sql::Cast{std::move(k), std::move(v)});
  }
  if (is_op(t, OperatorKind::Not) || is_op(t, OperatorKind::Add) || is_op(t, OperatorKind::Subtract))
    return parse_prefix(p, t);
  return parse_primary(p);
}

}  // namespace

// Reads one operand and all following operators whose level is above `min_bp`, and leaves the rest
// unread for the caller. For `1 + 2 * 3 - 4` with 0, the `+` (5) asks for a right side above 5.
// That inner call takes `2 * 3` and stops at the `-` (5), so the outer loop builds `(1 + 2 * 3) -
// 4`.
PResult<Value> parse_expression(Parser& p, std::uint8_t min_bp) {
  // Operator nesting takes no budget; the stack check is its hard bound.
  TRY(p.check_stack());
  Value lhs = TRY(parse_operand(p, p.peek()));

  while (true) {
    Token op = p.peek();
    const std::uint8_t bp = infix_binding_power(p, op);
    // This test must come before the comparison with `min_bp`: kNoInfix is the highest number and
    // would otherwise pass as the tightest operator.
    if (bp == kNoInfix) {
      if (is_op(op, OperatorKind::Inc) || is_op(op, OperatorKind::Dec) || is_op(op, OperatorKind::Ext))
        return fail(SyntaxError(cat("Unexpected token `", op.kind.display(), "`, expected an operator"))
                        .with_labeled_span(op.span,
                                           "assignment operators are only allowed in SET and DUPLICATE KEY UPDATE clauses"));
      return lhs;
    }
    // Stopping at an equal level makes operators group to the left, powers included: `a ** b ** c`
    // reads as `(a ** b) ** c`.
    if (bp <= min_bp) return lhs;
    p.pop_peek();
    if (op.kind.tag == TokenTag::DotDot || (op.kind.tag == TokenTag::RightChefron && bp == kRange)) {
      // For `>..` the `>` is popped above and the dots are taken here, so parse_range_rest finds
      // them as the last token in both forms.
      if (op.kind.tag == TokenTag::RightChefron) p.next_whitespace();
      // This has to be noted before `lhs` is moved into the bound.
      const bool start_is_range = lhs.is(sql::ValueKind::Range);
      const bool exclusive = op.kind.tag == TokenTag::RightChefron;
      Bound beg = exclusive ? Bound::excluded(std::move(lhs)) : Bound::included(std::move(lhs));
      lhs = TRY(parse_range_rest(p, std::move(beg), start_is_range));
      continue;
    }
    // Besides mapping the token, this consumes what else belongs to the operator, such as the `IN`
    // of `NOT IN` or the number in `@1@`.
    Operator o = TRY(read_infix_operator(p, op));
    Value rhs = TRY(parse_expression(p, bp));
    if (non_associative(o)) {
      // Looking at the left side is enough for operators of one level, since the right side was
      // read with `bp` as its minimum and cannot hold another one ungrouped. In `a = b = c` the
      // second `=` finds `a = b` on its left and fails.
      if (const Operator* left = expression_operator(lhs); left && non_associative(*left))
        return fail(SyntaxError("Chaining relational operators have no defined associativity.")
                        .with_labeled_span(op.span.covers(p.last_span()),
                                           "Use parens, '()', to specify which operator must be evaluated first"));
    }
    // Built in its box, so the operands move once more, not four times.
    lhs = Value(sql::Box<sql::Expression>(
        new sql::Expression(sql::Expression::Binary{std::move(lhs), std::move(o), std::move(rhs)})));
  }
}

namespace {
PResult<Value> with_fields(Parser& p, bool fields) {
  bool& flag = p.settings().identifiers_as_fields;
  const bool saved = flag;
  flag = fields;
  // The result is held in `r` and not unwrapped with TRY, which would return early on an error and
  // leave the flag changed for the enclosing parse.
  auto r = parse_expression(p, 0);
  flag = saved;
  return r;
}
}  // namespace

// Bare identifiers read as fields here, whatever the enclosing parse had set; parse_table_value is
// the opposite case.
PResult<Value> parse_value(Parser& p) { return with_fields(p, true); }
PResult<Value> parse_table_value(Parser& p) { return with_fields(p, false); }
// Leaves the flag as it stands, so a nested expression follows the setting of the parse around it.
PResult<Value> parse_value_current(Parser& p) { return parse_expression(p, 0); }

// Accepts the operators that parse_expression refuses, plus `=`. The token is consumed even when
// it does not fit and an error is returned.
PResult<Operator> parse_assigner(Parser& p) {
  Token t = p.next();
  if (t.kind.tag == TokenTag::Operator) {
    switch (OperatorKind(t.kind.payload)) {
      case OperatorKind::Equal:
        return Operator{Operator::Equal{}};
      case OperatorKind::Inc:
        return Operator{Operator::Inc{}};
      case OperatorKind::Dec:
        return Operator{Operator::Dec{}};
      case OperatorKind::Ext:
        return Operator{Operator::Ext{}};
      default:
        break;
    }
  }
  return fail(p.unexpected(t, "an assign operator"));
}

// Only looks ahead and consumes nothing. A `<` alone could be a comparison, so the token after it
// decides whether an edge such as `<-` or `<->` follows.
bool peek_continues_idiom(Parser& p) {
  Token t = p.peek();
  switch (t.kind.tag) {
    case TokenTag::Question:
    case TokenTag::ArrowRight:
    case TokenTag::Dot:
    case TokenTag::DotDotDot:
      return true;
    case TokenTag::OpenDelim:
      return t.kind == TokenKind::open(DelimKind::Bracket);
    case TokenTag::LeftChefron: {
      Token n = p.peek1();
      return is_op(n, OperatorKind::Subtract) || n.kind.tag == TokenTag::ArrowRight;
    }
    default:
      return false;
  }
}

Result<sql::Value> value(std::string_view text) {
  return parse_entry(text, true, [](Parser& p) { return parse_value(p); });
}

// Differs from value() in not touching the identifier flag, so the parser's initial setting
// decides how bare names read.
Result<sql::Value> expr(std::string_view text) {
  return parse_entry(text, true, [](Parser& p) { return parse_value_current(p); });
}

}  // namespace engine::syn
