// Strings, uuids, regular expressions and script bodies.

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/sql/boxed.h"
#include "engine/syn/lexer.h"
#include "engine/syn/text.h"

namespace engine::syn {
namespace {

// Reads the rest of a string, uuid, regex or script body once its opening token has been consumed.
// Each reader refuses a start token of the wrong kind, then calls start_compound, so that
// last_offset anchors the error spans while the shared byte reader moves on. On success it calls
// end_compound, which moves last_offset past the literal. Strings and regexes gather their text in
// the shared scratch buffer, uuids fill a local byte array, and script bodies are only skipped
// over. Hex digits in uuids and unicode escapes go through this function, which gives -1 for any
// other byte.
int hex_value(int b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  return -1;
}

// Where the bytes from `at` stop being plain (below 0x80, neither NUL, the
// quote nor a backslash): sixteen at a time where SSE2 is there, to the
// exact byte, then eight at a time; the caller checks the rest one by one.
std::size_t plain_run(std::string_view src, std::size_t at, char quote) {
#if defined(__SSE2__)
  const __m128i q16 = _mm_set1_epi8(quote), bs16 = _mm_set1_epi8('\\'), zero = _mm_setzero_si128();
  while (at + 16 <= src.size()) {
    // The unaligned load matters: a run can begin at any byte of the source.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src.data() + at));
    const __m128i marks =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, q16), _mm_cmpeq_epi8(v, bs16)), _mm_cmpeq_epi8(v, zero));
    // The high bit of a byte of 0x80 or above marks it as it stands.
    const auto stop = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(marks, v)));
    // Bit n of the mask stands for byte n of the block, so the lowest set bit is the first stop.
    // With `abc'` at the block's start, bit 3 is set and the result is at + 3.
    if (stop != 0) return at + static_cast<unsigned>(__builtin_ctz(stop));
    at += 16;
  }
#endif
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  const std::uint64_t q = kOnes * static_cast<unsigned char>(quote), bs = kOnes * '\\';
  // A byte of x is zero exactly where (x - 1) & ~x has its high bit set.
  auto zero_byte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  while (at + 8 <= src.size()) {
    std::uint64_t w;
    std::memcpy(&w, src.data() + at, 8);
    // XOR with a repeated byte turns the matching bytes into zero, so one zero test serves NUL,
    // quote and backslash alike. The loop only learns that a stop is somewhere in these eight
    // bytes, not where, and leaves without advancing.
    if ((w & kHigh) | zero_byte(w) | zero_byte(w ^ q) | zero_byte(w ^ bs)) break;
    at += 8;
  }
  // Either a stop lies within the next eight bytes or fewer than eight are left; the result may
  // therefore fall short of the stop but never beyond it.
  return at;
}

}  // namespace

PResult<std::string> Lexer::lex_strand(Token start) {
  if (start.kind != TokenKind(QuoteKind::Plain) && start.kind != TokenKind(QuoteKind::PlainDouble))
    return fail(error_at("Invalid start of strand compound token", start.span));
  start_compound(start);
  const char quote = start.kind == TokenKind(QuoteKind::PlainDouble) ? '"' : '\'';
  // Error returns below leave their partial text in scratch, so it has to be emptied before a new
  // string is gathered.
  scratch.clear();
  auto eof = [&] { return fail(error_at("Unexpected end of file, expected strand to end", current_span()).pending()); };
  const std::string_view src = reader.source();
  while (true) {
    // Plain bytes go over in runs: one append per run, not per byte.
    std::size_t run = plain_run(src, reader.offset(), quote);
    while (run < src.size()) {
      const auto c = static_cast<unsigned char>(src[run]);
      if (c == static_cast<unsigned char>(quote) || c == '\\' || c == 0 || c >= 0x80) break;
      ++run;
    }
    // The run is empty when a special byte comes first, as with two escapes in a row. Otherwise
    // the reader jumps over the copied bytes, so that next() yields the one that ended the run.
    if (run != reader.offset()) {
      scratch.append(src.data() + reader.offset(), run - reader.offset());
      reader.backup(static_cast<std::uint32_t>(run));
    }
    int b = reader.next();
    if (b < 0) return eof();
    if (b == quote) break;
    if (b == 0)
      return fail(
          error_at("Invalid null byte in source, null bytes are not valid MarqueeQL characters", current_span()));
    if (b >= 0x80) {
      auto c = reader.complete_char(std::uint8_t(b));
      if (!c) return fail(utf8_error(c.error()));
      append_utf8(scratch, *c);
      continue;
    }
    if (b != '\\') {
      scratch += char(b);
      continue;
    }
    int e = reader.next();
    if (e < 0) return eof();
    if (auto c = simple_escape(e)) {
      scratch += *c;
      continue;
    }
    switch (e) {
      case 'u': {
        auto c = TRY(lex_unicode_escape());
        append_utf8(scratch, c);
        continue;
      }
      default:
        break;
    }
    // Only the quote that delimits this literal may be escaped: inside single quotes `\'` gives a
    // quote, while `\"` falls through to the error below.
    if (e == quote) {
      scratch += quote;
      continue;
    }
    // The byte after the backslash may lead a longer character. Completing it first lets the
    // message show that character whole and the span cover it.
    auto c = reader.convert_to_char(std::uint8_t(e));
    if (!c) return fail(utf8_error(c.error()));
    return fail(error_at(cat("Invalid escape character `", to_utf8(*c), "`, valid characters are `\\`, `", quote,
                             "`, `/`, `b`, `f`, `n`, `r`, `t`, or `u` "),
                         current_span()));
  }
  std::string out = std::move(scratch);
  // A moved-from string has an unspecified value, so the clear is what makes scratch empty for its
  // next user.
  scratch.clear();
  end_compound();
  return out;
}

// Reads exactly four hex digits, most significant first. For `00e9` v goes 0, 0, 14, 233; four
// digits cannot exceed 16 bits.
PResult<std::uint16_t> Lexer::lex_hex4() {
  std::uint16_t v = 0;
  for (int i = 0; i < 4; ++i) {
    int b = reader.next();
    if (b < 0) return fail(error_at("Missing characters after unicode escape sequence", span_to_end()));
    int h = hex_value(b);
    if (h < 0) {
      auto c = reader.convert_to_char(std::uint8_t(b));
      if (!c) return fail(utf8_error(c.error()));
      return fail(
          error_at(cat("Invalid character `", to_utf8(*c), "` in unicode escape sequence, must be a hex digit."),
                   current_span()));
    }
    v = std::uint16_t(v * 16 + h);
  }
  return v;
}

PResult<char32_t> Lexer::lex_unicode_escape() {
  const char* invalid = "Unicode escape sequences encode invalid character codepoint";
  if (reader.eat('{')) {
    std::uint32_t v = 0;
    int n = 0;
    while (n < 6) {
      // The byte is only peeked at, so that a closing brace stays for the check after the loop. A
      // seventh digit also ends up there and is reported as a missing brace.
      int b = reader.peek();
      if (b < 0) return fail(error_at("Unexpected end of file, expected strand to end", current_span()));
      int h = hex_value(b);
      if (h < 0) break;
      reader.next();
      v = v * 16 + std::uint32_t(h);
      ++n;
    }
    int b = reader.next();
    if (b != '}') return fail(error_at("Missing end brace `}` of unicode escape sequence", current_span()));
    // Six digits reach 0xFFFFFF, well past the last code point, so the upper bound needs its own
    // test.
    if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) return fail(error_at(invalid, current_span()));
    return char32_t(v);
  }
  std::uint16_t u = TRY(lex_hex4());
  if (u >= 0xDC00 && u <= 0xDFFF) return fail(error_at(invalid, current_span()));
  // Trailing surrogates were refused above and other values stand alone, which leaves a leading
  // surrogate, 0xD800 to 0xDBFF, from here on.
  if (u < 0xD800 || u > 0xDFFF) return char32_t(u);
  auto pairing = [&] {
    return fail(
        error_at("Unicode escape sequence encoding a leading surrogate needs to be followed by a trailing "
                 "surrogate",
                 current_span()));
  };
  if (!reader.eat('\\') || !reader.eat('u')) return pairing();
  auto low = lex_hex4();
  // An error from reading the second escape's digits is replaced by the pairing message.
  if (!low || *low < 0xDC00 || *low > 0xDFFF) return pairing();
  return char32_t(0x10000 + (char32_t(u) - 0xD800) * 0x400 + (char32_t(*low) - 0xDC00));
}

PResult<Uuid> Lexer::lex_uuid(Token start) {
  if (start.kind != TokenKind(QuoteKind::Uuid) && start.kind != TokenKind(QuoteKind::UuidDouble))
    return fail(error_at(cat("Invalid start token of uuid compound: ", start.kind.display()), start.span));
  start_compound(start);
  const char32_t quote = start.kind == TokenKind(QuoteKind::UuidDouble) ? U'"' : U'\'';
  base::uuid::Bytes16 bytes{};
  std::size_t at = 0;
  // Reads count digits as pairs, one byte per pair, so count must be even. `c3` becomes 12 * 16 +
  // 3 = 195.
  auto digits = [&](int count) -> PResult<void> {
    for (int i = 0; i < count; i += 2) {
      int pair[2];
      for (int j = 0; j < 2; ++j) {
        // Remembered so that the error marks just the offending character, not the whole literal.
        std::uint32_t pos = reader.offset();
        int b = reader.next();
        if (b < 0) return fail(error_at("Unexpected end of file, expected UUID token to finish", span_to_end()));
        int h = hex_value(b);
        if (h < 0) {
          auto c = reader.convert_to_char(std::uint8_t(b));
          if (!c) return fail(utf8_error(c.error()));
          return fail(error_at(cat("Unexpected character `", to_utf8(*c), "` expected hexidecimal digit"),
                               {pos, reader.offset() - pos}));
        }
        pair[j] = h;
      }
      bytes[at++] = std::uint8_t(pair[0] * 16 + pair[1]);
    }
    return {};
  };
  // The groups of 8, 4, 4, 4 and 12 digits give 4 + 2 + 2 + 2 + 6 = 16 bytes, exactly filling the
  // array that `at` walks through.
  TRY(digits(8));
  TRY(expect(U'-'));
  TRY(digits(4));
  TRY(expect(U'-'));
  TRY(digits(4));
  TRY(expect(U'-'));
  TRY(digits(4));
  TRY(expect(U'-'));
  TRY(digits(12));
  TRY(expect(quote));
  end_compound();
  return Uuid(bytes);
}

PResult<Regex> Lexer::lex_regex(Token start) {
  if (start.kind.tag != TokenTag::ForwardSlash)
    return fail(error_at("Invalid start token of regex compound", start.span));
  start_compound(start);
  scratch.clear();
  while (true) {
    int b = reader.next();
    if (b < 0) {
      scratch.clear();
      return fail(error_at("Failed to lex regex, unexpected eof", span_to_end()));
    }
    if (b == '/') break;
    if (b == '\\') {
      // An escaped slash loses its backslash, since the escape only keeps the slash from ending
      // the literal. Other backslashes are kept for the regex compiler: `\d` arrives there as
      // `\d`.
      if (reader.eat('/')) {
        scratch += '/';
        continue;
      }
      scratch += '\\';
      continue;
    }
    if (b >= 0x80) {
      auto c = reader.complete_char(std::uint8_t(b));
      if (!c) {
        scratch.clear();
        return fail(error_at(cat("Invalid token: ", char_error_text(c.error())), current_span()));
      }
      append_utf8(scratch, *c);
      continue;
    }
    scratch += char(b);
  }
  // Parsing runs outside any query: the pattern is held to one query's room.
  if (auto room = sql::Regex::fits(scratch); !room) {
    scratch.clear();
    return fail(error_at(cat("Invalid regex: ", room.error().message()), current_span()));
  }
  auto re = Regex::compile(scratch);
  // Cleared before the result is looked at, so success and failure both leave scratch empty.
  scratch.clear();
  if (!re) return fail(error_at(cat("Invalid regex: ", re.error()), current_span()));
  end_compound();
  return std::move(*re);
}

// Finds the closing brace by counting, without parsing the script. Strings and comments are
// skipped as units, because a brace inside them must not change the count.
PResult<void> Lexer::lex_js_function(Token start) {
  if (start.kind != TokenKind::open(DelimKind::Brace))
    return fail(error_at("Invalid start of JavaScript compound token", start.span));
  start_compound(start);
  auto eof = [&] {
    auto e = error_at("Invalid JavaScript function, encountered unexpected eof", span_to_end()).pending();
    // Has to follow the building of the error, whose span still starts at the old last_offset.
    last_offset = std::uint32_t(reader.len());
    return fail(std::move(e));
  };
  // Starts at one for the opening brace already consumed as the start token. In `{ a { } }` the
  // count goes 1, 2, 1, 0 and the last brace ends the body.
  std::uint64_t depth = 1;
  while (true) {
    int b = reader.next();
    if (b < 0) return eof();
    switch (b) {
      case '{':
        ++depth;
        break;
      case '}':
        if (--depth == 0) {
          end_compound();
          return {};
        }
        break;
      case '\'':
      case '"':
      case '`':
        while (true) {
          int c = reader.next();
          if (c < 0) return eof();
          // Leaves the inner loop only; b still holds the opening quote, so the other two quote
          // kinds are plain text here.
          if (c == b) break;
          // An escape skips a whole character, so a multi-byte one after
          // the backslash is not mistaken for malformed text.
          if (c == '\\') c = reader.next();
          if (c < 0) return eof();
          if (c >= 0x80) {
            auto ch = reader.complete_char(std::uint8_t(c));
            if (!ch) return fail(utf8_error(ch.error()));
          }
        }
        break;
      case '/':
        if (reader.eat('*')) {
          while (true) {
            int c = reader.next();
            if (c < 0) return eof();
            if (c == '*' && reader.eat('/')) break;
          }
        } else if (reader.eat('/')) {
          while (true) {
            int c = reader.next();
            if (c < 0) return eof();
            if (c == '\n' || c == '\r') break;
            if (c >= 0x80) {
              auto ch = reader.complete_char(std::uint8_t(c));
              if (!ch) return fail(utf8_error(ch.error()));
              // JavaScript also ends a line at U+2028 and U+2029, so a brace after one of them
              // counts again.
              if (*ch == 0x2028 || *ch == 0x2029) break;
            }
          }
        }
        break;
      default:
        if (b >= 0x80) {
          auto ch = reader.complete_char(std::uint8_t(b));
          if (!ch) return fail(utf8_error(ch.error()));
        }
    }
  }
}

}  // namespace engine::syn
