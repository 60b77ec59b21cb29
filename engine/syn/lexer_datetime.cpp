// Datetime literals: d'2024-01-01T10:00:00Z' and the same text unquoted.

#include "engine/syn/lexer.h"
#include "engine/syn/text.h"

namespace engine::syn {
namespace {

bool is_digit(int b) { return b >= '0' && b <= '9'; }

}  // namespace

PResult<Datetime> Lexer::lex_datetime(Token start) {
  if (start.kind != TokenKind(QuoteKind::DateTime) && start.kind != TokenKind(QuoteKind::DateTimeDouble))
    return fail(error_at(cat("Invalid start token of datetime compound: ", start.kind.display()), start.span));
  start_compound(start);
  const bool dbl = start.kind == TokenKind(QuoteKind::DateTimeDouble);
  Datetime v = TRY(lex_datetime_body());
  TRY(expect(dbl ? U'"' : U'\''));
  end_compound();
  return v;
}

PResult<Datetime> Lexer::lex_datetime_body() {
  const std::uint32_t body_start = reader.offset();
  // An exact count of digits, checked against inclusive bounds.
  auto section = [&](int count, std::uint32_t lo, std::uint32_t hi) -> PResult<std::uint32_t> {
    const std::uint32_t at = reader.offset();
    std::uint32_t v = 0;
    for (int i = 0; i < count; ++i) {
      std::uint32_t pos = reader.offset();
      int b = reader.next();
      if (b < 0) return fail(error_at("Expected end of file, expected datetime digit character", span_to_end()));
      if (!is_digit(b)) {
        auto c = reader.convert_to_char(std::uint8_t(b));
        if (!c) return fail(utf8_error(c.error()));
        return fail(error_at(cat("Invalid datetime, expected digit character found `", to_utf8(*c), "`"),
                             {pos, reader.offset() - pos}));
      }
      v = v * 10 + std::uint32_t(b - '0');
    }
    if (v < lo || v > hi)
      return fail(
          SyntaxError("Invalid datetime digit section, section not within allowed range")
              .with_labeled_span({at, reader.offset() - at}, cat("This section must be within ", lo, "..=", hi)));
    return v;
  };

  bool negative = false;
  if (reader.eat('-'))
    negative = true;
  else
    reader.eat('+');
  std::int64_t year = TRY(section(4, 0, 9999));
  if (negative) year = -year;
  TRY(expect(U'-'));
  std::uint32_t month = TRY(section(2, 1, 12));
  TRY(expect(U'-'));
  std::uint32_t day = TRY(section(2, 1, 31));
  if (day > base::time::days_in_month(year, month))
    return fail(
        error_at("Invalid DateTime date: date outside of valid range", {body_start, reader.offset() - body_start}));
  if (!reader.eat('T')) {
    auto d = Datetime::from_local(year, month, day, 0, 0, 0, 0, 0);
    if (!d)
      return fail(
          error_at("Invalid DateTime date: date outside of valid range", {body_start, reader.offset() - body_start}));
    return *d;
  }
  const std::uint32_t time_start = reader.offset();
  std::uint32_t hour = TRY(section(2, 0, 24));
  TRY(expect(U':'));
  std::uint32_t minute = TRY(section(2, 0, 59));
  TRY(expect(U':'));
  std::uint32_t second = TRY(section(2, 0, 60));
  std::uint32_t nanos = 0;
  if (reader.peek() == '.') {
    const std::uint32_t dot = reader.offset();
    reader.next();
    if (!is_digit(reader.peek()))
      return fail(error_at("Invalid datetime nanoseconds, expected at least a single digit", {dot, 1}));
    int n = 0;
    while (is_digit(reader.peek())) {
      if (n == 9)
        return fail(
            error_at("Invalid datetime nanoseconds, expected no more then 9 digits", {dot, reader.offset() - dot}));
      nanos = nanos * 10 + std::uint32_t(reader.next() - '0');
      ++n;
    }
    for (; n < 9; ++n) nanos *= 10;
  }
  if (hour > 23 || minute > 59 || second > 59)
    return fail(
        error_at("Invalid DateTime time: time outside of valid range", {time_start, reader.offset() - time_start}));
  std::int32_t offset = 0;
  int b = reader.peek();
  if (b < 0)
    return fail(error_at("Invalid end of file, expected datetime to finish",
                         {time_start, std::uint32_t(reader.len()) - time_start}));
  if (b == 'Z') {
    reader.next();
  } else if (b == '+' || b == '-') {
    reader.next();
    std::uint32_t oh = TRY(section(2, 0, 23));
    TRY(expect(U':'));
    std::uint32_t om = TRY(section(2, 0, 59));
    offset = std::int32_t(oh * 3600 + om * 60) * (b == '-' ? -1 : 1);
  } else {
    const std::uint32_t at = reader.offset();
    reader.next();
    auto c = reader.convert_to_char(std::uint8_t(b));
    if (!c) return fail(utf8_error(c.error()));
    reader.backup(at);
    return fail(
        error_at(cat("Invalid datetime timezone, expected `Z` or a timezone offset, found ", to_utf8(*c)), {at, 0}));
  }
  auto d = Datetime::from_local(year, month, day, hour, minute, second, nanos, offset);
  if (!d)
    return fail(
        error_at("Invalid DateTime date: date outside of valid range", {body_start, reader.offset() - body_start}));
  return *d;
}

}  // namespace engine::syn
