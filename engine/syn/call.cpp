/*
 * Parses calls to custom functions and models, and the mock record forms. Custom functions and
 * models share the path reader, and their arguments go through one list parser that is also open
 * to other call forms. Each production starts just after its introducing token, so callers consume
 * `fn`, `ml` or the opening bar first. Spans of opening delimiters are handed along so that an
 * unclosed one can be pointed at in the error.
 */
#include "engine/syn/grammar.h"
#include "engine/syn/text.h"

namespace engine::syn {
namespace {


// `::` and the name parts after `fn` or `ml`, joined by "::".
PResult<std::string> parse_path_name(Parser& p) {
  Token sep = p.next();
  if (sep.kind.tag != TokenTag::PathSeperator) return fail(p.unexpected(sep, "::"));
  std::string name = TRY(p.parse_ident());
  while (p.eat(TokenTag::PathSeperator)) {
    name += "::";
    name += TRY(p.parse_ident());
  }
  return name;
}

// The `(` that opens an argument list, consumed.
PResult<Span> open_args(Parser& p) {
  Token t = p.next();
  if (t.kind != kOpenParen) return fail(p.unexpected(t, "("));
  return t.span;
}

// A token read with blanks counting; a blank is refused with its own form.
SyntaxError unexpected_glued(Parser& p, Token t, std::string_view expected) {
  // Meant for tokens from `next_whitespace`, where a blank is a token of its own.
  if (t.kind.tag == TokenTag::WhiteSpace)
    return error_at(cat("Unexpected whitespace, expected token ", expected, " to continue"), t.span);
  return p.unexpected(t, expected);
}

// The digits of one version number as an unsigned 32-bit number, with the
// integer reader's reasons.
PResult<std::uint32_t> model_version_number(Parser& p, Token digits) {
  std::string_view text = p.lexer().span_str(digits.span);
  const char* reason = nullptr;
  std::uint64_t v = 0;
  if (text.empty()) reason = "cannot parse integer from empty string";
  for (char c : text) {
    if (c < '0' || c > '9') {
      reason = "invalid digit found in string";
      break;
    }
    // The limit is tested after each digit, so `v` stays far below the 64-bit range: 4294967296 is
    // refused at its tenth digit, however many follow. Leading zeros vanish, as in `01` giving 1.
    v = v * 10 + std::uint64_t(c - '0');
    if (v > UINT32_MAX) {
      reason = "number too large to fit in target type";
      break;
    }
  }
  if (reason) return fail(error_at(cat("Failed to parse model version: ", reason), digits.span));
  return std::uint32_t(v);
}

}  // namespace

// `open` is the span of the `(` already consumed. The closing test at the top of the loop covers
// both an empty list and a trailing comma: `(1, 2,)` gives two values, while `(,)` fails because a
// value is expected at the comma.
PResult<std::vector<sql::Value>> parse_call_args(Parser& p, Span open) {
  Gather<sql::Value, 4> args;
  while (true) {
    if (p.eat(TokenKind::close(DelimKind::Paren))) return std::move(args).take();
    args.push(TRY(parse_value_current(p)));
    if (!p.eat(TokenTag::Comma)) {
      TRY(p.expect_closing(TokenKind::close(DelimKind::Paren), open));
      return std::move(args).take();
    }
  }
}

PResult<sql::Function> parse_custom_function(Parser& p) {
  std::string name = TRY(parse_path_name(p));
  const Span open = TRY(open_args(p));
  auto args = TRY(parse_call_args(p, open));
  return sql::Function{sql::Function::Custom{std::move(name), std::move(args)}};
}

PResult<sql::Model> parse_model(Parser& p) {
  sql::Model m;
  m.name = TRY(parse_path_name(p));
  Token open = p.next();
  if (open.kind.tag != TokenTag::LeftChefron) return fail(p.unexpected(open, "<"));
  // Blanks are allowed between `<` and the first number, so `next` is enough; from there to the
  // last number they are refused.
  Token digits = p.next();
  if (digits.kind.tag != TokenTag::Digits) return fail(p.unexpected(digits, "an integer"));
  m.version = std::to_string(TRY(model_version_number(p, digits)));
  // Two rounds add the second and third number, so a version has exactly three parts. Each is
  // rebuilt from its value: `<01.02.3>` is stored as `1.2.3`.
  for (int i = 0; i < 2; ++i) {
    Token dot = p.next_whitespace();
    if (dot.kind.tag != TokenTag::Dot) return fail(unexpected_glued(p, dot, "."));
    digits = p.next_whitespace();
    if (digits.kind.tag != TokenTag::Digits) return fail(unexpected_glued(p, digits, "an integer"));
    m.version += '.';
    m.version += std::to_string(TRY(model_version_number(p, digits)));
  }
  TRY(p.expect_closing(TokenTag::RightChefron, open.span));
  const Span args_open = TRY(open_args(p));
  m.args = TRY(parse_call_args(p, args_open));
  return m;
}

// `open` is the bar the caller consumed. One number makes a count, as in `person:10|`; two joined
// by `..` make a range, as in `person:1..100|`. The bounds are stored as written, without
// comparing them.
PResult<sql::Mock> parse_mock_value(Parser& p, Span open) {
  std::string tb = TRY(p.parse_ident());
  Token colon = p.next();
  if (colon.kind.tag != TokenTag::Colon) return fail(p.unexpected(colon, ":"));
  const std::uint64_t first = TRY(p.parse_unsigned_integer(64));
  if (p.eat(TokenTag::DotDot)) {
    const std::uint64_t last = TRY(p.parse_unsigned_integer(64));
    TRY(p.expect_closing(TokenTag::Vert, open));
    return sql::Mock{sql::Mock::Range{std::move(tb), first, last}};
  }
  TRY(p.expect_closing(TokenTag::Vert, open));
  return sql::Mock{sql::Mock::Count{std::move(tb), first}};
}

}  // namespace engine::syn
