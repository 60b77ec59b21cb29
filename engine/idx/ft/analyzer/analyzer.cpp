/*
 * Turns text and values into filtered tokens as an analyzer definition prescribes. Construction
 * resolves the definition's filters once; each text then passes through the optional custom
 * function, the tokenizers and the filters, in that order. Values are walked recursively down to
 * their scalars, each scalar giving one token list. The token work runs in steps that can be
 * refused for lack of memory, which the custom function is exempt from.
 */
#include "engine/idx/ft/analyzer/analyzer.h"

#include "base/memory_account.h"
#include "engine/eval/compute.h"
#include "engine/idx/mapper.h"
#include "engine/sql/memory.h"
#include "engine/sql/stack.h"
#include "engine/sql/statement/define.h"

namespace engine::idx::ft {

namespace {

// Visitor that turns each filter of a definition into its prepared form. Most cases only copy
// parameters; a mapper is looked up in the cache, and a name the cache does not have fails the
// whole analyzer here, before any text is analyzed.
struct Prepare {
  using K = PreparedFilter::Kind;
  const ctx::MapperCache& mappers;

  Result<PreparedFilter> operator()(const sql::Filter::Ascii&) const { return PreparedFilter{.kind = K::Ascii}; }
  Result<PreparedFilter> operator()(const sql::Filter::Lowercase&) const {
    return PreparedFilter{.kind = K::Lowercase};
  }
  Result<PreparedFilter> operator()(const sql::Filter::Uppercase&) const {
    return PreparedFilter{.kind = K::Uppercase};
  }
  Result<PreparedFilter> operator()(const sql::Filter::EdgeNgram& f) const {
    return PreparedFilter{.kind = K::EdgeNgram, .min = f.min, .max = f.max};
  }
  Result<PreparedFilter> operator()(const sql::Filter::Ngram& f) const {
    return PreparedFilter{.kind = K::Ngram, .min = f.min, .max = f.max};
  }
  Result<PreparedFilter> operator()(const sql::Filter::Snowball& f) const {
    return PreparedFilter{.kind = K::Snowball, .language = f.v};
  }
  Result<PreparedFilter> operator()(const sql::Filter::Mapper& f) const {
    ctx::MapperPtr m = mappers.get(f.v);
    if (!m) return fail(err::Internal("Mapper not found for " + f.v));
    return PreparedFilter{.kind = K::Mapper, .mapper = std::move(m)};
  }
};

}  // namespace

Result<Analyzer> Analyzer::make(const ctx::MapperCache& mappers,
                                std::shared_ptr<const sql::DefineAnalyzerStatement> def) {
  // Stays null when the definition names no filters, and is handed to apply_filters as a null
  // pointer in that case. An empty filter list gives a non-null, empty vector instead.
  PreparedFilters filters;
  if (def->filters) {
    auto list = std::make_shared<std::vector<PreparedFilter>>();
    list->reserve(def->filters->size());
    for (const sql::Filter& f : *def->filters) list->push_back(TRY(std::visit(Prepare{mappers}, f.v)));
    filters = std::move(list);
  }
  return Analyzer(std::move(def), std::move(filters));
}

Result<Tokens> Analyzer::generate_tokens(FilteringStage stage, std::string text, const ctx::ContextPtr& ctx,
                                         const ctx::Options& opt) const {
  if (def_->function) {
    // The text is moved into the call as its only argument, so `text` holds nothing useful until
    // the function's result is assigned to it below. A result that is not a string is an error,
    // not converted.
    sql::Function call;
    std::vector<sql::Value> args;
    args.emplace_back(sql::Strand(std::move(text)));
    call.v = sql::Function::Custom{*def_->function, std::move(args)};
    // The function runs statements, which reach the store: outside the
    // analysis' Refusing scope.
    const base::memory::Unrefusing unrefused;
    sql::Value out = TRY(eval::compute(sql::Value(std::move(call)), ctx, opt, nullptr));
    if (!out.is_strand())
      return fail(err::InvalidFunction(*def_->function, std::string("The function should return a string.")));
    text = std::move(out.as_strand());
  }
  // Tested after the function has run, so an empty result ends here too, with no tokens and
  // neither tokenizers nor filters applied.
  if (text.empty()) return Tokens(std::move(text), {});
  // Static, so that the reference below has a lasting empty list to bind to when the definition
  // has no tokenizers, and no list is copied.
  static const std::vector<sql::Tokenizer> kNone;
  const auto& tokenizers = def_->tokenizers ? *def_->tokenizers : kNone;
  // The tokens and the filters' terms are the analysis' own (a few times
  // its text, far more with n-grams): refused where they are made once the
  // query has no room for them.
  return sql::memory::refusing_step(
      [&] { return apply_filters(tokenize(tokenizers, std::move(text)), filters_.get(), stage); });
}

// Appends to `out` and never clears it, so lists added before a failure remain there. For example,
// the array ["a b", 7, [true]] appends three lists, for "a b", "7" and "true", in that order. An
// empty string still appends a list, one without tokens.
Result<void> Analyzer::analyze_value(const sql::Value& v, FilteringStage stage, std::vector<Tokens>& out,
                                     const ctx::ContextPtr& ctx, const ctx::Options& opt) const {
  switch (v.kind()) {
    case sql::ValueKind::Strand:
      out.push_back(TRY(generate_tokens(stage, v.as_strand(), ctx, opt)));
      return {};
    case sql::ValueKind::Bool:
      out.push_back(TRY(generate_tokens(stage, v.as_bool() ? "true" : "false", ctx, opt)));
      return {};
    case sql::ValueKind::Number:
      out.push_back(TRY(generate_tokens(stage, v.as_raw_string(), ctx, opt)));
      return {};
    case sql::ValueKind::Array:
      // Elements recurse through sql::deep, since values nest as far as the data does; the first
      // failure ends the walk.
      for (const sql::Value& e : v.as_array())
        TRY(sql::deep([&] { return analyze_value(e, stage, out, ctx, opt); }));
      return {};
    case sql::ValueKind::Object:
      // Only the field values are analyzed; the keys add no tokens.
      for (const auto& [k, e] : v.as_object())
        TRY(sql::deep([&] { return analyze_value(e, stage, out, ctx, opt); }));
      return {};
    // Other kinds add no list and are no error, so a mixed array keeps the tokens of its strings,
    // booleans and numbers.
    default: return {};
  }
}

Result<void> Analyzer::analyze_content(std::span<const sql::Value> values, FilteringStage stage,
                                       std::vector<Tokens>& out, const ctx::ContextPtr& ctx,
                                       const ctx::Options& opt) const {
  // A document's indexing: the lists of tokens it builds are refused where
  // they are made (sql::memory::refusing_step) once the query has no room.
  return sql::memory::refusing_step([&]() -> Result<void> {
    for (const sql::Value& v : values) TRY(analyze_value(v, stage, out, ctx, opt));
    return {};
  });
}

// Always uses the Indexing stage, so the result shows the tokens as they are produced for a
// document. The conversion to a value needs a refusing step of its own, because the one inside
// generate_tokens has ended by the time it returns.
Result<sql::Value> Analyzer::analyze(std::string text, const ctx::ContextPtr& ctx, const ctx::Options& opt) const {
  const Tokens tokens = TRY(generate_tokens(FilteringStage::Indexing, std::move(text), ctx, opt));
  return sql::memory::refusing_step([&] { return tokens.into_value(); });
}

}  // namespace engine::idx::ft
