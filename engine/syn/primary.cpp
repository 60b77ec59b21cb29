/*
 * Turns the tokens at the front of an expression, or of a target, into a SQL value. parse_primary
 * lets primary_head choose a reader by the kind of the next token, then adds the path and call
 * that the `rest` flag allows; parse_target_value does the same job for a narrower set of tokens.
 * Groups, points, arrays, closures and script functions have their own readers, which call
 * parse_expression for what they contain and so recurse. All of them share the parser's look-ahead
 * and its lexer's position. Numbers, regexes and script bodies are read by the lexer itself, so
 * their first token must be the last one consumed when that starts.
 */
#include <bit>

#include "engine/sql/statement/statement.h"
#include "engine/syn/expr.h"
#include "engine/syn/grammar.h"
#include "engine/syn/record_id.h"
#include "engine/syn/statement_table.h"
#include "engine/syn/text.h"
#include "engine/syn/value_steps.h"

namespace engine::syn {

// Continues in the lexer from the end of `t`, so the caller must have popped `t` and peeked no
// further. A token looked ahead would have moved last_offset past the end of `t`, and the compound
// read would start in the wrong place; that case is reported as an error.
PResult<sql::Value> lex_numeric_value(Parser& p, Token t) {
  Lexer& lx = p.lexer();
  if (lx.last_offset != t.span.end())
    return fail(error_at("The start token given to compound was not the last token consumed.", t.span));
  Numeric n = TRY(lx.lex_numeric(t));
  if (auto* d = std::get_if<Duration>(&n)) return sql::Value(*d);
  return sql::Value(to_sql_number(std::get<Number>(n)));
}

// Takes the whole result, not just the text, so a parse call can be passed straight in; a failure
// is moved on unchanged.
PResult<sql::Value> strand_value(PResult<std::string>&& text) {
  if (!text) return std::unexpected(std::move(text).error());
  return sql::Value(sql::Box<sql::Strand>(std::move(*text)));
}

PResult<sql::Value> param_value(PResult<std::string>&& name) {
  if (!name) return std::unexpected(std::move(name).error());
  return sql::Value(sql::Box<sql::Param>(new sql::Param{std::move(*name)}));
}

sql::Value table_value(std::string name) {
  return sql::Value(sql::Box<sql::Table>(new sql::Table{std::move(name)}));
}

// The token is consumed even when it does not match, so a caller cannot try another reading after
// a failure.
PResult<Token> expect_token(Parser& p, TokenKind k, std::string_view what) {
  Token t = p.next();
  if (t.kind != k) return fail(p.unexpected(t, what));
  return t;
}

namespace {

// The inside of a group, a statement or an expression, built in `out`.
PResult<void> group_content(Parser& p, Token first, sql::Subquery& out) {
  // `first` is only peeked at this point. A keyword that parse_listed_statement turns down is no
  // error: the content is then read as an expression, so a group may begin with a keyword that
  // starts no statement.
  if (first.kind.tag == TokenTag::Keyword &&
      TRY((parse_listed_statement<StatementPlace::Group>(p, Keyword(first.kind.payload), out))))
    return {};
  out.v.emplace<sql::Subquery::Value>(TRY(parse_expression(p, 0)));
  return {};
}

PResult<void> close_group(Parser& p, Token first, const sql::Subquery& content, Span open) {
  Token t = p.peek();
  if (t.kind == kCloseParen) {
    p.pop_peek();
    return {};
  }
  // With the closing bracket missing, this looks for a likelier cause. If the group began with a
  // reserved word and its content came out as a one-part idiom, the word was taken for a field
  // name, and the error points at the word as well as at the token found. Otherwise expect_closing
  // reports the plain missing bracket.
  if (stands_in(StatementPlace::Reserved, first.kind)) {
    if (auto* v = std::get_if<sql::Subquery::Value>(&content.v)) {
      if (auto* i = v->v.get_if<sql::Idiom>(); i && i->parts.size() == 1)
        return fail(error_at(cat("Unexpected token `", first.kind.display(), "` expected `)`"), t.span)
                        .with_labeled_span(first.span, "This is a reserved keyword here and can't be an identifier"));
    }
  }
  return p.expect_closing(kCloseParen, open);
}

// Expects the caller to have checked that a number and a comma come next. The closing parenthesis
// is left to the caller, which knows where the group was opened.
PResult<sql::Value> parse_point(Parser& p, Span first_span) {
  Number x = TRY(p.parse_number());
  p.next();  // the comma, seen by the caller
  // NaN is the one double that does not equal itself.
  const bool nan = std::holds_alternative<double>(x) && std::get<double>(x) != std::get<double>(x);
  if (std::holds_alternative<base::decimal::Decimal>(x) || nan)
    return fail(SyntaxError("Unexpected token, expected a non-decimal, non-NaN, number")
                    .with_labeled_span(first_span, "Coordinate numbers can't be NaN or a decimal"));
  // An integer is accepted and widened: `(1, 2.5)` gives the point 1.0, 2.5.
  const double fx = to_sql_number(x).to_float();
  const double fy = TRY(p.parse_float());
  return sql::Value(sql::Geometry(sql::Point{fx, fy}));
}

// A one-part idiom, the part built in place.
template <class A>
sql::Value idiom_of(A&& part) {
  sql::Value v{sql::Idiom()};
  auto& parts = v.as_idiom().parts;
  parts.reserve(1);
  parts.emplace_back(std::forward<A>(part));
  return v;
}

sql::Part::Graph graph_part(sql::Graph g) { return sql::Part::Graph{sql::Box<sql::Graph>(std::move(g))}; }

PResult<sql::Value> regex_value(Parser& p, Token slash) {
  p.pop_peek();
  // The regex is read as raw text from behind the slash, so nothing may have been looked ahead
  // past it.
  if (p.lexer().last_offset != slash.span.end())
    return fail(error_at("The start token given to compound was not the last token consumed.", slash.span));
  Regex re = TRY(p.lexer().lex_regex(slash));
  // The pattern text is taken out first, because `re` is moved into the shared pointer on the next
  // line.
  std::string pattern = re.pattern();
  return sql::Value(sql::Regex{std::move(pattern), std::make_shared<const Regex>(std::move(re))});
}

// The `<` rule: a graph step to the left or both ways, or a future.
PResult<sql::Value> parse_chevron(Parser& p) {
  Token lt = p.next();
  // A look-ahead past the `<` may have dropped blanks already: adjacency is
  // told by the spans.
  Token t = p.peek();
  // Both graph arrows arrive as two tokens, `<` with `->` or `<` with `-`. If `<` covers offset 10
  // to 11, a `-` at offset 11 makes `<-`, while one at 12 has a blank before it and is refused
  // below.
  const bool touching = t.span.offset == lt.span.end();
  if (touching && t.kind.tag == TokenTag::ArrowRight) {
    p.pop_peek();
    return idiom_of(graph_part(TRY(parse_graph_part(p, sql::Dir::Both))));
  }
  if (touching && t.kind == TokenKind(OperatorKind::Subtract)) {
    p.pop_peek();
    return idiom_of(graph_part(TRY(parse_graph_part(p, sql::Dir::In))));
  }
  // The word needs no adjacency, so `< future >` with blanks passes as well.
  if (p.eat(Keyword::Future)) {
    TRY(p.expect_closing(TokenTag::RightChefron, lt.span));
    Token brace = TRY(expect_token(p, kOpenBrace, "{"));
    return sql::Value(sql::Future{TRY(parse_block(p, brace.span))});
  }
  return fail(error_at("Unexpected token `<`, expected expected either a `<-` or a future", lt.span));
}

// The path continuing `v`.
PResult<sql::Value> path_from(Parser& p, sql::Value v) {
  // Flattens the start of the path so that idioms do not nest: the parts of an idiom are moved
  // over one by one, and a table name becomes the first field. With `person.name`, a table
  // `person` gives the fields `person` and `name`. Any other value is kept whole as the start
  // part.
  PartList parts;
  if (auto* i = v.get_if<sql::Idiom>()) {
    for (auto& part : i->parts) parts.push(std::move(part));
  } else if (auto* t = v.get_if<sql::Table>()) {
    parts.emplace(sql::Part::Field{std::move(t->name)});
  } else {
    parts.emplace(sql::Part::Start{std::move(v)});
  }
  return parse_remaining_value_idiom(p, parts);
}

// An empty result from parse_call_suffix means the `(` did not touch the value, and `v` goes back
// unchanged.
PResult<sql::Value> call_after(Parser& p, sql::Value v) {
  // Most values are not called: the call step is only entered at a `(`.
  if (p.peek().kind != kOpenParen) return v;
  auto c = TRY(parse_call_suffix(p, v));
  if (c) return std::move(*c);
  return v;
}

// A field name in value position and the path continuing it, gathered
// before the idiom is made.
PResult<sql::Value> field_path(Parser& p, std::string&& name) {
  // A lone name returns without trying a call, since a name followed by `(` was already taken as a
  // function by primary_head.
  if (!peek_continues_idiom(p)) return idiom_of(sql::Part::Field{std::move(name)});
  PartList parts;
  parts.emplace(sql::Part::Field{std::move(name)});
  sql::Value v = TRY(parse_remaining_value_idiom(p, parts));
  return call_after(p, std::move(v));
}

// A word followed by `:`: the record id, which allows no blank before the
// colon (the look-ahead that found the colon has skipped blanks).
PResult<sql::Value> record_id_after_word(Parser& p, Token word, Token colon) {
  // The word is parsed before the blank is reported, so an error in the word itself comes first.
  // For a word ending at 6 and a colon at 8, the error marks two characters from offset 6.
  if (colon.span.offset != word.span.end()) {
    TRY(p.parse_ident());
    return fail(error_at("Unexpected whitespace, expected token : to continue",
                         {word.span.end(), colon.span.offset - word.span.end()}));
  }
  auto tb = p.parse_ident();
  if (!tb) return std::unexpected(std::move(tb).error());
  return parse_record_id_value(p, std::move(*tb));
}

// Built from bits so that the sign and payload of the NaN are the same on every platform; a
// computed NaN may differ in both.
sql::Value nan_value() { return sql::Value(std::bit_cast<double>(std::uint64_t(0x7ff8000000000000))); }

}  // namespace

// Glued tokens go to the parser's own readers, which take the token themselves. A bare digit or
// sign token has to be popped first, because lex_numeric_value insists that it was the last one
// consumed.
PResult<sql::Value> parse_number_or_duration(Parser& p) {
  Token t = p.peek();
  if (t.kind == TokenKind(GluedKind::Number)) return sql::Value(to_sql_number(TRY(p.parse_number())));
  if (t.kind == TokenKind(GluedKind::Duration)) return sql::Value(TRY(p.parse_duration()));
  p.pop_peek();
  return lex_numeric_value(p, t);
}

namespace {

// What may follow an operand's first part: nothing, a path, or a path or
// a call.
enum class Rest : std::uint8_t { None, Path, Call };

// The operand at `t` before any path or call, built as the result.
PResult<sql::Value> primary_head(Parser& p, Token t, Rest& rest) {
  // `rest` arrives as Path. Only the cases that also allow a call, or that have already read their
  // own path, change it.
  switch (t.kind.tag) {
    case TokenTag::Keyword:
      switch (Keyword(t.kind.payload)) {
        case Keyword::True:
          p.pop_peek();
          return sql::Value(true);
        case Keyword::False:
          p.pop_peek();
          return sql::Value(false);
        case Keyword::None:
          p.pop_peek();
          return sql::Value(sql::None{});
        case Keyword::Null:
          p.pop_peek();
          return sql::Value(sql::Null{});
        case Keyword::Function:
          p.pop_peek();
          return sql::Value(TRY(parse_script_function(p)));
        case Keyword::Fn:
        case Keyword::FN:
          p.pop_peek();
          return sql::Value(TRY(parse_custom_function(p)));
        case Keyword::ML:
          p.pop_peek();
          return sql::Value(TRY(parse_model(p)));
        default:
          // The guard holds one level of the query budget until the statement is read. The group
          // branch below takes none here, because parse_prime_group_value enters the budget
          // itself.
          if (stands_in(StatementPlace::Value, t.kind)) {
            auto guard = TRY(p.enter(Budget::Query));
            return parse_value_statement(p, Keyword(t.kind.payload));
          }
          if (stands_in(StatementPlace::Group, t.kind)) return parse_prime_group_value(p, std::nullopt);
          // A keyword that starts nothing here is treated as an ordinary name.
          goto word;
      }
    case TokenTag::Algorithm:
    case TokenTag::Language:
    case TokenTag::Distance:
    case TokenTag::VectorType:
    case TokenTag::Identifier:
    word : {
      // The token behind the word decides, with the word still unconsumed: `(` or a path separator
      // makes a function, `:` a record id, and anything else a bare name.
      Token after = p.peek1();
      if (after.kind == kOpenParen || after.kind.tag == TokenTag::PathSeperator) {
        p.pop_peek();
        return parse_builtin(p, t.span);
      }
      if (after.kind.tag == TokenTag::Colon) return record_id_after_word(p, t, after);
      // Here `rest` stays Path, so if a path follows, path_from turns the table into its first
      // field.
      if (!p.settings().identifiers_as_fields) return table_value(TRY(p.parse_ident()));
      auto name = p.parse_ident();
      if (!name) return std::unexpected(std::move(name).error());
      // field_path reads both path and call, so parse_primary must not try them again.
      rest = Rest::None;
      return field_path(p, std::move(*name));
    }
    case TokenTag::Digits:
      return parse_number_or_duration(p);
    case TokenTag::NaN:
      p.pop_peek();
      return nan_value();
    case TokenTag::Glued:
      switch (GluedKind(t.kind.payload)) {
        case GluedKind::Number:
        case GluedKind::Duration:
          return parse_number_or_duration(p);
        case GluedKind::Strand:
          return strand_value(p.parse_strand());
        case GluedKind::Datetime:
          return sql::Value(TRY(p.parse_datetime()));
        case GluedKind::Uuid:
          return sql::Value(TRY(p.parse_uuid()));
      }
      break;
    case TokenTag::Qoute:
      // The parser's own readers take the quote token themselves. It is popped only for a record
      // id, whose inside is read as ordinary tokens and which must be told which quote closes it.
      switch (QuoteKind(t.kind.payload)) {
        case QuoteKind::Plain:
        case QuoteKind::PlainDouble:
          return strand_value(p.parse_strand());
        case QuoteKind::RecordId:
        case QuoteKind::RecordIdDouble:
          p.pop_peek();
          return sql::Value(TRY(parse_record_string(p, t.kind == TokenKind(QuoteKind::RecordIdDouble))));
        case QuoteKind::Uuid:
        case QuoteKind::UuidDouble:
          return sql::Value(TRY(p.parse_uuid()));
        case QuoteKind::DateTime:
        case QuoteKind::DateTimeDouble:
          return sql::Value(TRY(p.parse_datetime()));
      }
      break;
    case TokenTag::Parameter:
      rest = Rest::Call;
      return param_value(p.parse_param());
    case TokenTag::ForwardSlash:
      return regex_value(p, t);
    case TokenTag::OpenDelim:
      p.pop_peek();
      if (t.kind == kOpenParen) {
        // parse_coordinate_or_subquery does not enter the budget itself, so the level is taken
        // here.
        auto guard = TRY(p.enter(Budget::Query));
        rest = Rest::Call;
        return parse_coordinate_or_subquery(p, t.span);
      }
      if (t.kind == kOpenBracket) return sql::Value(TRY(parse_array_literal(p, t.span)));
      rest = Rest::Call;
      return parse_object_like(p, t.span);
    case TokenTag::Vert:
      p.pop_peek();
      return parse_bar_value(p, t.span);
    case TokenTag::Operator:
      if (t.kind == TokenKind(OperatorKind::Add) || t.kind == TokenKind(OperatorKind::Subtract))
        return parse_number_or_duration(p);
      // The two bars of an empty parameter list arrive as a single Or operator, so the closure
      // body follows at once.
      if (t.kind == TokenKind(OperatorKind::Or)) {
        p.pop_peek();
        return parse_closure_body(p, {});
      }
      break;
    case TokenTag::ArrowRight:
      p.pop_peek();
      return idiom_of(graph_part(TRY(parse_graph_part(p, sql::Dir::Out))));
    case TokenTag::LeftChefron:
      return parse_chevron(p);
    case TokenTag::At: {
      p.pop_peek();
      std::vector<sql::Part> parts;
      parts.push_back(sql::Part{sql::Part::Doc{}});
      // A document reference cannot stand alone: unless a path follows, one part must be read
      // here. Further parts are added by parse_primary through path_from.
      if (!peek_continues_idiom(p)) parts.push_back(TRY(parse_dot_part(p)));
      return sql::Value(sql::Idiom(std::move(parts)));
    }
    default:
      break;
  }
  return fail(p.unexpected(t, "an expression"));
}

}  // namespace

PResult<sql::Value> parse_primary(Parser& p) {
  // Expressions nest through this function, so the stack is checked before going deeper.
  TRY(p.check_stack());
  Rest rest = Rest::Path;
  sql::Value v = TRY(primary_head(p, p.peek(), rest));
  if (rest == Rest::None) return v;
  // The path comes before the call, so in `$a.b(1)` the call applies to the whole path. After a
  // path a call is tried for Path and Call alike; without one only Call permits it, and for an
  // array a following `(` is left to the caller.
  if (peek_continues_idiom(p)) {
    v = TRY(path_from(p, std::move(v)));
    return call_after(p, std::move(v));
  }
  if (rest == Rest::Call) return call_after(p, std::move(v));
  return v;
}

// Differs from parse_primary in three ways: plain strings, numbers, arrays and objects are
// refused, a bare word is a table whatever identifiers_as_fields says, and a call is read before
// the path instead of after it.
PResult<sql::Value> parse_target_value(Parser& p) {
  TRY(p.check_stack());
  Token t = p.peek();
  sql::Value v;
  bool callable = false;
  // Shared by plain identifiers and by keywords that start nothing. It relies on `t` still being
  // the peeked token.
  auto word = [&]() -> PResult<sql::Value> {
    Token after = p.peek1();
    if (after.kind == kOpenParen || after.kind.tag == TokenTag::PathSeperator) {
      p.pop_peek();
      return parse_builtin(p, t.span);
    }
    if (after.kind.tag == TokenTag::Colon) return record_id_after_word(p, t, after);
    return table_value(TRY(p.parse_ident()));
  };
  switch (t.kind.tag) {
    case TokenTag::Keyword:
      switch (Keyword(t.kind.payload)) {
        case Keyword::Function:
          // A script function ends the target: no call and no path.
          p.pop_peek();
          return sql::Value(TRY(parse_script_function(p)));
        case Keyword::Fn:
        case Keyword::FN:
          p.pop_peek();
          v = sql::Value(TRY(parse_custom_function(p)));
          callable = true;
          break;
        case Keyword::ML:
          p.pop_peek();
          v = sql::Value(TRY(parse_model(p)));
          callable = true;
          break;
        default:
          if (stands_in(StatementPlace::Value, t.kind))
            v = TRY(parse_value_statement(p, Keyword(t.kind.payload)));
          else if (stands_in(StatementPlace::Group, t.kind))
            v = TRY(parse_prime_group_value(p, std::nullopt));
          else
            v = TRY(word());
      }
      break;
    case TokenTag::Algorithm:
    case TokenTag::Language:
    case TokenTag::Distance:
    case TokenTag::VectorType:
    case TokenTag::Identifier:
      v = TRY(word());
      break;
    case TokenTag::OpenDelim:
      if (t.kind != kOpenParen) return fail(p.unexpected(t, "an expression"));
      p.pop_peek();
      // No point is tried here, so `(1, 2)` fails at the comma, where the closing bracket is
      // expected.
      v = TRY(parse_prime_group_value(p, t.span));
      callable = true;
      break;
    case TokenTag::Parameter:
      v = TRY(param_value(p.parse_param()));
      callable = true;
      break;
    case TokenTag::Qoute:
      switch (QuoteKind(t.kind.payload)) {
        case QuoteKind::RecordId:
        case QuoteKind::RecordIdDouble:
          p.pop_peek();
          v = sql::Value(TRY(parse_record_string(p, t.kind == TokenKind(QuoteKind::RecordIdDouble))));
          break;
        case QuoteKind::Uuid:
        case QuoteKind::UuidDouble:
          v = sql::Value(TRY(p.parse_uuid()));
          break;
        case QuoteKind::DateTime:
        case QuoteKind::DateTimeDouble:
          v = sql::Value(TRY(p.parse_datetime()));
          break;
        default:
          return fail(p.unexpected(t, "an expression"));
      }
      break;
    case TokenTag::Glued:
      if (t.kind == TokenKind(GluedKind::Uuid))
        v = sql::Value(TRY(p.parse_uuid()));
      else if (t.kind == TokenKind(GluedKind::Datetime))
        v = sql::Value(TRY(p.parse_datetime()));
      else
        return fail(p.unexpected(t, "an expression"));
      break;
    case TokenTag::LeftChefron: {
      p.pop_peek();
      // A future is the only reading of `<` in this position; graph steps to the left are not
      // accepted.
      TRY(expect_token(p, Keyword::Future, "FUTURE"));
      TRY(expect_token(p, TokenTag::RightChefron, ">"));
      Token brace = TRY(expect_token(p, kOpenBrace, "{"));
      return sql::Value(sql::Future{TRY(parse_block(p, brace.span))});
    }
    case TokenTag::ForwardSlash:
      return regex_value(p, t);
    case TokenTag::Vert:
      p.pop_peek();
      return parse_bar_value(p, t.span);
    case TokenTag::Operator:
      if (t.kind != TokenKind(OperatorKind::Or)) return fail(p.unexpected(t, "an expression"));
      p.pop_peek();
      return parse_closure_body(p, {});
    default:
      return fail(p.unexpected(t, "an expression"));
  }
  // Calls bind first: `$f(1).a` calls `$f` and then takes `a` from the result.
  if (callable) v = TRY(call_after(p, std::move(v)));
  if (auto* f = v.get_if<sql::Function>(); f && std::holds_alternative<sql::Function::Script>(f->v)) return v;
  if (peek_continues_idiom(p)) return path_from(p, std::move(v));
  return v;
}

PResult<sql::Function> parse_script_function(Parser& p) {
  Token open = TRY(expect_token(p, kOpenParen, "("));
  Gather<sql::Value, 4> args;
  // The closing bracket is tested at the top of each round, which admits both an empty list and a
  // trailing comma, as in `(1, 2,)`.
  while (true) {
    if (p.eat(kCloseParen)) break;
    args.push(TRY(parse_expression(p, 0)));
    if (p.eat(TokenTag::Comma)) continue;
    TRY(p.expect_closing(kCloseParen, open.span));
    break;
  }
  Token brace = TRY(expect_token(p, kOpenBrace, "{"));
  Lexer& lx = p.lexer();
  // The body is not SQL and is read raw by the lexer, so no token behind the brace may have been
  // peeked.
  if (lx.last_offset != brace.span.end())
    return fail(error_at("The start token given to compound was not the last token consumed.", brace.span));
  TRY(lx.lex_js_function(brace));
  // last_offset now lies just behind the closing brace, so one is taken off to leave it out. With
  // the opening brace at 10 and the body `return 1;`, the text starts at 11, last_offset is 21,
  // body_end is 20 and the length is 9. Blanks inside the braces are kept.
  const std::uint32_t body_end = lx.last_offset - 1;
  std::string body(lx.span_str({brace.span.end(), body_end - brace.span.end()}));
  return sql::Function{sql::Function::Script{sql::Script{std::move(body)}, std::move(args).take()}};
}

// The opening bracket has already been consumed, and `open` serves only the error for a missing
// end. Record id keys written as arrays are read here too, so a change affects both. `[]` and a
// trailing comma are accepted.
PResult<sql::Array> parse_array_literal(Parser& p, Span open) {
  auto guard = TRY(p.enter(Budget::Object));
  Gather<sql::Value, 4> out;
  while (true) {
    if (p.eat(kCloseBracket)) break;
    out.push(TRY(parse_expression(p, 0)));
    if (p.eat(TokenTag::Comma)) continue;
    TRY(p.expect_closing(kCloseBracket, open));
    break;
  }
  return sql::Array(std::move(out).take());
}

PResult<sql::Value> parse_bar_value(Parser& p, Span open) {
  // Only a parameter right behind the bar means a closure; everything else is read as a mock.
  if (p.peek().kind.tag != TokenTag::Parameter) return sql::Value(TRY(parse_mock_value(p, open)));
  std::vector<std::pair<sql::Ident, sql::Kind>> args;
  while (true) {
    if (p.eat(TokenTag::Vert)) break;
    std::string name = TRY(p.parse_param());
    // A parameter without a type accepts any kind.
    sql::Kind kind{sql::Kind::Any{}};
    if (p.eat(TokenTag::Colon)) {
      Token lt = p.peek();
      if (lt.kind.tag == TokenTag::LeftChefron) {
        p.pop_peek();
        kind = TRY(parse_cast_kind(p, lt.span));
      } else {
        kind = TRY(parse_single_kind(p));
      }
    }
    args.emplace_back(std::move(name), std::move(kind));
    if (p.eat(TokenTag::Comma)) continue;
    TRY(p.expect_closing(TokenTag::Vert, open));
    break;
  }
  return parse_closure_body(p, std::move(args));
}

// The parameters are already read. A declared return type demands a block in braces, while without
// one the body may be any expression.
PResult<sql::Value> parse_closure_body(Parser& p, std::vector<std::pair<sql::Ident, sql::Kind>> args) {
  sql::Closure c;
  c.args = std::move(args);
  if (p.eat(TokenTag::ArrowRight)) {
    c.returns = TRY(parse_kind(p));
    Token brace = TRY(expect_token(p, kOpenBrace, "{"));
    c.body = sql::Value(TRY(parse_block(p, brace.span)));
  } else {
    c.body = TRY(parse_expression(p, 0));
  }
  return sql::Value(std::move(c));
}

// Wraps the callee once per argument list: `$f(1)(2)` first becomes a call of `$f` with 1, and
// that whole call is then the callee for 2. An empty result means there was no call, and `v` is
// left untouched for the caller to use.
PResult<std::optional<sql::Value>> parse_call_suffix(Parser& p, const sql::Value& v) {
  std::optional<sql::Value> out;
  while (true) {
    // Only a `(` right against the value calls it; an earlier look-ahead
    // may have dropped blanks, so the spans tell.
    Token t = p.peek();
    if (t.kind != kOpenParen || t.span.offset != p.last_span().end()) return out;
    p.pop_peek();
    // Each further link nests the value one level deeper, so the stack is checked per link and not
    // only on entry.
    TRY(p.check_stack());
    std::vector<sql::Value> args = TRY(parse_call_args(p, t.span));
    // Both arms are values, so the chain so far is moved into the next
    // link: with `v` as an arm, a compiler may copy the chain every link.
    sql::Value callee = out ? std::move(*out) : sql::Value(v);
    out = sql::Value(sql::Function{sql::Function::Anonymous{std::move(callee), std::move(args)}});
  }
}

// Without `open` the group has no brackets of its own, and no closing one is looked for.
PResult<sql::Subquery> parse_prime_group(Parser& p, std::optional<Span> open) {
  auto guard = TRY(p.enter(Budget::Query));
  Token first = p.peek();
  sql::Subquery s;
  TRY(group_content(p, first, s));
  if (open) TRY(close_group(p, first, s, *open));
  return s;
}

PResult<sql::Value> parse_prime_group_value(Parser& p, std::optional<Span> open) {
  auto guard = TRY(p.enter(Budget::Query));
  Token first = p.peek();
  // The box owns the subquery before its content is read, so an early return from TRY still frees
  // it, and the finished content need not be moved.
  sql::Box<sql::Subquery> s(new sql::Subquery());
  TRY(group_content(p, first, *s));
  if (open) TRY(close_group(p, first, *s, *open));
  return sql::Value(std::move(s));
}

// Callers check with stands_in that `k` may stand as a value; if the statement reader still turns
// it down, the error names the current token.
PResult<sql::Value> parse_value_statement(Parser& p, Keyword k) {
  sql::Box<sql::Subquery> s(new sql::Subquery());
  if (!TRY((parse_listed_statement<StatementPlace::Value>(p, k, *s))))
    return fail(p.unexpected(p.peek(), "a statement standing as a value"));
  return sql::Value(std::move(s));
}

PResult<sql::Value> parse_coordinate_or_subquery(Parser& p, Span open) {
  Token first = p.peek();
  bool number = first.kind.tag == TokenTag::Digits || first.kind == TokenKind(GluedKind::Number);
  if (first.kind == TokenKind(OperatorKind::Add) || first.kind == TokenKind(OperatorKind::Subtract)) {
    // Only a sign written against its digits can start a point; `(-$x)` and
    // `(- 1)` are negations.
    std::string_view src = p.source();
    const std::size_t at = first.span.end();
    number = at < src.size() && src[at] >= '0' && src[at] <= '9';
  }
  if (number) {
    // A number followed by a comma makes a point, as in `(1, 2)`, whereas `(1 + 2)` goes on as a
    // group.
    Token after = TRY(p.glue_and_peek1());
    if (after.kind.tag == TokenTag::Comma) {
      const Span first_span = p.peek().span;
      sql::Value point = TRY(parse_point(p, first_span));
      TRY(p.expect_closing(kCloseParen, open));
      return point;
    }
    // Gluing may have replaced the first token by a longer one, so it is read again before
    // group_content and close_group judge by it.
    first = p.peek();
  }
  sql::Box<sql::Subquery> s(new sql::Subquery());
  TRY(group_content(p, first, *s));
  TRY(close_group(p, first, *s, open));
  return sql::Value(std::move(s));
}

}  // namespace engine::syn
