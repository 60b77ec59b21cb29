/*
 * Numbers the indexed records both ways, keeps one entry for each distinct vector, and caches the
 * documents of graph elements for searches. A change takes an Allocator from allocator(), passes
 * it to resolve() or remove(), and must end with finish(), or the mappings are written without the
 * ids taken or released. The document id then goes to HnswVectorDocs, which calls the graph only
 * when a vector gains its first document or loses its last. Beside them, a search reads and fills
 * ElementDocsCache through a View from open(), while a writer announces itself with watch(), whose
 * callback starts a new generation on commit.
 */
#include "engine/idx/hnsw/docs.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "engine/idx/hnsw/flavor.h"
#include "engine/idx/vector/vector.h"
#include "engine/key/codec.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/rev/stored.h"
#include "engine/sql/ids.h"

namespace engine::idx::hnsw {

namespace {

// The highest byte goes first: 258 becomes six zero bytes, then 1 (shift 8) and 2 (shift 0).
// doc_id_of reverses it.
kvs::Val doc_id_bytes(DocId d) {
  kvs::Val out(8);
  for (int i = 0; i < 8; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(d >> (56 - 8 * i));
  return out;
}

}  // namespace

Result<HnswDocs> HnswDocs::make(kvs::Transaction& tx, std::string table, std::shared_ptr<const key::IndexNames> names) {
  key::Key state_key = TRY(key::index::hd(*names, std::nullopt));
  HnswDocs d(std::move(table), std::move(names), std::move(state_key));
  TRY(d.allocator(tx));
  return d;
}

Result<HnswDocs::Allocator> HnswDocs::allocator(kvs::Transaction& tx) const {
  auto v = TRY(tx.get(state_key_));
  Allocator a;
  // No stored state is no error: the allocator then starts from a default HnswDocsState.
  if (v) a.state = TRY(rev::from_stored_value<rev::HnswDocsState>(*v));
  return a;
}

Result<DocId> HnswDocs::doc_id_of(const std::vector<std::uint8_t>& value) {
  // Without this check a longer value would lose its leading bytes in the shifts below and name
  // another document.
  if (value.size() != 8) return fail(err::CorruptedIndex(std::string("HNSW record mapping of ") +
                                                         std::to_string(value.size()) + " bytes, not 8"));
  DocId d = 0;
  for (std::uint8_t b : value) d = (d << 8) | b;
  return d;
}

Result<DocId> HnswDocs::resolve(kvs::Transaction& tx, Allocator& a, const sql::Id& id) const {
  key::Key hi = TRY(key::index::hi(*names_, id));
  // A record already numbered leaves the allocator unchanged, so finish() has nothing to write for
  // it.
  if (auto v = TRY(tx.get(hi))) return doc_id_of(*v);
  DocId doc = 0;
  // With ids 3 and 7 released and next_id 10, the record gets 3 and next_id stays 10; with none
  // released it gets 10 and next_id becomes 11.
  if (auto first = a.state.free_ids.next_from(0)) {
    doc = *first;
    a.state.free_ids.remove(doc);
  } else {
    // Stops before the increment could wrap to 0 and hand out ids that are in use. UINT64_MAX
    // itself is never given.
    if (a.state.next_id == UINT64_MAX) return fail(err::Internal(std::string("HNSW document ids are exhausted")));
    doc = a.state.next_id++;
  }
  a.changed = true;
  TRY(tx.set(std::move(hi), doc_id_bytes(doc)));
  TRY(tx.set(key::index::hd(*names_, doc), TRY(key::to_key(id))));
  return doc;
}

Result<std::optional<DocId>> HnswDocs::remove(kvs::Transaction& tx, Allocator& a, const sql::Id& id) const {
  key::Key hi = TRY(key::index::hi(*names_, id));
  auto v = TRY(tx.get(hi));
  // A commit since this snapshot may have given the record a document (a
  // build's range, for a record created while it ran): the delete fails
  // this commit then, instead of leaving it to a record that is gone.
  if (!v) {
    TRY(tx.del(std::move(hi)));
    return std::optional<DocId>{};
  }
  const DocId doc = TRY(doc_id_of(*v));
  TRY(tx.del(key::index::hd(*names_, doc)));
  TRY(tx.del(std::move(hi)));
  // Released only after both deletes succeed, so that a failed one does not offer an id whose
  // mappings may remain.
  a.state.free_ids.add(doc);
  a.changed = true;
  return std::optional<DocId>(doc);
}

Result<std::optional<sql::Thing>> HnswDocs::record_id_of(kvs::Transaction& tx, DocId doc) const {
  auto v = TRY(tx.get(key::index::hd(*names_, doc)));
  if (!v) return std::optional<sql::Thing>{};
  key::KeyReader r(*v);
  auto id = key::decode<sql::Id>(r);
  // Bytes left over after the id also count as corruption, not only a failed decode.
  if (!id || !r.empty())
    return fail(err::CorruptedIndex(std::string("HNSW document ") + std::to_string(doc) + " names no record id"));
  return std::optional<sql::Thing>(sql::Thing{table_, std::move(*id)});
}

Result<void> HnswDocs::finish(kvs::Transaction& tx, Allocator& a) const {
  if (!a.changed) return {};
  TRY(tx.set(state_key_, TRY(rev::to_stored_value(a.state))));
  // Reached only after a successful write: a failed one leaves the flag set, and a second finish()
  // without changes writes nothing.
  a.changed = false;
  return {};
}

Result<key::Key> HnswVectorDocs::key_of(const vector::Vector& v) const {
  return key::index::hv(*names_, std::make_shared<const key::SerializedVector>(v.to_key()));
}

Result<std::optional<rev::ElementDocs>> HnswVectorDocs::get_entry(kvs::Transaction& tx,
                                                                  const vector::Vector& v) const {
  auto val = TRY(tx.get(key_of(v)));
  if (!val) return std::optional<rev::ElementDocs>{};
  return std::optional<rev::ElementDocs>(TRY(rev::from_stored_value<rev::ElementDocs>(*val)));
}

Result<std::optional<rev::Ids64>> HnswVectorDocs::get_docs(kvs::Transaction& tx, const vector::Vector& v) const {
  auto e = TRY(get_entry(tx, v));
  if (!e) return std::optional<rev::Ids64>{};
  return std::optional<rev::Ids64>(std::move(e->docs));
}

Result<void> HnswVectorDocs::insert(kvs::Transaction& tx, vector::Vector v, DocId doc, HnswFlavor& graph) const {
  key::Key k = TRY(key_of(v));
  if (auto val = TRY(tx.get(k))) {
    auto e = TRY(rev::from_stored_value<rev::ElementDocs>(*val));
    // The document was in the entry already, so neither the entry nor the graph changes.
    if (!ids64::insert(e.docs, doc)) return {};
    return tx.set(std::move(k), TRY(rev::to_stored_value(e)));
  }
  // The graph comes first because the entry stores the element id it returns. The key was made
  // above, as this call moves the vector away.
  const ElementId element = TRY(graph.insert(tx, std::move(v)));
  rev::ElementDocs e{element, ids64::empty()};
  ids64::insert(e.docs, doc);
  return tx.set(std::move(k), TRY(rev::to_stored_value(e)));
}

Result<void> HnswVectorDocs::remove(kvs::Transaction& tx, const vector::Vector& v, DocId doc,
                                    HnswFlavor& graph) const {
  key::Key k = TRY(key_of(v));
  auto val = TRY(tx.get(k));
  if (!val) return {};
  auto e = TRY(rev::from_stored_value<rev::ElementDocs>(*val));
  if (!ids64::remove(e.docs, doc)) return {};
  // With documents 4 and 9, removing 9 rewrites the entry with 4 alone; removing 4 next deletes
  // the entry and takes its element out of the graph.
  if (ids64::len(e.docs) == 0) {
    TRY(tx.del(std::move(k)));
    TRY(graph.remove(tx, e.element));
    return {};
  }
  return tx.set(std::move(k), TRY(rev::to_stored_value(e)));
}

// With the last change at 40, a snapshot at 40 may use the cache and one at 39 may not. A missing
// position on either side also rules it out.
ElementDocsCache::View ElementDocsCache::open(kvs::Transaction& tx) const {
  const std::optional<std::uint64_t> at = tx.snapshot_position();
  std::shared_lock l(mu_);
  View v;
  v.generation = generation_;
  // A transaction that may write reads its own writes, which no other sees.
  v.usable = !tx.writeable() && writers_.empty() && at && changed_at_ && *at >= *changed_at_;
  return v;
}

bool ElementDocsCache::find(const View& v, ElementId e, std::optional<rev::Ids64>& out) const {
  if (!v.usable) return false;
  std::shared_lock l(mu_);
  // Compared again under the lock, since a commit may have emptied and refilled the map after
  // open(): the search would otherwise mix two committed states.
  if (generation_ != v.generation) return false;
  auto it = map_.find(e);
  if (it == map_.end()) return false;
  out = it->second;
  return true;
}

void ElementDocsCache::put(const View& v, ElementId e, const std::optional<rev::Ids64>& docs) {
  if (!v.usable) return;
  std::unique_lock l(mu_);
  // A writer that began since read the same committed state, so the entry
  // stays true until its commit ends the generation.
  if (generation_ != v.generation) return;
  map_.insert_or_assign(e, docs);
}

void ElementDocsCache::watch(kvs::Transaction& tx) {
  {
    std::unique_lock l(mu_);
    if (std::find(writers_.begin(), writers_.end(), &tx) != writers_.end()) return;
    // Listed before the callback is attached: for a transaction already ended the callback runs at
    // once, and an entry added after it would stay and keep the cache unusable.
    writers_.push_back(&tx);
  }
  // Run by the transaction itself as it ends, so `key` is alive; outside
  // the lock, as it runs at once for a transaction that has ended.
  kvs::Transaction* key = &tx;
  // The captured shared pointer keeps the cache alive until the transaction ends, so the cache
  // must itself be owned by a shared_ptr.
  tx.on_completion([self = shared_from_this(), key](bool committed) {
    self->writer_ended(key, committed, committed ? key->commit_position() : std::nullopt);
  });
}

void ElementDocsCache::writer_ended(const kvs::Transaction* tx, bool committed, std::optional<std::uint64_t> position) {
  std::unique_lock l(mu_);
  std::erase(writers_, tx);
  // A cancelled writer only leaves the list: the map and its generation still match the committed
  // store.
  if (!committed) return;
  // Clearing alone is not enough: the new number also stops a search that began earlier from
  // putting its older documents into the emptied map. For the position below, 50 followed by 47
  // stays 50, and a commit without one leaves none.
  ++generation_;
  map_.clear();
  // Commits may end out of their order: the cache holds from the latest.
  changed_at_ = position && changed_at_ ? std::max(*position, *changed_at_) : position;
}

}  // namespace engine::idx::hnsw
