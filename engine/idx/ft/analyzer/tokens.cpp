/*
 * Splits a text into tokens in one pass over its characters and hands the tokens back out as
 * strings. tokenize shows each character to every splitter, each keeping one state byte between
 * characters, and closes the running token where one of them splits or the character may not
 * belong to a token. The tokens record only offsets, which get_token_string later resolves against
 * the text that Tokens owns.
 */
#include "engine/idx/ft/analyzer/tokens.h"

#include "base/utf8.h"
#include "engine/idx/ft/analyzer/chars.h"
#include "engine/sql/statement/define.h"

namespace engine::idx::ft {

namespace {

// One splitter's verdict on a character: whether it splits there. `state`
// is the splitter's own byte, 0 before the first character.
bool splits(sql::Tokenizer t, std::uint8_t& state, char32_t c) {
  // Splits when the class differs from the last one seen. Classes are nonzero, so state 0 marks
  // the first character, which never splits here.
  auto changes = [&](std::uint8_t v) {
    if (v == state) return false;
    const bool split = state != 0;
    state = v;
    return split;
  };
  switch (t) {
    case sql::Tokenizer::Blank: return changes(is_white_space(c) ? 1 : 9);
    case sql::Tokenizer::Camel:
      if (is_lowercase(c)) {
        state = 1;
        return false;
      }
      // Only the first capital of a run splits: "parseXMLDocument" gives "parse" and
      // "XMLDocument". A digit sets state 9, so the B in "version2Beta" still splits.
      if (is_uppercase(c)) {
        const bool split = state != 2;
        state = 2;
        return split;
      }
      state = 9;
      return false;
    case sql::Tokenizer::Class:
      return changes(is_alphabetic(c)         ? 1
                     : is_numeric(c)          ? 2
                     : is_white_space(c)      ? 3
                     : is_ascii_punctuation(c) ? 4
                                               : 9);
    case sql::Tokenizer::Punct: return is_ascii_punctuation(c);
  }
  return false;
}

}  // namespace

Result<std::string_view> Tokens::get_token_string(const TextToken& t) const {
  if (t.form == TextToken::Form::Owned) return std::string_view(t.text);
  // A start equal to the text size fails too, so an empty range at the very end, such as (3,3) in
  // "abc", is an error.
  if (t.byte_end > text_.size() || t.byte_start >= text_.size() || t.byte_start > t.byte_end)
    return fail(err::AnalyzerError("Unable to extract the token. The offset position (" +
                                   std::to_string(t.byte_start) + "," + std::to_string(t.byte_end) +
                                   ") is out of range (" + std::to_string(text_.size()) + ")."));
  return std::string_view(text_).substr(t.byte_start, t.byte_end - t.byte_start);
}

Result<sql::Value> Tokens::into_value() const {
  sql::Array out;
  out.reserve(list_.size());
  for (const TextToken& t : list_) out.push_back(sql::Value(sql::Strand(std::string(TRY(get_token_string(t))))));
  return sql::Value(std::move(out));
}

Tokens tokenize(std::span<const sql::Tokenizer> tokenizers, std::string text) {
  std::vector<std::uint8_t> states(tokenizers.size(), 0);
  std::vector<TextToken> list;
  std::uint32_t cur_char = 0, cur_byte = 0, start_char = 0, start_byte = 0;
  auto push = [&] {
    list.push_back(TextToken{.byte_start = start_byte,
                             .byte_end = cur_byte,
                             .start = start_char,
                             .gen_start = start_char,
                             .end = cur_char,
                             .len = cur_char - start_char});
  };
  const std::string_view s(text);
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t from = pos;
    const auto decoded = base::decode_utf8(s, pos);
    const char32_t c = decoded ? *decoded : U'\uFFFD';
    const auto l = static_cast<std::uint32_t>(pos - from);
    const bool valid = is_token_char(c);
    bool split = false;
    // Uses |= so that no splitter is skipped once one has split; each must see every character,
    // even those no token may hold, to keep its state current.
    for (std::size_t i = 0; i < tokenizers.size(); ++i) split |= splits(tokenizers[i], states[i], c);
    if (split || !valid) {
      // Nothing is pushed for an empty range, as when the first character splits or separators
      // follow one another.
      if (start_char < cur_char) push();
      if (valid) {
        start_char = cur_char;
        start_byte = cur_byte;
      } else {
        // The next token can begin only after this character, so both starts step over it, by one
        // character and by its l bytes.
        start_char = cur_char + 1;
        start_byte = cur_byte + l;
      }
    }
    cur_char += 1;
    cur_byte += l;
  }
  if (start_char != cur_char) push();
  // Moving the text is fine because the list holds offsets, not views.
  return Tokens(std::move(text), std::move(list));
}

}  // namespace engine::idx::ft
