/*
 * Finds, makes and retires the shared index objects of each key. A lookup tries under the shared
 * lock first and takes the exclusive one only when it must record something. A transaction that
 * changes a definition is noted at once, and its completion callback later decides which objects
 * stay held. Objects no longer held are still reachable through weak pointers while someone uses
 * them.
 */
#include "engine/idx/hnsw/registry.h"

#include <algorithm>
#include <mutex>

#include "engine/idx/hnsw/docs.h"
#include "engine/idx/hnsw/index.h"
#include "engine/kvs/tx/transaction.h"

namespace engine::idx::hnsw {

void HnswRegistry::Names::prune() {
  std::erase_if(entries, [](const Entry& e) { return !e.held && e.known.expired(); });
}

HnswRegistry::Names& HnswRegistry::Core::names(const std::string& key, kvs::Transaction& tx) {
  auto it = map.find(key);
  if (it == map.end()) {
    it = map.emplace(key, Names{}).first;
    // Every change to the keys from here on goes through an object of the
    // names or a change of the definition, which the cache is told of.
    it->second.docs = std::make_shared<ElementDocsCache>(tx.snapshot_position());
  }
  return it->second;
}

// A transaction with an open change of its own is never current. Before any committed change every
// other one is; after one at position 40, a snapshot at 40 is current and one at 39 is not. A
// missing position counts as not current.
bool HnswRegistry::Core::current(const Names& n, kvs::Transaction& tx) {
  for (const Change& c : n.changes)
    if (c.tx == &tx) return false;
  if (!n.defined) return true;
  const std::optional<std::uint64_t> at = tx.snapshot_position();
  return at && n.defined_at && *at >= *n.defined_at;
}

Result<std::shared_ptr<HnswIndex>> HnswRegistry::get_or_create(const std::string& key, const sql::HnswParams& p,
                                                               kvs::Transaction& tx, const Make& make) {
  {
    std::shared_lock l(core_->mu);
    if (auto it = core_->map.find(key); it != core_->map.end())
      for (const Entry& e : it->second.entries)
        if (e.params == p)
          if (auto o = object(e); o && (e.held || !Core::current(it->second, tx))) return o;
  }
  // The search is made again, as another thread may have added the object between the two locks.
  // It also covers an object that is known but must now become held, which the shared lock does
  // not allow.
  std::unique_lock l(core_->mu);
  Names& n = core_->names(key, tx);
  n.prune();
  const bool current = Core::current(n, tx);
  for (Entry& e : n.entries) {
    if (e.params != p) continue;
    if (auto o = object(e)) {
      if (current) e.held = o;
      return o;
    }
  }
  // Runs under the exclusive lock, so make must not call back into this registry. On an error TRY
  // returns before the entry is added.
  auto made = TRY(make(n.docs));
  n.entries.push_back(Entry{p, current ? made : nullptr, made, tx.snapshot_position()});
  return made;
}

std::shared_ptr<HnswIndex> HnswRegistry::find(const std::string& key) {
  std::shared_lock l(core_->mu);
  auto it = core_->map.find(key);
  if (it == core_->map.end()) return nullptr;
  for (const Entry& e : it->second.entries)
    if (e.held) return e.held;
  return nullptr;
}

void HnswRegistry::remove(const std::string& key) {
  std::unique_lock l(core_->mu);
  // Only the entries go; the documents cache, the open changes and the position of the last
  // definition stay.
  if (auto it = core_->map.find(key); it != core_->map.end()) it->second.entries.clear();
}

void HnswRegistry::changing(const std::string& key, kvs::Transaction& tx, const std::shared_ptr<HnswIndex>& built) {
  std::shared_ptr<ElementDocsCache> docs;
  bool first = false;
  {
    std::unique_lock l(core_->mu);
    Names& n = core_->names(key, tx);
    auto c = std::find_if(n.changes.begin(), n.changes.end(), [&](const Change& x) { return x.tx == &tx; });
    if (c == n.changes.end()) {
      c = n.changes.insert(n.changes.end(), Change{&tx, {}});
      first = true;
    }
    if (built) c->built.push_back(built);
    docs = n.docs;
  }
  // Later calls of the same transaction only add to its built list, so it gets one watch and one
  // callback for this key. Both are set up after the lock is released.
  if (!first) return;
  docs->watch(tx);
  // Run by the transaction itself as it ends, so `key` is alive.
  kvs::Transaction* at = &tx;
  tx.on_completion([core = std::weak_ptr<Core>(core_), key, at](bool committed) {
    if (auto c = core.lock()) {
      std::unique_lock l(c->mu);
      c->changed(key, at, committed, committed ? at->commit_position() : std::nullopt);
    }
  });
}

void HnswRegistry::Core::changed(const std::string& key, const kvs::Transaction* tx, bool committed,
                                 std::optional<std::uint64_t> at) {
  auto it = map.find(key);
  if (it == map.end()) return;
  Names& n = it->second;
  auto c = std::find_if(n.changes.begin(), n.changes.end(), [&](const Change& x) { return x.tx == tx; });
  if (c == n.changes.end()) return;
  // Moved out first, since the erase ends the life of the element c points to.
  const Change change = std::move(*c);
  n.changes.erase(c);
  if (committed) {
    n.defined = true;
    // The position never moves back when both are known: a commit at 30 reported after one at 50
    // leaves 50.
    n.defined_at = at && n.defined_at ? std::max(*at, *n.defined_at) : at;
    for (Entry& e : n.entries) {
      const std::shared_ptr<HnswIndex> o = object(e);
      const bool built = o && std::any_of(change.built.begin(), change.built.end(),
                                          [&](const std::weak_ptr<HnswIndex>& b) { return b.lock() == o; });
      // What this transaction built becomes held. Of the rest, with a commit at 40, an object made
      // at snapshot 39 is let go and one made at 40 keeps its state.
      if (built) e.held = o;
      else if (!at || !e.made_at || *e.made_at < *at) e.held = nullptr;
    }
  }
  n.prune();
}

}  // namespace engine::idx::hnsw
