// Tokenizes arbitrary bytes with a tokenizer set the first byte picks, then
// runs every filter over the tokens, alone and all in a row, at both
// stages; every token must stay inside the text it came from.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/idx/ft/analyzer/filter.h"
#include "engine/idx/mapper.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/value.h"

using namespace engine::idx::ft;
using engine::sql::Language;
using engine::sql::Tokenizer;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void check_tokens(const Tokens& t) {
  for (const TextToken& tok : t.list()) {
    check(tok.start <= tok.end && tok.start <= tok.gen_start);
    check(tok.byte_start <= tok.byte_end && tok.byte_end <= t.text().size());
    if (tok.form == TextToken::Form::Ref) {
      check(tok.len == tok.end - tok.start);
      check(t.get_token_string(tok).has_value());
    }
  }
  (void)t.into_value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t pick = data[0], a = data[1], b = data[2];
  const std::string text(reinterpret_cast<const char*>(data) + 3, size - 3);

  std::vector<Tokenizer> tokenizers;
  for (int i = 0; i < 4; ++i)
    if (pick & (1 << i)) tokenizers.push_back(static_cast<Tokenizer>(i));
  const Tokens tokens = tokenize(tokenizers, text);
  check(tokens.text() == text);
  for (const TextToken& t : tokens.list()) check(t.form == TextToken::Form::Ref && t.start < t.end);
  check_tokens(tokens);

  static const auto mapper = [] {
    auto m = std::make_shared<engine::ctx::Mapper>();
    m->terms.emplace("a", "");
    m->terms.emplace("ab", "\xce\xa3");
    m->terms.emplace("\xc3\x9f", "ss");
    return m;
  }();
  using K = PreparedFilter::Kind;
  const std::uint16_t lo = a % 6, hi = b % 8;
  const std::vector<PreparedFilter> each = {
      {.kind = K::Ascii},
      {.kind = K::EdgeNgram, .min = lo, .max = hi},
      {.kind = K::Lowercase},
      {.kind = K::Ngram, .min = lo, .max = hi},
      {.kind = K::Snowball, .language = static_cast<Language>(a % 17)},
      {.kind = K::Uppercase},
      {.kind = K::Mapper, .mapper = mapper},
  };
  for (FilteringStage stage : {FilteringStage::Indexing, FilteringStage::Querying}) {
    for (const PreparedFilter& f : each) {
      const std::vector<PreparedFilter> one{f};
      auto r = apply_filters(tokens, &one, stage);
      check(r.has_value());
      check_tokens(*r);
    }
    // All in a row, rotated by the pick so that each comes first sometimes.
    std::vector<PreparedFilter> row;
    for (std::size_t i = 0; i < each.size(); ++i) row.push_back(each[(i + (pick >> 4)) % each.size()]);
    auto r = apply_filters(tokens, &row, stage);
    check(r.has_value());
    check_tokens(*r);
  }
  return 0;
}
