#pragma once
// Filters: each rewrites the token list of one analysed text, in the order
// of the analyzer's definition, seeing what the one before it left.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/ctx/mapper_cache.h"
#include "engine/err/error.h"
#include "engine/idx/ft/analyzer/tokens.h"

namespace engine::sql {
enum class Language : std::uint8_t;
}

namespace engine::idx::ft {

// Under Querying the n-gram filter is skipped, and the edge n-gram filter
// keeps a token's first `max` characters, the longest prefix an index holds.
enum class FilteringStage : std::uint8_t { Indexing, Querying };

// A definition's filter with its payload resolved.
struct PreparedFilter {
  enum class Kind : std::uint8_t { Ascii, EdgeNgram, Lowercase, Ngram, Snowball, Uppercase, Mapper };
  Kind kind = Kind::Ascii;
  std::uint16_t min = 0, max = 0;  // the n-gram bounds as stored
  sql::Language language{};
  ctx::MapperPtr mapper;
};
using PreparedFilters = std::shared_ptr<const std::vector<PreparedFilter>>;

// The tokens after every filter of the list (none: unchanged). Fails with
// the token-range error, or with AnalyzerError when the n-grams of the text
// would outgrow the memory one analysis may take.
Result<Tokens> apply_filters(Tokens tokens, const std::vector<PreparedFilter>* filters, FilteringStage stage);

}  // namespace engine::idx::ft
