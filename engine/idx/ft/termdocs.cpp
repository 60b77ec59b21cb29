/*
 * Keeps term-to-document sets in memory over their stored keys: reads look at the kept sets first,
 * and edits stay there until `finish` turns each changed set into one write or one delete. A kept
 * entry without `docs` stands for a term with no stored set, so a term found absent is not read
 * again either. Until `finish` has run, changes show through this object but not through the
 * transaction's keys.
 */
#include "engine/idx/ft/termdocs.h"

#include <utility>
#include <vector>

#include "engine/idx/trees/store/spread.h"
#include "engine/idx/trees/store/tree_state.h"
#include "engine/key/index.h"
#include "engine/kvs/tx/transaction.h"

namespace engine::idx::ft {

Result<std::optional<base::roaring::Bitmap64>> TermDocs::get_docs(kvs::Transaction& tx, TermId term) const {
  // The kept set comes first because the stored key is stale once the set was changed.
  if (auto it = kept_.map().find(term); it != kept_.map().end()) return it->second.docs;
  auto val = TRY(tx.get(key::index::bc(*ikb_, term)));
  if (!val) return std::optional<base::roaring::Bitmap64>();
  return std::optional<base::roaring::Bitmap64>(TRY(trees::id_set_try_from(*val)));
}

Result<const TermDocs::Kept*> TermDocs::keep(kvs::Transaction& tx, TermId term) {
  if (auto it = kept_.find(term); it != kept_.end()) return &it->second;
  auto docs = TRY(get_docs(tx, term));
  return &kept_.assign(term, Kept{std::move(docs), false});
}

// A set is copied for a save point only when it changes.
Result<void> TermDocs::set_doc(kvs::Transaction& tx, TermId term, DocId doc) {
  const Kept* seen = TRY(keep(tx, term));
  if (seen->docs && seen->docs->contains(doc)) return {};
  Kept& k = kept_.edit(term);
  if (!k.docs) k.docs.emplace();
  k.docs->add(doc);
  k.changed = true;
  return {};
}

Result<std::uint64_t> TermDocs::remove_doc(kvs::Transaction& tx, TermId term, DocId doc) {
  const Kept* seen = TRY(keep(tx, term));
  if (!seen->docs) return 0;
  if (!seen->docs->contains(doc)) return seen->docs->cardinality();
  Kept& k = kept_.edit(term);
  k.docs->remove(doc);
  k.changed = true;
  const std::uint64_t left = k.docs->cardinality();
  // No set, rather than an empty one, makes `finish` delete the key: from {1, 2}, removing 1
  // returns 1, then removing 2 resets the set and returns 0.
  if (left == 0) k.docs.reset();
  return left;
}

// The sets leave once written: into the innermost save point's journal,
// when one is open, or away.
Result<void> TermDocs::finish(kvs::Transaction& tx, ctx::Workers* workers) {
  std::vector<std::pair<TermId, const Kept*>> changed;
  for (const auto& [term, k] : kept_.map())
    if (k.changed) changed.emplace_back(term, &k);
  std::vector<Bytes> vals(changed.size());
  // Each call fills only its own slot of `vals`; the transaction is used only in the loop after
  // it.
  trees::spread(workers, changed.size(), [&](std::size_t i) {
    if (const auto& docs = changed[i].second->docs) vals[i] = trees::id_set_to_bytes(*docs);
  });
  for (std::size_t i = 0; i < changed.size(); ++i) {
    const auto& [term, k] = changed[i];
    if (k->docs) TRY(tx.set(key::index::bc(*ikb_, term), std::move(vals[i])));
    else TRY(tx.del(key::index::bc(*ikb_, term)));
  }
  // Erased last, since `changed` points into these entries.
  for (auto it = kept_.begin(); it != kept_.end();) it = kept_.erase(it);
  return {};
}

}  // namespace engine::idx::ft
