// Lexes arbitrary bytes through the parser frame: every token, every
// compound literal it starts, gluing, the datetime entry, and the rendering
// of errors against the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/syn/parser.h"
#include "engine/syn/record_id.h"

using namespace engine::syn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view src(reinterpret_cast<const char*>(data), size);
  Parser p = Parser::with_fixed_limits(src);
  // Rendering costs more than the step that failed; past the first errors
  // of an input it would mostly repeat the same excerpt at another column.
  int renders = 0;
  auto check = [&](const auto& r) {
    if (!r && renders++ < 8) (void)r.error().render(src).text();
  };
  auto check_entry = [](const auto& r) {
    if (!r) (void)r.error().message();
  };
  std::size_t steps = 0;
  while (steps++ < 4 * size + 16) {
    Token t = p.peek();
    if (t.kind.tag == TokenTag::Eof) break;
    std::uint32_t before = p.lexer().reader.offset();
    switch (t.kind.tag) {
      case TokenTag::Qoute:
      case TokenTag::Digits:
        if (steps % 2) {
          check(p.glue_and_peek1());
          break;
        }
        if (t.kind == TokenKind(QuoteKind::Uuid) || t.kind == TokenKind(QuoteKind::UuidDouble))
          check(p.parse_uuid());
        else if (t.kind == TokenKind(QuoteKind::DateTime) || t.kind == TokenKind(QuoteKind::DateTimeDouble))
          check(p.parse_datetime());
        else if (t.kind.tag == TokenTag::Qoute)
          check(p.parse_strand());
        else if (steps % 3)
          check(p.parse_number());
        else
          check(p.parse_duration());
        break;
      case TokenTag::ForwardSlash:
        check(p.parse_regex());
        break;
      case TokenTag::OpenDelim: {
        p.pop_peek();
        if (t.kind == TokenKind::open(DelimKind::Brace) && p.lexer().last_offset == t.span.end()) {
          auto r = p.lexer().lex_js_function(t);
          check(r);
        }
        break;
      }
      case TokenTag::Glued: {
        // Whatever value the glue holds, its own parser takes it.
        auto k = GluedKind(t.kind.payload);
        if (k == GluedKind::Number)
          check(p.parse_number());
        else if (k == GluedKind::Duration)
          check(p.parse_duration());
        else if (k == GluedKind::Strand)
          check(p.parse_strand());
        else if (k == GluedKind::Datetime)
          check(p.parse_datetime());
        else
          check(p.parse_uuid());
        break;
      }
      case TokenTag::Operator:
        check(p.parse_number());
        break;
      case TokenTag::Invalid:
        check(p.parse_ident());
        p.next();
        break;
      default:
        check(p.parse_lenient_ident());
        break;
    }
    // Make progress even when a step failed without consuming.
    if (p.peek().span == t.span && p.lexer().reader.offset() == before) p.next();
  }
  check_entry(datetime(src));
  check_entry(thing(src));
  check_entry(thing_with_range(src));
  return 0;
}
