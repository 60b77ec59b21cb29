#pragma once
// The terms of a MATCHES query text: one entry per query token, a known
// term with its length or a missing one, and the set of the ids found.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/roaring/bitmap64.h"
#include "engine/ctx/context.h"
#include "engine/ctx/options.h"
#include "engine/err/error.h"

namespace engine::idx::ft {

class Analyzer;
using TermId = std::uint64_t;

struct QueryTerm {
  TermId id = 0;
  std::uint32_t len = 0;  // the token's length in characters
  friend bool operator==(const QueryTerm&, const QueryTerm&) = default;
};
// In token order; nothing where the token's text is not in the dictionary.
using QueryTermList = std::vector<std::optional<QueryTerm>>;

struct QueryTermSet {
  base::roaring::Bitmap64 terms;
  bool missing_terms = false;

  // Whether a value holding exactly `other`'s terms holds every query term:
  // never with a missing term, always for an empty query set.
  bool is_subset(const base::roaring::Bitmap64& other) const;
};

// Looks a term's text up without creating it.
using TermLookup = std::function<Result<std::optional<TermId>>(std::string_view)>;

// The query text's tokens with the n-gram filters skipped, each looked up.
// A token identical to an earlier one in form, text and every position is
// taken once; the same word elsewhere in the text counts again.
Result<std::pair<QueryTermList, QueryTermSet>> extract_querying_terms(const Analyzer& analyzer,
                                                                      const TermLookup& lookup, std::string text,
                                                                      const ctx::ContextPtr& ctx,
                                                                      const ctx::Options& opt);

}  // namespace engine::idx::ft
