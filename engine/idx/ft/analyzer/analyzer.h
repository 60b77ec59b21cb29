#pragma once
// An analyzer: a stored definition's preprocessing function, tokenizers and
// filters, turning text into the terms of a full-text index. Read-only once
// built, so tasks share it without a lock.
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/ctx/context.h"
#include "engine/ctx/options.h"
#include "engine/idx/ft/analyzer/filter.h"
#include "engine/idx/ft/analyzer/tokens.h"
#include "engine/idx/ft/offsets.h"

namespace engine::sql {
struct DefineAnalyzerStatement;
}

namespace engine::idx::ft {

class Terms;

// A document's terms: its length (every token counts) and each distinct
// term's id with its frequency, in no meaningful order.
struct IndexingTerms {
  std::uint64_t doc_length = 0;
  std::vector<std::pair<TermId, TermFrequency>> terms;
};
// The same, with each term's occurrences, in the same order as `terms`.
struct IndexingTermsWithOffsets {
  std::uint64_t doc_length = 0;
  std::vector<std::pair<TermId, TermFrequency>> terms;
  std::vector<std::pair<TermId, OffsetRecords>> offsets;
};
// The ids of the texts the dictionary knows, and whether some text was
// not known.
struct TermIdSet {
  base::roaring::Bitmap64 ids;
  bool missing = false;
};

class Analyzer {
 public:
  // Prepares the definition's filters; a mapper filter takes the mapper
  // cached under its exact path, and fails with Internal "Mapper not found
  // for <path>" when there is none. Loads no file.
  static Result<Analyzer> make(const ctx::MapperCache& mappers,
                               std::shared_ptr<const sql::DefineAnalyzerStatement> def);

  // The text after the preprocessing function (run even on an empty text),
  // then its tokens after the tokenizers and filters. The function's own
  // errors pass unchanged; a result that is no string fails with
  // InvalidFunction "… The function should return a string.".
  Result<Tokens> generate_tokens(FilteringStage stage, std::string text, const ctx::ContextPtr& ctx,
                                 const ctx::Options& opt) const;
  // Appends one Tokens per string, bool and number in the value, depth
  // first, arrays in order and objects in key order; other kinds yield
  // nothing. Nesting is bounded by memory, else the depth error.
  Result<void> analyze_value(const sql::Value& v, FilteringStage stage, std::vector<Tokens>& out,
                             const ctx::ContextPtr& ctx, const ctx::Options& opt) const;
  // analyze_value of each value in order, up to the first error.
  Result<void> analyze_content(std::span<const sql::Value> values, FilteringStage stage, std::vector<Tokens>& out,
                               const ctx::ContextPtr& ctx, const ctx::Options& opt) const;
  // The terms an index would store for the text, n-grams included, as an
  // array of strings in token order.
  Result<sql::Value> analyze(std::string text, const ctx::ContextPtr& ctx, const ctx::Options& opt) const;

  // The document's terms at the indexing stage, new ones created in the
  // dictionary (opened for writing). Fails at the first error of the
  // analysis, of a token's text or of the dictionary, emitting nothing.
  Result<IndexingTerms> extract_indexing_terms(Terms& terms, kvs::Transaction& tx, std::span<const sql::Value> values,
                                               const ctx::ContextPtr& ctx, const ctx::Options& opt) const;
  // As above, with each occurrence's offset: the index of its analysed
  // string among the document's, and its character positions.
  Result<IndexingTermsWithOffsets> extract_terms_with_offsets(Terms& terms, kvs::Transaction& tx,
                                                              std::span<const sql::Value> values,
                                                              const ctx::ContextPtr& ctx,
                                                              const ctx::Options& opt) const;
  // The ids of the value's terms at the indexing stage, looked up in the
  // dictionary (opened for reading) without creating any.
  Result<TermIdSet> extract_term_set(const Terms& terms, kvs::Transaction& tx, const sql::Value& value,
                                     const ctx::ContextPtr& ctx, const ctx::Options& opt) const;

  const sql::DefineAnalyzerStatement& definition() const { return *def_; }

 private:
  Analyzer(std::shared_ptr<const sql::DefineAnalyzerStatement> def, PreparedFilters filters)
      : def_(std::move(def)), filters_(std::move(filters)) {}

  std::shared_ptr<const sql::DefineAnalyzerStatement> def_;
  PreparedFilters filters_;  // null without a FILTERS clause
};

}  // namespace engine::idx::ft
