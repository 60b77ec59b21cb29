/*
 * Turns a node id into the storage key of the provider's kind and moves the raw bytes under that
 * key in and out of a transaction; the header's templates decode and encode around these calls.
 */
#include "engine/idx/trees/store/node.h"

#include "engine/key/index.h"
#include "engine/kvs/tx/transaction.h"

namespace engine::idx::trees {

Result<Bytes> TreeNodeProvider::get_key(NodeId id) const {
  switch (kind_) {
    case Kind::DocIds: return key::index::bd(*ikb_, id);
    case Kind::DocLengths: return key::index::bl(*ikb_, id);
    case Kind::Postings: return key::index::bp(*ikb_, id);
    case Kind::Terms: return key::index::bt(*ikb_, id);
    case Kind::Vector: return key::index::vm(*ikb_, id);
  }
  return fail(err::Unreachable("engine/idx/trees/store/node: TreeNodeProvider::get_key"));
}

Result<std::pair<Bytes, Bytes>> TreeNodeProvider::read(kvs::Transaction& tx, NodeId id) const {
  Bytes key = TRY(get_key(id));
  auto val = TRY(tx.get(key));
  // An id with no stored value is an error, not an empty node.
  if (!val) return fail(err::CorruptedIndex("TreeStore::load"));
  // The key goes back too, so the loaded node can be written or erased under it later without
  // being built again.
  return std::pair<Bytes, Bytes>{std::move(key), std::move(*val)};
}

Result<void> TreeNodeProvider::write(kvs::Transaction& tx, const Bytes& key, Bytes val) {
  return tx.set(key, std::move(val));
}

Result<void> TreeNodeProvider::erase(kvs::Transaction& tx, const Bytes& key) { return tx.del(key); }

}  // namespace engine::idx::trees
