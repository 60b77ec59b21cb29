#pragma once
// Tokenizing: one analysed text split into tokens, each a range of it (Ref)
// or, once a filter changed it, a text of its own (Owned). Positions are
// 32-bit: bytes into the UTF-8 text, characters counted in scalar values,
// ends exclusive.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/err/error.h"

namespace engine::sql {
class Value;
enum class Tokenizer : std::uint8_t;
}  // namespace engine::sql

namespace engine::idx::ft {

struct TextToken {
  enum class Form : std::uint8_t { Ref, Owned };
  Form form = Form::Ref;
  std::string text;  // Owned only
  std::uint32_t byte_start = 0, byte_end = 0;
  // gen_start: where the token's own text begins in the range (n-grams).
  std::uint32_t start = 0, gen_start = 0, end = 0;
  // In characters: end - start for a Ref, its own text's count for an Owned.
  std::uint32_t len = 0;
};

class Tokens {
 public:
  Tokens() = default;
  Tokens(std::string text, std::vector<TextToken> list) : text_(std::move(text)), list_(std::move(list)) {}

  const std::string& text() const { return text_; }
  const std::vector<TextToken>& list() const { return list_; }
  std::vector<TextToken>& list() { return list_; }

  // The token's text: its own, or its byte range of the analysed text;
  // AnalyzerError "Unable to extract the token. …" for a range outside it.
  Result<std::string_view> get_token_string(const TextToken& t) const;
  // Every token's text as a string, in order; the first failure instead.
  Result<sql::Value> into_value() const;

 private:
  std::string text_;
  std::vector<TextToken> list_;
};

// Splits `text` where a tokenizer of the list says so and around every
// character that may not belong to a token. Never fails; bytes that are not
// UTF-8 count as one character each sequence, belonging to no token.
Tokens tokenize(std::span<const sql::Tokenizer> tokenizers, std::string text);

}  // namespace engine::idx::ft
