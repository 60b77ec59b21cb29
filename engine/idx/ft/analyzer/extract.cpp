// A document's terms as the index stores them, and a value's known terms.
#include <string_view>
#include <unordered_map>

#include "engine/idx/ft/analyzer/analyzer.h"
#include "engine/idx/ft/terms.h"
#include "engine/sql/value.h"

namespace engine::idx::ft {

namespace {

// Distinct token texts in order of first occurrence, borrowed from the
// token lists, which outlive the grouping.
template <class Slot>
struct TextGroups {
  // Text to its index in `groups`; an index stays valid when the vector grows, which a pointer
  // would not.
  std::unordered_map<std::string_view, std::size_t> where;
  std::vector<std::pair<std::string_view, Slot>> groups;

  // The reference lasts until the next call, which may reallocate `groups`. For tokens a, b, a the
  // calls give slots 0, 1, 0; a new slot is value-initialised, so a count starts at 0.
  Slot& slot(std::string_view text) {
    auto [it, added] = where.try_emplace(text, groups.size());
    if (added) groups.emplace_back(text, Slot{});
    return groups[it->second].second;
  }
};

}  // namespace

Result<IndexingTerms> Analyzer::extract_indexing_terms(Terms& terms, kvs::Transaction& tx,
                                                       std::span<const sql::Value> values,
                                                       const ctx::ContextPtr& ctx, const ctx::Options& opt) const {
  std::vector<Tokens> lists;
  // The whole document is analysed first, and the lists don't change afterwards: the groups hold
  // views into them.
  TRY(analyze_content(values, FilteringStage::Indexing, lists, ctx, opt));
  IndexingTerms out;
  TextGroups<TermFrequency> counts;
  for (const Tokens& list : lists) {
    for (const TextToken& t : list.list()) {
      ++out.doc_length;
      ++counts.slot(TRY(list.get_token_string(t)));
    }
  }
  out.terms.reserve(counts.groups.size());
  // Dictionary work starts only once every token's text has been read, so a bad token fails before
  // any id is created; each distinct text is resolved once, however frequent.
  for (const auto& [text, count] : counts.groups) out.terms.emplace_back(TRY(terms.resolve_term_id(tx, text)), count);
  return out;
}

Result<IndexingTermsWithOffsets> Analyzer::extract_terms_with_offsets(Terms& terms, kvs::Transaction& tx,
                                                                      std::span<const sql::Value> values,
                                                                      const ctx::ContextPtr& ctx,
                                                                      const ctx::Options& opt) const {
  std::vector<Tokens> lists;
  lists.reserve(values.size());
  TRY(analyze_content(values, FilteringStage::Indexing, lists, ctx, opt));
  IndexingTermsWithOffsets out;
  TextGroups<OffsetRecords> found;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    const Tokens& list = lists[i];
    for (const TextToken& t : list.list()) {
      ++out.doc_length;
      // `i` counts analysed strings, not values: with the values ['x', 'y'] and 'z', z has index
      // 2, and an empty string still takes an index.
      found.slot(TRY(list.get_token_string(t)))
          .records.push_back(Offset{static_cast<std::uint32_t>(i), t.start, t.gen_start, t.end});
    }
  }
  out.terms.reserve(found.groups.size());
  out.offsets.reserve(found.groups.size());
  for (auto& [text, records] : found.groups) {
    const TermId id = TRY(terms.resolve_term_id(tx, text));
    // The frequency is read before the next line moves the records away; both vectors grow
    // together, so entry k of each is the same term.
    out.terms.emplace_back(id, records.records.size());
    out.offsets.emplace_back(id, std::move(records));
  }
  return out;
}

Result<TermIdSet> Analyzer::extract_term_set(const Terms& terms, kvs::Transaction& tx, const sql::Value& value,
                                             const ctx::ContextPtr& ctx, const ctx::Options& opt) const {
  std::vector<Tokens> lists;
  TRY(analyze_value(value, FilteringStage::Indexing, lists, ctx, opt));
  TermIdSet out;
  for (const Tokens& list : lists) {
    for (const TextToken& t : list.list()) {
      // One unknown text sets `missing` for good, yet the loop goes on, so `ids` still gathers the
      // known terms.
      if (auto id = TRY(terms.get_term_id(tx, TRY(list.get_token_string(t))))) out.ids.add(*id);
      else out.missing = true;
    }
  }
  return out;
}

}  // namespace engine::idx::ft
