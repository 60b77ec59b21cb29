/*
 * Opens a full-text index inside a transaction and keeps its trees, term document sets, offsets,
 * term lists and totals in step as records are indexed or removed. A record key is first turned
 * into a document id, and that id then keys its length, postings, offsets and term list. The
 * stored term list is what lets a later change find the entries it has to take back. Totals are
 * written with each change, while the trees and term document sets are written back by finish, so
 * a writing handle must be finished before its transaction's store is complete.
 */
#include "engine/idx/ft/fulltext.h"

#include <mutex>

#include "engine/cnf/settings.h"
#include "engine/idx/ft/analyzer/analyzer.h"
#include "engine/idx/mapper.h"
#include "engine/idx/trees/store/tree_state.h"
#include "engine/key/index.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/rev/stored.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/value.h"

namespace engine::idx::ft {

namespace {

sql::Value count_value(std::uint64_t n) {
  // Counts are unsigned but the value holds a signed integer, so anything above INT64_MAX is
  // clamped to it instead of turning negative.
  return sql::Value(sql::Number(static_cast<std::int64_t>(std::min<std::uint64_t>(n, INT64_MAX))));
}

// The totals never go below zero, whatever a damaged store holds.
template <class T>
T minus_floor(T total, T by) {
  // The comparison comes before the subtraction because an unsigned difference would wrap: 7 minus
  // 5 gives 2, while 5 minus 7 gives 0.
  return by > total ? T{0} : total - by;
}

Result<std::optional<base::roaring::Bitmap64>> read_term_list(kvs::Transaction& tx, const key::IndexNames& ikb,
                                                              DocId doc) {
  auto val = TRY(tx.get(key::index::bk(ikb, doc)));
  // No stored list is told apart from a stored empty one: index_document clears old entries only
  // when a list was found.
  if (!val) return std::optional<base::roaring::Bitmap64>();
  return std::optional<base::roaring::Bitmap64>(TRY(trees::id_set_try_from(*val)));
}

}  // namespace

sql::Value bstatistics_value(const BStatistics& s) {
  sql::Object o;
  o.emplace("keys_count", count_value(s.keys_count));
  o.emplace("max_depth", count_value(s.max_depth));
  o.emplace("nodes_count", count_value(s.nodes_count));
  o.emplace("total_size", count_value(s.total_size));
  return sql::Value(std::move(o));
}

sql::Value FtStatistics::to_value() const {
  sql::Object o;
  o.emplace("doc_ids", bstatistics_value(doc_ids));
  o.emplace("terms", bstatistics_value(terms));
  o.emplace("doc_lengths", bstatistics_value(doc_lengths));
  o.emplace("postings", bstatistics_value(postings));
  return sql::Value(std::move(o));
}

Result<FtIndex> FtIndex::make(const ctx::ContextPtr& ctx, const ctx::Options& opt, std::string_view az,
                              std::shared_ptr<const key::IndexNames> ikb, const sql::SearchParams& p,
                              AccessMode mode) {
  auto tx = TRY(ctx->tx());
  // Must succeed before the next line dereferences opt.ns and opt.db.
  TRY(opt.selection());
  auto def = TRY(tx->get_db_analyzer(*opt.ns, *opt.db, az));
  std::shared_ptr<ctx::IndexStores> stores = ctx->index_stores();
  if (!stores) return fail(err::unreachable("No index stores"));
  // Mapper files have to be in the index stores before Analyzer::make below is handed them; one
  // already loaded is not read again.
  if (def->filters) {
    for (const sql::Filter& f : *def->filters) {
      const auto* m = std::get_if<sql::Filter::Mapper>(&f.v);
      if (m != nullptr && !stores->mappers.get(m->v))
        TRY(load_mapper(stores->mappers, m->v, stores->mappers.directory()));
    }
  }
  Bytes state_key = TRY(key::index::bs(ikb->ns, ikb->db, ikb->tb, ikb->ix));
  // An index with nothing stored under the key yet starts from default totals.
  rev::FullTextState state;
  if (auto val = TRY(tx->get(state_key))) state = TRY(rev::from_stored_value<rev::FullTextState>(*val));
  auto doc_ids = TRY(DocIds::make(stores, *tx, mode, ikb, p.doc_ids_order, p.doc_ids_cache));
  auto doc_lengths = TRY(DocLengths::make(stores, *tx, ikb, p.doc_lengths_order, mode, p.doc_lengths_cache));
  auto postings = TRY(Postings::make(stores, *tx, ikb, p.postings_order, mode, p.postings_cache));
  auto terms = TRY(Terms::make(stores, *tx, ikb, p.terms_order, mode, p.terms_cache));
  auto analyzer = std::make_shared<const Analyzer>(TRY(Analyzer::make(stores->mappers, def)));
  std::optional<Bm25Params> bm25;
  // With any other scoring the optional stays empty, which is how the handle knows it has no BM25
  // score to give.
  if (const auto* bm = std::get_if<sql::Scoring::Bm>(&p.sc.v)) bm25 = Bm25Params{bm->k1, bm->b};
  FtIndex index(std::move(ikb), std::move(analyzer), state, std::move(state_key), bm25, p.hl,
                std::make_shared<Locked<DocIds>>(std::move(doc_ids)),
                std::make_shared<Locked<DocLengths>>(std::move(doc_lengths)),
                std::make_shared<Locked<Postings>>(std::move(postings)),
                std::make_shared<Locked<Terms>>(std::move(terms)), mode);
  // A read handle keeps no workers, so finish would pass its structures a null pointer.
  if (mode == AccessMode::Write) index.workers_ = ctx->workers();
  return index;
}

Result<void> FtIndex::write_state(kvs::Transaction& tx) const {
  return tx.set(state_key_, TRY(rev::to_stored_value(state_.get())));
}

Result<void> FtIndex::index_document(const ctx::ContextPtr& ctx, const ctx::Options& opt, const sql::Thing& rid,
                                     std::span<const sql::Value> values) {
  auto tx = TRY(ctx->tx());
  const Bytes doc_key = TRY(rev::to_stored_value(rid));
  Resolved resolved;
  {
    // This lock is confined to its own block, so it is released before the terms lock is taken;
    // the doc-id lock is never held together with another.
    std::unique_lock lock(doc_ids_->lock);
    resolved = TRY(doc_ids_->value.resolve(*tx, doc_key));
  }
  const DocId doc = resolved.id;
  // Changes to the totals are gathered in a copy, and state_ takes it only near the end, so a step
  // that fails before then leaves the handle's totals as they were.
  rev::FullTextState next = state_.get();
  std::uint64_t doc_length = 0;
  std::vector<std::pair<TermId, TermFrequency>> terms;
  std::vector<std::pair<TermId, OffsetRecords>> offsets;
  std::optional<base::roaring::Bitmap64> previous;
  base::roaring::Bitmap64 term_list;
  {
    // Held until the postings are done, because extraction works on the term dictionary and the
    // clean-up of dropped terms below may remove ids from it.
    std::unique_lock terms_lock(terms_->lock);
    if (highlighting_) {
      auto got = TRY(analyzer_->extract_terms_with_offsets(terms_->value, *tx, values, ctx, opt));
      doc_length = got.doc_length;
      terms = std::move(got.terms);
      offsets = std::move(got.offsets);
    } else {
      auto got = TRY(analyzer_->extract_indexing_terms(terms_->value, *tx, values, ctx, opt));
      doc_length = got.doc_length;
      terms = std::move(got.terms);
    }
    {
      std::unique_lock lock(doc_lengths_->lock);
      // A record indexed before first gives back its old length: with a total of 100, an old
      // length of 8 and a new one of 5, the total becomes 92 here and 97 once the new length is
      // added below.
      if (!resolved.is_new()) {
        if (auto old = TRY(doc_lengths_->value.get_doc_length_mut(*tx, doc)))
          next.total_doc_length = minus_floor<unsigned __int128>(next.total_doc_length, *old);
      }
      TRY(doc_lengths_->value.set_doc_length(*tx, doc, doc_length));
    }
    // Has to be read before the new list is set under the same key further down.
    previous = TRY(read_term_list(*tx, *ikb_, doc));
    std::unique_lock postings_lock(postings_->lock);
    for (const auto& [term, tf] : terms) {
      TRY(postings_->value.set_posting(*tx, term, doc, tf));
      // Striking out each term the record still has leaves in `previous` just those it lost. With
      // {1, 2, 3} stored and {2, 3, 4} extracted, 1 remains to be removed and the new list is {2,
      // 3, 4}.
      if (previous) previous->remove(term);
      TRY(term_docs_.set_doc(*tx, term, doc));
      term_list.add(term);
    }
    if (previous) {
      for (TermId term : previous->values()) {
        TRY(postings_->value.remove_posting(*tx, term, doc));
        // A result of 0 means no document is left for the term, so its id leaves the dictionary as
        // well.
        if (TRY(term_docs_.remove_doc(*tx, term, doc)) == 0) TRY(terms_->value.remove_term_id(*tx, term));
      }
    }
  }
  // Relies on `previous` having been reduced above: offsets are set for the current terms and
  // removed for the lost ones alone.
  if (highlighting_) {
    for (const auto& [term, records] : offsets) TRY(offsets_.set_offsets(*tx, doc, term, records));
    if (previous)
      for (TermId term : previous->values()) TRY(offsets_.remove_offsets(*tx, doc, term));
  }
  TRY(tx->set(key::index::bk(*ikb_, doc), trees::id_set_to_bytes(term_list)));
  next.total_doc_length += doc_length;
  // Reindexing a known record leaves the count alone; only a new id raises it.
  if (resolved.is_new()) ++next.document_count;
  state_.assign(next);
  return write_state(*tx);
}

Result<void> FtIndex::remove_document(const ctx::ContextPtr& ctx, const sql::Thing& rid) {
  auto tx = TRY(ctx->tx());
  const Bytes doc_key = TRY(rev::to_stored_value(rid));
  std::optional<DocId> removed;
  {
    std::unique_lock lock(doc_ids_->lock);
    removed = TRY(doc_ids_->value.remove(*tx, doc_key));
    // A record without an id has no entries to undo, so the totals stay untouched.
    if (!removed) return doc_ids_->value.rewrite_state(*tx);
  }
  const DocId doc = *removed;
  rev::FullTextState next = state_.get();
  next.document_count = minus_floor<std::uint64_t>(next.document_count, 1);
  {
    std::unique_lock lock(doc_lengths_->lock);
    if (auto old = TRY(doc_lengths_->value.remove_doc_length(*tx, doc)))
      next.total_doc_length = minus_floor<unsigned __int128>(next.total_doc_length, *old);
  }
  if (auto list = TRY(read_term_list(*tx, *ikb_, doc))) {
    // The ids are copied out once since they are walked twice, for the postings and then for the
    // offsets.
    const std::vector<TermId> ids = list->values();
    {
      // Both locks are built unlocked and taken together by std::lock, which cannot deadlock
      // against index_document holding terms while it waits for postings.
      std::unique_lock postings_lock(postings_->lock, std::defer_lock);
      std::unique_lock terms_lock(terms_->lock, std::defer_lock);
      std::lock(postings_lock, terms_lock);
      for (TermId term : ids) {
        TRY(postings_->value.remove_posting(*tx, term, doc));
        if (TRY(term_docs_.remove_doc(*tx, term, doc)) == 0) TRY(terms_->value.remove_term_id(*tx, term));
      }
      postings_lock.unlock();
    }
    if (highlighting_)
      for (TermId term : ids) TRY(offsets_.remove_offsets(*tx, doc, term));
  }
  state_.assign(next);
  return write_state(*tx);
}

Result<void> FtIndex::finish(const ctx::ContextPtr& ctx) {
  auto tx = TRY(ctx->tx());
  return finish(*tx);
}

// Each tree is written under its own exclusive lock, one after another. The first failure returns
// at once, leaving the later structures unwritten.
Result<void> FtIndex::finish(kvs::Transaction& tx) {
  ctx::Workers* const w = workers_.get();
  {
    std::unique_lock lock(doc_ids_->lock);
    TRY(doc_ids_->value.finish(tx, w));
  }
  {
    std::unique_lock lock(doc_lengths_->lock);
    TRY(doc_lengths_->value.finish(tx, w));
  }
  {
    std::unique_lock lock(postings_->lock);
    TRY(postings_->value.finish(tx, w));
  }
  // Stays held through the term document sets' finish, as they have no lock of their own here.
  std::unique_lock lock(terms_->lock);
  TRY(terms_->value.finish(tx, w));
  return term_docs_.finish(tx, w);
}

// The totals need no mark, since write_state has already stored them with each change.
void FtIndex::mark() {
  {
    std::unique_lock lock(doc_ids_->lock);
    doc_ids_->value.mark();
  }
  {
    std::unique_lock lock(doc_lengths_->lock);
    doc_lengths_->value.mark();
  }
  {
    std::unique_lock lock(postings_->lock);
    postings_->value.mark();
  }
  std::unique_lock lock(terms_->lock);
  terms_->value.mark();
}

// Every part that can be rolled back must get the same operation, or their stacks of points would
// drift apart; depth() reads the totals' stack and speaks for all of them.
void FtIndex::point(base::PointOp op) {
  state_.point(op);
  {
    std::unique_lock lock(doc_ids_->lock);
    doc_ids_->value.point(op);
  }
  {
    std::unique_lock lock(doc_lengths_->lock);
    doc_lengths_->value.point(op);
  }
  {
    std::unique_lock lock(postings_->lock);
    postings_->value.point(op);
  }
  std::unique_lock lock(terms_->lock);
  terms_->value.point(op);
  term_docs_.point(op);
}

// The locks are taken in turn, so the sum is no single snapshot if another thread changes the
// handle meanwhile.
std::size_t FtIndex::kept() const {
  std::size_t n = 0;
  {
    std::shared_lock lock(doc_ids_->lock);
    n += doc_ids_->value.kept_nodes();
  }
  {
    std::shared_lock lock(doc_lengths_->lock);
    n += doc_lengths_->value.kept_nodes();
  }
  {
    std::shared_lock lock(postings_->lock);
    n += postings_->value.kept_nodes();
  }
  std::shared_lock lock(terms_->lock);
  return n + terms_->value.kept_nodes() + term_docs_.kept();
}

// Each tree is measured under its shared lock alone, so readers are not held up and no two locks
// overlap.
Result<FtStatistics> FtIndex::statistics(const ctx::ContextPtr& ctx) const {
  auto tx = TRY(ctx->tx());
  FtStatistics s;
  {
    std::shared_lock lock(doc_ids_->lock);
    s.doc_ids = TRY(doc_ids_->value.statistics(*tx));
  }
  {
    std::shared_lock lock(terms_->lock);
    s.terms = TRY(terms_->value.statistics(*tx));
  }
  {
    std::shared_lock lock(doc_lengths_->lock);
    s.doc_lengths = TRY(doc_lengths_->value.statistics(*tx));
  }
  std::shared_lock lock(postings_->lock);
  s.postings = TRY(postings_->value.statistics(*tx));
  return s;
}

}  // namespace engine::idx::ft
