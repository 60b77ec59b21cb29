// Numbers, durations and unsigned integers.

#include "engine/syn/lexer.h"
#include "engine/syn/text.h"

namespace engine::syn {
namespace {

// Turns number, duration and integer literals into values, starting from a digits token or, for
// numbers and integers, a sign. Numbers take two passes: lex_number_kind scans the extent and
// settles the kind, then number_value parses the text under that span. The span runs from
// last_offset to the reader, so it must be taken before end_compound moves last_offset. Durations
// are left to the SQL text reader.
bool is_digit(int b) { return b >= '0' && b <= '9'; }
bool is_letter(int b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }

}  // namespace

// Requires a digit first and then takes digits and underscores freely: `1_000` passes, `_1` does
// not. The start argument only sets where error spans begin, at the sign, dot or exponent letter
// before the digits.
PResult<void> Lexer::lex_digits_after(std::uint32_t start) {
  int b = reader.peek();
  if (b < 0)
    return fail(error_at("Unexpected end of file, expected a number token digit",
                         {start, std::uint32_t(reader.len()) - start}));
  if (!is_digit(b)) {
    // Taken before the bad character is consumed, so the span ends just in front of it.
    std::uint32_t at = reader.offset();
    reader.next();
    auto c = reader.convert_to_char(std::uint8_t(b));
    if (!c) return fail(utf8_error(c.error()));
    return fail(error_at(cat("Invalid number token, expected a digit, found: ", to_utf8(*c)), {start, at - start}));
  }
  while (is_digit(reader.peek()) || reader.peek() == '_') reader.next();
  return {};
}

PResult<Numeric> Lexer::lex_numeric(Token start) {
  // A sign settles the matter: what follows is read as a number, never as a duration.
  if (start.kind == TokenKind(OperatorKind::Add) || start.kind == TokenKind(OperatorKind::Subtract))
    return Numeric(TRY(lex_number(start)));
  if (start.kind.tag == TokenTag::Digits) {
    if (digits_start_duration()) return Numeric(TRY(lex_duration(start)));
    return Numeric(TRY(lex_number(start)));
  }
  return fail(error_at(
      cat("Unexpected token `", start.kind.display(), "`, expected a numeric value, either a duration or number"),
      start.span));
}

PResult<NumberKind> Lexer::lex_number_kind(Token start) {
  start_compound(start);
  NumberKind kind = NumberKind::Integer;
  if (start.kind == TokenKind(OperatorKind::Add) || start.kind == TokenKind(OperatorKind::Subtract)) {
    TRY(lex_digits_after(start.span.offset));
  } else if (start.kind.tag != TokenTag::Digits) {
    return fail(error_at(cat("Unexpected start token for integer: ", start.kind.display()), start.span));
  }
  // The dot belongs to the number only if a digit follows. In `1..5` it stays unread for the next
  // token.
  if (reader.peek() == '.' && is_digit(reader.peek1())) {
    std::uint32_t dot = reader.offset();
    reader.next();
    TRY(lex_digits_after(dot));
    kind = NumberKind::Float;
  }
  // Unlike the dot, the letter commits: after `e` and at most one sign a digit must come, so `1e`
  // is an error.
  if (reader.peek() == 'e' || reader.peek() == 'E') {
    std::uint32_t e = reader.offset();
    reader.next();
    if (!reader.eat('+')) reader.eat('-');
    TRY(lex_digits_after(e));
    kind = NumberKind::Float;
  }
  // A suffix overrides the kind found so far: `1.5dec` is a decimal and `2f` a float.
  if (reader.eat('d')) {
    TRY(expect(U'e'));
    TRY(expect(U'c'));
    kind = NumberKind::Decimal;
  } else if (reader.eat('f')) {
    kind = NumberKind::Float;
  }
  // At the end of the text b is -1, which passes neither test below.
  int b = reader.peek();
  if (is_letter(b) || b >= 0x80) {
    reader.next();
    auto c = reader.convert_to_char(std::uint8_t(b));
    if (!c) return fail(utf8_error(c.error()));
    return fail(error_at(cat("Invalid token, found unexpected character `", to_utf8(*c), "` after number token"),
                         current_span()));
  }
  return kind;
}

PResult<Number> number_value(NumberKind kind, std::string_view source_text, Span span,
                             std::string_view integer_message) {
  std::string buf;
  // The view may point into buf, so buf has to live until parsing is done.
  std::string_view text = strip_underscores(source_text, buf);
  switch (kind) {
    case NumberKind::Integer: {
      auto v = parse_i64(text);
      if (!v) return fail(error_at(cat(integer_message, v.error()), span));
      return Number(*v);
    }
    case NumberKind::Float: {
      if (text.ends_with('f')) text.remove_suffix(1);
      auto v = parse_f64(text);
      if (!v) return fail(error_at(cat("Failed to parse number: ", v.error()), span));
      return Number(*v);
    }
    case NumberKind::Decimal: {
      if (text.ends_with("dec")) text.remove_suffix(3);
      // The suffix has to be gone by now, because the `e` in `dec` would make `1dec` look
      // scientific.
      bool sci = text.find_first_of("eE") != std::string_view::npos;
      auto v = sci ? base::decimal::Decimal::parse_scientific(text) : base::decimal::Decimal::parse(text);
      if (!v) return fail(error_at(cat("Failed to parser decimal: ", v.error()), span));
      return Number(*v);
    }
  }
  return fail(error_at("Glued token was next but glued value was not of the correct value", span));
}

PResult<Number> Lexer::lex_number(Token start) {
  NumberKind kind = TRY(lex_number_kind(start));
  Span span = current_span();
  Number n = TRY(number_value(kind, span_str(span), span, "Invalid integer: "));
  end_compound();
  return n;
}

PResult<Duration> Lexer::lex_duration(Token start) {
  if (start.kind.tag != TokenTag::Digits)
    return fail(error_at(cat("Unexpected token ", start.kind.display(), ", expected duration"), start.span));
  start_compound(start);
  // The digits of the start token are read again as the first count.
  reader.backup(start.span.offset);
  Duration d = TRY(with_cursor([](sql::TextCursor& c) { return sql::read_duration(c); }));
  end_compound();
  return d;
}

PResult<std::uint64_t> Lexer::lex_only_integer(Token start) {
  if (start.kind == TokenKind(OperatorKind::Add) || start.kind == TokenKind(OperatorKind::Subtract)) {
    start_compound(start);
    TRY(lex_digits_after(start.span.offset));
  } else if (start.kind.tag == TokenTag::Digits) {
    start_compound(start);
  } else {
    return fail(error_at(cat("Unexpected token ", start.kind.display(), ", expected integer"), start.span));
  }
  int b = reader.peek();
  if (is_letter(b) || b >= 0x80) {
    reader.next();
    auto c = reader.convert_to_char(std::uint8_t(b));
    if (!c) return fail(utf8_error(c.error()));
    return fail(error_at(cat("Invalid token, found unexpected character `", to_utf8(*c), " after integer token"),
                         current_span()));
  }
  // With a digit after the dot this is a float and refused; otherwise the dot is left for the next
  // token.
  if (b == '.' && is_digit(reader.peek1()))
    return fail(
        error_at("Unexpected character `.` starting float, only integers are allowed here", {reader.offset(), 1}));
  std::string buf;
  // Starts at the start token, so a leading sign is part of the text that gets parsed.
  Span span = current_span();
  auto v = parse_u64(strip_underscores(span_str(span), buf));
  if (!v) return fail(error_at(cat("Invalid integer: ", v.error()), span));
  end_compound();
  return *v;
}

}  // namespace engine::syn
