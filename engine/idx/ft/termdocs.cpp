#include "engine/idx/ft/termdocs.h"

#include "engine/idx/trees/store/tree_state.h"
#include "engine/key/index.h"
#include "engine/kvs/tx/transaction.h"

namespace engine::idx::ft {

Result<std::optional<base::roaring::Bitmap64>> TermDocs::get_docs(kvs::Transaction& tx, TermId term) const {
  auto val = TRY(tx.get(key::index::bc(*ikb_, term)));
  if (!val) return std::optional<base::roaring::Bitmap64>();
  return std::optional<base::roaring::Bitmap64>(TRY(trees::id_set_try_from(*val)));
}

Result<void> TermDocs::set_doc(kvs::Transaction& tx, TermId term, DocId doc) {
  base::roaring::Bitmap64 docs = TRY(get_docs(tx, term)).value_or(base::roaring::Bitmap64());
  if (docs.contains(doc)) return {};
  docs.add(doc);
  return tx.set(key::index::bc(*ikb_, term), trees::id_set_to_bytes(docs));
}

Result<std::uint64_t> TermDocs::remove_doc(kvs::Transaction& tx, TermId term, DocId doc) {
  auto docs = TRY(get_docs(tx, term));
  if (!docs) return 0;
  if (!docs->remove(doc)) return docs->cardinality();
  const std::uint64_t left = docs->cardinality();
  if (left == 0) TRY(tx.del(key::index::bc(*ikb_, term)));
  else TRY(tx.set(key::index::bc(*ikb_, term), trees::id_set_to_bytes(*docs)));
  return left;
}

}  // namespace engine::idx::ft
