/*
 * Breaks a query text into tokens, looks each one up, and collects the results as an ordered list
 * and a set of ids. The set's is_subset then tests whether a value's terms cover the query.
 */
#include "engine/idx/ft/query_terms.h"

#include <set>
#include <tuple>

#include "engine/idx/ft/analyzer/analyzer.h"

namespace engine::idx::ft {

bool QueryTermSet::is_subset(const base::roaring::Bitmap64& other) const {
  if (missing_terms) return false;
  // A larger set can't fit in a smaller one, so this skips the lookups per id.
  if (terms.cardinality() > other.cardinality()) return false;
  for (TermId id : terms.values())
    if (!other.contains(id)) return false;
  return true;
}

Result<std::pair<QueryTermList, QueryTermSet>> extract_querying_terms(const Analyzer& analyzer,
                                                                      const TermLookup& lookup, std::string text,
                                                                      const ctx::ContextPtr& ctx,
                                                                      const ctx::Options& opt) {
  const Tokens tokens = TRY(analyzer.generate_tokens(FilteringStage::Querying, std::move(text), ctx, opt));
  using Seen = std::tuple<TextToken::Form, std::string_view, std::uint32_t, std::uint32_t, std::uint32_t,
                          std::uint32_t, std::uint32_t, std::uint32_t>;
  // The set holds views of the token texts, so tokens has to outlive it.
  std::set<Seen> seen;
  QueryTermList list;
  QueryTermSet set;
  for (const TextToken& t : tokens.list()) {
    if (!seen.emplace(t.form, t.text, t.byte_start, t.byte_end, t.start, t.gen_start, t.end, t.len).second)
      continue;
    const std::string_view s = TRY(tokens.get_token_string(t));
    if (const std::optional<TermId> id = TRY(lookup(s))) {
      list.push_back(QueryTerm{.id = *id, .len = t.len});
      // Repeats collapse here but not in the list: "foo foo" gives two list entries and one id.
      set.terms.add(*id);
    } else {
      list.emplace_back(std::nullopt);
      set.missing_terms = true;
    }
  }
  return std::pair(std::move(list), std::move(set));
}

}  // namespace engine::idx::ft
