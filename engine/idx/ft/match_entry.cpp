#include "engine/idx/ft/match_entry.h"

#include <shared_mutex>

#include "engine/idx/ft/analyzer/analyzer.h"
#include "engine/idx/ft/highlighter.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/rev/stored.h"
#include "engine/sql/value.h"

namespace engine::idx::ft {

Result<std::pair<QueryTermList, QueryTermSet>> FtIndex::extract_terms(const ctx::ContextPtr& ctx,
                                                                      const ctx::Options& opt,
                                                                      std::string query) const {
  auto tx = TRY(ctx->tx());
  std::shared_lock lock(terms_->lock);
  const TermLookup lookup = [&](std::string_view s) { return terms_->value.get_term_id(*tx, s); };
  return extract_querying_terms(*analyzer_, lookup, std::move(query), ctx, opt);
}

Result<TermDocSetsPtr> FtIndex::get_terms_docs(kvs::Transaction& tx, const QueryTermList& terms) const {
  auto sets = std::make_shared<TermDocSets>();
  sets->reserve(terms.size());
  for (const auto& t : terms) {
    if (!t) {
      sets->emplace_back(std::nullopt);
      continue;
    }
    auto docs = TRY(term_docs_.get_docs(tx, t->id));
    sets->push_back(TermDocSet{.id = t->id, .docs = docs ? std::move(*docs) : base::roaring::Bitmap64()});
  }
  return TermDocSetsPtr(std::move(sets));
}

std::shared_ptr<const Scorer> FtIndex::new_scorer(TermDocSetsPtr sets) const {
  if (!bm25_) return nullptr;
  return std::make_shared<const Scorer>(*this, *bm25_, std::move(sets));
}

std::optional<DocHits> FtIndex::new_hits_iterator(const TermDocSets& sets) const {
  auto hits = intersect_term_docs(sets);
  if (!hits) return std::nullopt;
  return DocHits(doc_ids_, std::move(*hits));
}

Result<MatchEntry> FtIndex::match_entry(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                        std::string query) const {
  auto [terms, set] = TRY(extract_terms(ctx, opt, std::move(query)));
  auto tx = TRY(ctx->tx());
  TermDocSetsPtr docs = TRY(get_terms_docs(*tx, terms));
  auto scorer = new_scorer(docs);
  return MatchEntry{
      .terms = std::move(terms), .term_set = std::move(set), .term_docs = std::move(docs), .scorer = std::move(scorer)};
}

Result<std::optional<DocId>> FtIndex::get_doc_id(kvs::Transaction& tx, const sql::Thing& rid) const {
  const Bytes key = TRY(rev::to_stored_value(rid));
  std::shared_lock lock(doc_ids_->lock);
  return doc_ids_->value.lookup(tx, key);
}

Result<std::shared_ptr<const KeyedDocs>> FtIndex::keyed_docs(kvs::Transaction& tx) const {
  std::shared_lock lock(doc_ids_->lock);
  return doc_ids_->value.derived<KeyedDocs>(
      "keyed docs",
      [&]() -> Result<KeyedDocs> {
        KeyedDocs out;
        TRY(doc_ids_->value.for_each_key(tx, [&](std::string_view key, DocId id) {
          out.docs.push_back(KeyedDocs::Doc{out.bytes.size(), key.size(), id});
          out.bytes.append(key);
          return true;
        }));
        out.docs.shrink_to_fit();
        out.bytes.shrink_to_fit();
        return out;
      },
      [](const KeyedDocs& k) { return sizeof(KeyedDocs) + k.bytes.capacity() + k.docs.capacity() * sizeof(KeyedDocs::Doc); });
}

Result<bool> FtIndex::matches_record(kvs::Transaction& tx, const sql::Thing& rid, const MatchEntry& entry) const {
  // An empty query matches nothing, and needs no lookup to say so.
  if (entry.term_docs->empty()) return false;
  const std::optional<DocId> doc = TRY(get_doc_id(tx, rid));
  return doc && holds_every_term(*entry.term_docs, *doc);
}

Result<bool> FtIndex::matches_value(const ctx::ContextPtr& ctx, const ctx::Options& opt, const sql::Value& value,
                                    const MatchEntry& entry) const {
  auto tx = TRY(ctx->tx());
  std::shared_lock lock(terms_->lock);
  const TermIdSet set = TRY(analyzer_->extract_term_set(terms_->value, *tx, value, ctx, opt));
  return entry.term_set.is_subset(set.ids);
}

Result<sql::Value> FtIndex::score(kvs::Transaction& tx, const sql::Thing& rid, std::optional<DocId> doc,
                                  const MatchEntry& entry) const {
  if (!entry.scorer) return sql::Value();
  if (!doc) doc = TRY(get_doc_id(tx, rid));
  if (!doc) return sql::Value();
  const float s = TRY(entry.scorer->score(tx, *doc));
  return sql::Value(static_cast<double>(s));
}

namespace {

// Feeds each known term's stored occurrences in the document to `add`.
template <class Add>
Result<void> each_term_offsets(const Offsets& offsets, kvs::Transaction& tx, DocId doc, const QueryTermList& terms,
                               Add add) {
  for (const auto& t : terms) {
    if (!t) continue;
    const auto records = TRY(offsets.get_offsets(tx, doc, t->id));
    if (records && !records->records.empty()) add(t->len, records->records);
  }
  return {};
}

}  // namespace

Result<sql::Value> FtIndex::highlight(kvs::Transaction& tx, const sql::Thing& rid, const QueryTermList& terms,
                                      const sql::Value& prefix, const sql::Value& suffix, bool partial,
                                      const sql::Idiom& path, const sql::Value& record) const {
  const std::optional<DocId> doc = TRY(get_doc_id(tx, rid));
  if (!doc) return sql::Value();
  Highlighter h = TRY(Highlighter::make(prefix, suffix, partial, path, record));
  TRY(each_term_offsets(offsets_, tx, *doc, terms,
                        [&](std::uint32_t len, std::span<const Offset> r) { h.highlight(len, r); }));
  return h.into_value();
}

Result<sql::Value> FtIndex::extract_offsets(kvs::Transaction& tx, const sql::Thing& rid, const QueryTermList& terms,
                                            bool partial) const {
  const std::optional<DocId> doc = TRY(get_doc_id(tx, rid));
  if (!doc) return sql::Value();
  Offseter o(partial);
  TRY(each_term_offsets(offsets_, tx, *doc, terms,
                        [&](std::uint32_t len, std::span<const Offset> r) { o.add(len, r); }));
  return o.into_value();
}

}  // namespace engine::idx::ft
