#pragma once
// A full-text index opened for one record change, one query or one
// ANALYZE: its analyzer, totals and four trees, each tree behind a lock of
// its own and shared, so that what a query makes of the handle may keep a
// structure after the handle is gone. Nothing stays open between uses.
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ctx/context.h"
#include "engine/ctx/options.h"
#include "engine/idx/docids.h"
#include "engine/idx/ft/doclength.h"
#include "engine/idx/ft/highlighter.h"
#include "engine/idx/ft/offsets.h"
#include "engine/idx/ft/postings.h"
#include "engine/idx/ft/query_terms.h"
#include "engine/idx/ft/term_doc_sets.h"
#include "engine/idx/ft/termdocs.h"
#include "engine/idx/ft/terms.h"
#include "engine/rev/index_state.h"

namespace engine::sql {
class Value;
struct Idiom;
struct Thing;
struct SearchParams;
}  // namespace engine::sql

namespace engine::idx::ft {

class Analyzer;
class DocHits;
class Scorer;
struct MatchEntry;

// A structure and the lock its users hold for one operation at a time:
// shared to read, exclusive to change.
template <class T>
struct Locked {
  explicit Locked(T v) : value(std::move(v)) {}
  mutable std::shared_mutex lock;
  T value;
};

struct Bm25Params {
  float k1 = 0;
  float b = 0;
};

struct FtStatistics {
  BStatistics doc_ids, terms, doc_lengths, postings;
  // { doc_ids, doc_lengths, postings, terms }, each { keys_count,
  // max_depth, nodes_count, total_size }.
  sql::Value to_value() const;
};
sql::Value bstatistics_value(const BStatistics& s);

// Every record an index holds, by ascending record key: the key's bytes
// (the record id's stored form) and the record's document id.
struct KeyedDocs {
  struct Doc {
    std::size_t at = 0;
    std::size_t size = 0;
    DocId id = 0;
  };
  std::string bytes;
  std::vector<Doc> docs;
  // Open addressing over `docs` by the key's hash: a position plus one, 0
  // for an empty slot; a power of two in size, at most half full.
  std::vector<std::uint32_t> slots;
  // By document id: a position in `docs` plus one, 0 for an id no record
  // has.
  std::vector<std::uint32_t> by_id;
  std::string_view key(const Doc& d) const { return std::string_view(bytes).substr(d.at, d.size); }
  // Fills `slots` and `by_id` from `docs`.
  void index();
  // The document id of the stored record id `k`, if it has one.
  std::optional<DocId> find(std::string_view k) const;
  // The stored record id of document `id`; nothing for an id no record has.
  std::optional<std::string_view> key_of(DocId id) const;
};

// The record id's stored form, as the doc-ids tree keys it. A row asks each
// of its indexes in turn, so the thread keeps the last one made; the bytes
// stay until the thread's next call.
Result<const Bytes*> stored_record_id(const sql::Thing& rid);

// Locking: the doc-id, doc-length, postings and terms trees each have a
// mutex, held for one operation on that tree. The doc-id tree's is never
// held with another. Where two are held, the terms tree's is taken first
// and then the doc-length or the postings tree's, never those two together:
// indexing a document holds terms while it sets the length and the
// postings, and removing one takes terms and postings at once (std::lock).
// Reads take each shared and alone.
class FtIndex {
 public:
  // Opens the index of `ikb` with the analyzer `az` of the selected
  // database: NsEmpty, DbEmpty, AzNotFound; loads the mapper files its
  // filters name that the index stores lack; reads the totals and the four
  // tree states. A definition's order below 2 fails with "Minimum degree
  // should be >= 2". Writes nothing.
  static Result<FtIndex> make(const ctx::ContextPtr& ctx, const ctx::Options& opt, std::string_view az,
                              std::shared_ptr<const key::IndexNames> ikb, const sql::SearchParams& p,
                              AccessMode mode);

  // Indexes the record's values, replacing what the record had before, and
  // writes the totals. A handle opened for writing. On failure what was
  // written stays in the transaction, which the statement then cancels.
  Result<void> index_document(const ctx::ContextPtr& ctx, const ctx::Options& opt, const sql::Thing& rid,
                              std::span<const sql::Value> values);
  // Removes the record's entries and writes the totals; for a record the
  // index does not hold, only the doc ids' state written again as it
  // stands (DocIds::rewrite_state). Its term list stays behind.
  Result<void> remove_document(const ctx::ContextPtr& ctx, const sql::Thing& rid);
  // Writes back the doc ids, doc lengths, postings, terms and the term
  // document sets, in that order; what each writes is encoded on the
  // workers of the context the handle was opened with too.
  Result<void> finish(const ctx::ContextPtr& ctx);
  Result<void> finish(kvs::Transaction& tx);
  // Ends one record's change of a handle kept for more records: what
  // finish then writes is what one finish per record would have left.
  void mark();
  // Save points of what a handle kept for more records holds in memory:
  // the totals, each tree's state and nodes, the freed ids and counters,
  // the term document sets. A rollback gives back what it held at the
  // point, a finish since counting as a change of everything; what the
  // finish wrote is the transaction's to undo. The trees read through the
  // caches they were opened with, so what it reads after a rollback is
  // what it read at the point.
  void point(base::PointOp op);
  // How many points it keeps (its parts keep as many).
  std::size_t depth() const { return state_.depth(); }
  // Nodes and term document sets held in memory until finish.
  std::size_t kept() const;
  Result<FtStatistics> statistics(const ctx::ContextPtr& ctx) const;

  // A MATCHES condition's entry and what is answered from it; every read
  // takes the structures' shared locks, one call at a time.
  // The query text's terms, under the dictionary's read lock.
  Result<std::pair<QueryTermList, QueryTermSet>> extract_terms(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                                               std::string query) const;
  // Each known term's stored documents (none stored: an empty set).
  Result<TermDocSetsPtr> get_terms_docs(kvs::Transaction& tx, const QueryTermList& terms) const;
  // Nothing unless the index scores with BM25.
  std::shared_ptr<const Scorer> new_scorer(TermDocSetsPtr sets) const;
  // Nothing when no document can match.
  std::optional<DocHits> new_hits_iterator(const TermDocSets& sets) const;
  // The three above for one query text.
  Result<MatchEntry> match_entry(const ctx::ContextPtr& ctx, const ctx::Options& opt, std::string query) const;
  Result<std::optional<DocId>> get_doc_id(kvs::Transaction& tx, const sql::Thing& rid) const;
  // Every record of the doc-ids tree, in one ordered pass under its read
  // lock, made once per tree generation through a read handle.
  Result<std::shared_ptr<const KeyedDocs>> keyed_docs(kvs::Transaction& tx) const;
  // Whether the indexed record holds every query term.
  Result<bool> matches_record(kvs::Transaction& tx, const sql::Thing& rid, const MatchEntry& entry) const;
  // Whether a value that is no indexed record holds every query term.
  Result<bool> matches_value(const ctx::ContextPtr& ctx, const ctx::Options& opt, const sql::Value& value,
                             const MatchEntry& entry) const;
  // The record's BM25 score as a float; NONE without a scorer or for a
  // record the index does not hold. `doc` saves the lookup when known.
  Result<sql::Value> score(kvs::Transaction& tx, const sql::Thing& rid, std::optional<DocId> doc,
                           const MatchEntry& entry) const;
  // Each query term's stored occurrences in the record; nullopt for a
  // record the index does not hold. `entry`, when the terms are its own,
  // spares the reads of terms its documents say the record lacks.
  Result<std::optional<Occurrences>> occurrences(kvs::Transaction& tx, const sql::Thing& rid, const QueryTermList& terms,
                                                 const MatchEntry* entry = nullptr) const;
  // The record's values at `path` in `record` with each query term's
  // stored occurrences marked (see Highlighter); NONE for a record the
  // index does not hold. `entry` as above.
  Result<sql::Value> highlight(kvs::Transaction& tx, const sql::Thing& rid, const QueryTermList& terms,
                               const sql::Value& prefix, const sql::Value& suffix, bool partial,
                               const sql::Idiom& path, const sql::Value& record,
                               const MatchEntry* entry = nullptr) const;
  // Where the query terms occur in the record (see Offseter); NONE when
  // nowhere or for a record the index does not hold. `entry` as above.
  Result<sql::Value> extract_offsets(kvs::Transaction& tx, const sql::Thing& rid, const QueryTermList& terms,
                                     bool partial, const MatchEntry* entry = nullptr) const;

  const std::shared_ptr<const key::IndexNames>& index_key_base() const { return ikb_; }
  const std::shared_ptr<const Analyzer>& analyzer() const { return analyzer_; }
  // The totals under the bs key: total length and document count.
  const rev::FullTextState& state() const { return state_.get(); }
  const std::optional<Bm25Params>& bm25() const { return bm25_; }
  bool highlighting() const { return highlighting_; }
  AccessMode mode() const { return mode_; }
  const std::shared_ptr<Locked<DocIds>>& doc_ids() const { return doc_ids_; }
  const std::shared_ptr<Locked<DocLengths>>& doc_lengths() const { return doc_lengths_; }
  const std::shared_ptr<Locked<Postings>>& postings() const { return postings_; }
  const std::shared_ptr<Locked<Terms>>& terms() const { return terms_; }
  const TermDocs& term_docs() const { return term_docs_; }
  const Offsets& offsets() const { return offsets_; }

 private:
  FtIndex(std::shared_ptr<const key::IndexNames> ikb, std::shared_ptr<const Analyzer> analyzer, rev::FullTextState state,
          Bytes state_key, std::optional<Bm25Params> bm25, bool highlighting, std::shared_ptr<Locked<DocIds>> doc_ids,
          std::shared_ptr<Locked<DocLengths>> doc_lengths, std::shared_ptr<Locked<Postings>> postings,
          std::shared_ptr<Locked<Terms>> terms, AccessMode mode)
      : ikb_(ikb),
        analyzer_(std::move(analyzer)),
        state_(state),
        state_key_(std::move(state_key)),
        bm25_(bm25),
        highlighting_(highlighting),
        doc_ids_(std::move(doc_ids)),
        doc_lengths_(std::move(doc_lengths)),
        postings_(std::move(postings)),
        terms_(std::move(terms)),
        term_docs_(ikb),
        offsets_(ikb),
        mode_(mode),
        memo_(new_doc_id_memo()) {}

  Result<void> write_state(kvs::Transaction& tx) const;
  // What get_doc_id last found and, once it has been asked often, every
  // record's id by key; kept for a read handle only, while the
  // transaction stays as it was.
  struct DocIdMemo;
  static std::shared_ptr<DocIdMemo> new_doc_id_memo();

  std::shared_ptr<const key::IndexNames> ikb_;
  std::shared_ptr<const Analyzer> analyzer_;
  base::SavePointedValue<rev::FullTextState> state_;
  Bytes state_key_;
  std::optional<Bm25Params> bm25_;
  bool highlighting_ = false;
  std::shared_ptr<Locked<DocIds>> doc_ids_;
  std::shared_ptr<Locked<DocLengths>> doc_lengths_;
  std::shared_ptr<Locked<Postings>> postings_;
  std::shared_ptr<Locked<Terms>> terms_;
  TermDocs term_docs_;
  Offsets offsets_;
  AccessMode mode_;
  std::shared_ptr<DocIdMemo> memo_;
  std::shared_ptr<ctx::Workers> workers_;
};

}  // namespace engine::idx::ft
