#pragma once
// Tokens: a source span and a kind. The kind is a one-byte tag and, for the
// tags that need one, a one-byte payload; all names and texts come from
// token_table.def.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/debug_text.h"
#include "engine/syn/error.h"

namespace engine::syn {

#define TAG(v, ...) v,
enum class TokenTag : std::uint8_t {
#include "engine/syn/token_table.def"
};
#define KEYWORD(v, ...) v,
enum class Keyword : std::uint8_t {
#include "engine/syn/token_table.def"
};
#define ALGORITHM(v, ...) v,
enum class Algorithm : std::uint8_t {
#include "engine/syn/token_table.def"
};
#define LANGUAGE(v, ...) v,
enum class Language : std::uint8_t {
#include "engine/syn/token_table.def"
};
#define DISTANCE(v, ...) v,
enum class DistanceKind : std::uint8_t {
#include "engine/syn/token_table.def"
};
#define VECTOR_TYPE(v, ...) v,
enum class VectorType : std::uint8_t {
#include "engine/syn/token_table.def"
};
#define OPERATOR(v, ...) v,
enum class OperatorKind : std::uint8_t {
#include "engine/syn/token_table.def"
};
#define DELIM(v, ...) v,
enum class DelimKind : std::uint8_t {
#include "engine/syn/token_table.def"
};
#define QUOTE(v, ...) v,
enum class QuoteKind : std::uint8_t {
#include "engine/syn/token_table.def"
};
#define GLUED(v, ...) v,
enum class GluedKind : std::uint8_t {
#include "engine/syn/token_table.def"
};

struct TokenKind {
  TokenTag tag = TokenTag::Eof;
  std::uint8_t payload = 0;  // 0 for tags without one

  constexpr TokenKind() = default;
  constexpr TokenKind(TokenTag t) : tag(t) {}
  constexpr TokenKind(Keyword k) : tag(TokenTag::Keyword), payload(std::uint8_t(k)) {}
  constexpr TokenKind(Algorithm a) : tag(TokenTag::Algorithm), payload(std::uint8_t(a)) {}
  constexpr TokenKind(Language l) : tag(TokenTag::Language), payload(std::uint8_t(l)) {}
  constexpr TokenKind(DistanceKind d) : tag(TokenTag::Distance), payload(std::uint8_t(d)) {}
  constexpr TokenKind(VectorType v) : tag(TokenTag::VectorType), payload(std::uint8_t(v)) {}
  constexpr TokenKind(OperatorKind o) : tag(TokenTag::Operator), payload(std::uint8_t(o)) {}
  constexpr TokenKind(QuoteKind q) : tag(TokenTag::Qoute), payload(std::uint8_t(q)) {}
  constexpr TokenKind(GluedKind g) : tag(TokenTag::Glued), payload(std::uint8_t(g)) {}
  static constexpr TokenKind open(DelimKind d) { return {TokenTag::OpenDelim, d}; }
  static constexpr TokenKind close(DelimKind d) { return {TokenTag::CloseDelim, d}; }

  friend constexpr bool operator==(TokenKind, TokenKind) = default;

  // Keyword-like kinds may be used as identifiers.
  constexpr bool is_keyword_like() const {
    return tag == TokenTag::Keyword || tag == TokenTag::Algorithm || tag == TokenTag::Language ||
           tag == TokenTag::Distance || tag == TokenTag::VectorType;
  }

  // The text naming this kind inside messages.
  std::string_view display() const;
  // Keyword(Select), OpenDelim(Paren), Eof.
  void debug(base::DebugOut& o) const;

 private:
  constexpr TokenKind(TokenTag t, DelimKind d) : tag(t), payload(std::uint8_t(d)) {}
};

inline constexpr TokenKind kOpenParen = TokenKind::open(DelimKind::Paren);
inline constexpr TokenKind kCloseParen = TokenKind::close(DelimKind::Paren);
inline constexpr TokenKind kOpenBracket = TokenKind::open(DelimKind::Bracket);
inline constexpr TokenKind kCloseBracket = TokenKind::close(DelimKind::Bracket);
inline constexpr TokenKind kOpenBrace = TokenKind::open(DelimKind::Brace);
inline constexpr TokenKind kCloseBrace = TokenKind::close(DelimKind::Brace);

// Sixteen bytes, not twelve: GCC took a twelve-byte token returned in
// registers apart on the stack and read it back in wider loads than it
// wrote, stalling every token hand-over on a failed store forward.
struct alignas(8) Token {
  Span span;
  TokenKind kind;
  void debug(base::DebugOut& o) const;
};

std::string_view keyword_text(Keyword k);
std::string_view operator_text(OperatorKind o);
// The kind a word lexes as, ignoring ASCII case; nullopt for an identifier.
// Never allocates.
std::optional<TokenKind> keyword_lookup(std::string_view word);
// The same lookup for the lexer: Identifier when the word is no keyword. A
// bare kind comes back in a register; the optional's three bytes went
// through the stack and stalled the load that read them back.
TokenKind keyword_or_identifier(std::string_view word);
// Number of words in the lookup table.
std::size_t keyword_table_size();

inline constexpr std::size_t KEYWORD_COUNT = 0
#define KEYWORD(...) +1
#include "engine/syn/token_table.def"
    ;

}  // namespace engine::syn
