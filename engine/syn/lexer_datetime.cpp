// Datetime literals: d'2024-01-01T10:00:00Z' and the same text unquoted.

#include "engine/syn/lexer.h"
#include "engine/syn/text.h"

namespace engine::syn {
// Reads a datetime by lending the reader position to the shared SQL text reader. The quoted form
// wraps that body: it anchors the spans first, then demands the quote matching its opener before
// ending the compound.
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
  return with_cursor([](sql::TextCursor& c) { return sql::read_datetime(c); });
}

}  // namespace engine::syn
