#include "engine/idx/ft/match_entry.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "base/serial.h"
#include "engine/idx/ft/analyzer/analyzer.h"
#include "engine/idx/ft/highlighter.h"
#include "engine/idx/ft/thread_slots.h"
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
  const kvs::Transaction::Stamp stamp = tx->stamp();
  TermDocSetsPtr docs = TRY(get_terms_docs(*tx, terms));
  auto scorer = new_scorer(docs);
  std::optional<kvs::Transaction::Stamp> read_at;
  if (mode_ == AccessMode::Read) read_at = stamp;
  return MatchEntry{.terms = std::move(terms),
                    .term_set = std::move(set),
                    .term_docs = std::move(docs),
                    .scorer = std::move(scorer),
                    .docs_read_at = read_at};
}

// What the threads asking one index share: how often they looked a
// record up while the transaction stayed as it was, and the records by key
// once one of them made that.
struct FtIndex::DocIdMemo {
  std::mutex mu;
  kvs::Transaction::Stamp stamp;
  std::uint64_t lookups = 0;
  // One thread makes the records by key; the others look up meanwhile.
  bool making = false;
  std::shared_ptr<const KeyedDocs> keyed;
  // Names the memo for the threads' own, which outlive it.
  const std::uint64_t serial = base::next_serial();
};

std::shared_ptr<FtIndex::DocIdMemo> FtIndex::new_doc_id_memo() { return std::make_shared<DocIdMemo>(); }

namespace {

// Past this many lookups, and one for every sixteen documents, a statement
// is reading the index's records at large: one ordered pass over the tree
// then serves every later lookup from memory.
constexpr std::uint64_t kLookupsBeforeKeyed = 64;

bool plain_id(const sql::Thing& rid) {
  return std::holds_alternative<std::int64_t>(rid.id.v) || std::holds_alternative<std::string>(rid.id.v) ||
         std::holds_alternative<sql::Uuid>(rid.id.v);
}

}  // namespace

Result<const Bytes*> stored_record_id(const sql::Thing& rid) {
  thread_local std::optional<sql::Thing> last;
  thread_local Bytes bytes;
  if (!last || !(*last == rid)) {
    last.reset();
    bytes.clear();
    if (!rev::write_plain_thing(bytes, rid)) bytes = TRY(rev::to_stored_value(rid));
    last = rid;
  }
  return &bytes;
}

void KeyedDocs::index() {
  std::size_t n = 16;
  while (n < docs.size() * 2) n *= 2;
  slots.assign(n, 0);
  const std::size_t mask = n - 1;
  for (std::size_t i = 0; i < docs.size(); ++i) {
    std::size_t at = std::hash<std::string_view>{}(key(docs[i])) & mask;
    while (slots[at] != 0) at = (at + 1) & mask;
    slots[at] = static_cast<std::uint32_t>(i + 1);
  }
  // Ids are dense, freed ones taken again; an index holding few of the ids
  // it gave goes without, and key_of answers through a pass over `docs`.
  DocId last = 0;
  for (const Doc& d : docs) last = std::max(last, d.id);
  by_id.clear();
  if (docs.empty() || last / 8 > docs.size()) return;
  by_id.assign(static_cast<std::size_t>(last) + 1, 0);
  for (std::size_t i = 0; i < docs.size(); ++i) by_id[docs[i].id] = static_cast<std::uint32_t>(i + 1);
}

std::optional<std::string_view> KeyedDocs::key_of(DocId id) const {
  if (by_id.empty()) {
    for (const Doc& d : docs)
      if (d.id == id) return key(d);
    return std::nullopt;
  }
  if (id >= by_id.size() || by_id[id] == 0) return std::nullopt;
  return key(docs[by_id[id] - 1]);
}

std::optional<DocId> KeyedDocs::find(std::string_view k) const {
  if (slots.empty()) return std::nullopt;
  const std::size_t mask = slots.size() - 1;
  for (std::size_t at = std::hash<std::string_view>{}(k) & mask; slots[at] != 0; at = (at + 1) & mask) {
    const Doc& d = docs[slots[at] - 1];
    if (key(d) == k) return d.id;
  }
  return std::nullopt;
}

namespace {

// A thread's own memo of one index: the last record it asked for and, once
// made, the records by key, while the transaction stays as it was. A row
// asks its indexes in turn on one thread; the memo shared by the threads
// under a mutex made every lookup of every worker wait on that mutex.
struct LocalDocIdMemo {
  std::uint64_t serial = 0;
  // The shared memo, watched only to tell when it is gone: a slot of a
  // finished statement's index is emptied at the thread's next new index,
  // so that it keeps no records by key alive past that.
  std::weak_ptr<const void> owner;
  kvs::Transaction::Stamp stamp;
  // The stored form of the last record asked for; only ids whose equality
  // is their stored form's (a number, a text, a UUID), so that comparing
  // the bytes compares the ids.
  Bytes rid;
  bool has_rid = false;
  std::optional<DocId> doc;
  // Lookups not yet added to the shared count; none before the first.
  std::uint64_t unshared = 0;
  bool synced = false;
  std::shared_ptr<const KeyedDocs> keyed;
};

// Lookups a thread counts before it adds them to the shared count and
// looks for records by key made meanwhile.
constexpr std::uint64_t kDocIdsShareEvery = 16;

template <class Shared>
LocalDocIdMemo& local_doc_id_memo(const std::shared_ptr<Shared>& shared, const kvs::Transaction::Stamp& stamp) {
  // A statement asks a few indexes at once: one slot each, the oldest
  // taken over by the next index.
  thread_local ThreadSlots<LocalDocIdMemo, 8> memos;
  const std::uint64_t memo = shared->serial;
  LocalDocIdMemo& m = memos.find(memo);
  if (m.serial != memo || m.stamp != stamp) {
    if (m.serial != memo) m.owner = shared;
    m.serial = memo;
    m.stamp = stamp;
    m.has_rid = false;
    m.unshared = 0;
    m.synced = false;
    m.keyed.reset();
  }
  return m;
}

}  // namespace

Result<std::optional<DocId>> FtIndex::get_doc_id(kvs::Transaction& tx, const sql::Thing& rid) const {
  if (mode_ != AccessMode::Read || !plain_id(rid)) {
    const Bytes key = TRY(rev::to_stored_value(rid));
    std::shared_lock lock(doc_ids_->lock);
    return doc_ids_->value.lookup(tx, key);
  }
  // A row asks once per condition and function naming the index; the
  // thread made the row's stored id for the first of them already.
  const Bytes& key = *TRY(stored_record_id(rid));
  const kvs::Transaction::Stamp stamp = tx.stamp();
  LocalDocIdMemo& m = local_doc_id_memo(memo_, stamp);
  if (m.has_rid && m.rid == key) return m.doc;
  bool make_keyed = false;
  if (!m.keyed && (!m.synced || ++m.unshared >= kDocIdsShareEvery)) {
    std::lock_guard lock(memo_->mu);
    if (memo_->stamp != stamp) {
      memo_->stamp = stamp;
      memo_->lookups = 0;
      memo_->making = false;
      memo_->keyed.reset();
    }
    memo_->lookups += m.synced ? m.unshared : 1;
    m.unshared = 0;
    m.synced = true;
    m.keyed = memo_->keyed;
    if (!m.keyed && !memo_->making && memo_->lookups >= kLookupsBeforeKeyed) {
      std::shared_lock lock(doc_ids_->lock);
      make_keyed = memo_->lookups * 16 >= doc_ids_->value.id_counter();
      memo_->making = make_keyed;
    }
  }
  if (make_keyed) {
    // Whatever ends the making, a refused block included, a later lookup
    // may make them again.
    struct Done {
      DocIdMemo& memo;
      const kvs::Transaction::Stamp& stamp;
      ~Done() {
        std::lock_guard lock(memo.mu);
        if (memo.stamp == stamp) memo.making = false;
      }
    };
    std::optional<Result<std::shared_ptr<const KeyedDocs>>> made;
    {
      const Done done{*memo_, stamp};
      made.emplace(keyed_docs(tx));
    }
    {
      std::lock_guard lock(memo_->mu);
      if (memo_->stamp == stamp && *made) memo_->keyed = **made;
    }
    if (!*made) return fail(std::move(made->error()));
    m.keyed = std::move(**made);
  }
  std::optional<DocId> doc;
  if (m.keyed) {
    doc = m.keyed->find(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
  } else {
    std::shared_lock lock(doc_ids_->lock);
    doc = TRY(doc_ids_->value.lookup(tx, key));
  }
  m.rid.assign(key.begin(), key.end());
  m.has_rid = true;
  m.doc = doc;
  return doc;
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
        out.index();
        return out;
      },
      [](const KeyedDocs& k) {
        return sizeof(KeyedDocs) + k.bytes.capacity() + k.docs.capacity() * sizeof(KeyedDocs::Doc) +
               (k.slots.capacity() + k.by_id.capacity()) * sizeof(std::uint32_t);
      });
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

Result<std::optional<Occurrences>> FtIndex::occurrences(kvs::Transaction& tx, const sql::Thing& rid,
                                                        const QueryTermList& terms, const MatchEntry* entry) const {
  const std::optional<DocId> doc = TRY(get_doc_id(tx, rid));
  if (!doc) return std::nullopt;
  // With the entry the terms came from, still current, a term whose set
  // lacks the document is passed over unread: the document holds none of it.
  const TermDocSets* sets = nullptr;
  if (entry != nullptr && &entry->terms == &terms && entry->docs_read_at && *entry->docs_read_at == tx.stamp() &&
      entry->term_docs && entry->term_docs->size() == terms.size())
    sets = entry->term_docs.get();
  Occurrences found;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    const auto& t = terms[i];
    if (!t) continue;
    if (sets != nullptr && (*sets)[i] && (*sets)[i]->id == t->id && !(*sets)[i]->docs.contains(*doc)) continue;
    auto records = TRY(offsets_.get_offsets(tx, *doc, t->id));
    if (records && !records->records.empty()) found.emplace_back(t->len, std::move(*records));
  }
  return found;
}

Result<sql::Value> FtIndex::highlight(kvs::Transaction& tx, const sql::Thing& rid, const QueryTermList& terms,
                                      const sql::Value& prefix, const sql::Value& suffix, bool partial,
                                      const sql::Idiom& path, const sql::Value& record,
                                      const MatchEntry* entry) const {
  const auto found = TRY(occurrences(tx, rid, terms, entry));
  if (!found) return sql::Value();
  return highlight_occurrences(*found, prefix, suffix, partial, path, record);
}

Result<sql::Value> FtIndex::extract_offsets(kvs::Transaction& tx, const sql::Thing& rid, const QueryTermList& terms,
                                            bool partial, const MatchEntry* entry) const {
  const auto found = TRY(occurrences(tx, rid, terms, entry));
  if (!found) return sql::Value();
  return offsets_of(*found, partial);
}

}  // namespace engine::idx::ft
