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

namespace engine::sql {
struct DefineAnalyzerStatement;
}

namespace engine::idx::ft {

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

  const sql::DefineAnalyzerStatement& definition() const { return *def_; }

 private:
  Analyzer(std::shared_ptr<const sql::DefineAnalyzerStatement> def, PreparedFilters filters)
      : def_(std::move(def)), filters_(std::move(filters)) {}

  std::shared_ptr<const sql::DefineAnalyzerStatement> def_;
  PreparedFilters filters_;  // null without a FILTERS clause
};

}  // namespace engine::idx::ft
