#pragma once
// The kind of one index tree, the storage keys of its nodes, and the record
// in which a node travels between the store, the tree stores and the node
// caches.
#include <cstdint>
#include <memory>
#include <utility>

#include "base/memory_shared.h"
#include "base/try.h"
#include "engine/idx/trees/bkeys.h"

namespace engine::key {
struct IndexNames;
}
namespace engine::kvs {
class Transaction;
}

namespace engine::idx::trees {

// One node with its id, its storage key and the length of the stored value
// it was last read from or written to (0 for a node not yet written).
template <class N>
struct StoredNode {
  N node;
  NodeId id = 0;
  Bytes key;
  std::uint32_t size = 0;
};

class TreeNodeProvider {
 public:
  // In this order: the trees' kinds, with the key tags bd, bl, bp, bt, vm.
  enum class Kind : std::uint8_t { DocIds, DocLengths, Postings, Terms, Vector };

  TreeNodeProvider(Kind kind, std::shared_ptr<const key::IndexNames> ikb) : kind_(kind), ikb_(std::move(ikb)) {}

  Kind kind() const { return kind_; }
  const std::shared_ptr<const key::IndexNames>& ikb() const { return ikb_; }

  // The storage key of node `id`; the key encoding error for names that
  // hold 0x00.
  Result<Bytes> get_key(NodeId id) const;

  // Reads and decodes node `id` in `tx`: the transaction's error,
  // CorruptedIndex "TreeStore::load" when nothing is stored, else the
  // node kind's decoding error.
  template <class N>
  Result<StoredNode<N>> load(kvs::Transaction& tx, NodeId id) const {
    auto [key, val] = TRY(read(tx, id));
    const auto size = static_cast<std::uint32_t>(val.size());
    N node = TRY(N::try_from_val(std::move(val)));
    return StoredNode<N>{std::move(node), id, std::move(key), size};
  }

  // As load, shared, with the node built under an account of its own (a
  // child of `parent`) that it is given back under, so that what it holds
  // is measured there (base/memory_shared.h). It is decoded from copies
  // made under that account: the read's blocks stay the caller's.
  template <class N>
  Result<std::shared_ptr<const StoredNode<N>>> load_shared(kvs::Transaction& tx, NodeId id,
                                                           const base::memory::AccountRef& parent) const {
    auto [key, val] = TRY(read(tx, id));
    return base::memory::try_make_shared_under<StoredNode<N>>(parent, [&]() -> Result<StoredNode<N>> {
      Bytes own_key = key;
      Bytes own_val = val;
      const auto size = static_cast<std::uint32_t>(own_val.size());
      N node = TRY(N::try_from_val(std::move(own_val)));
      return StoredNode<N>{std::move(node), id, std::move(own_key), size};
    });
  }

  // Encodes the node, sets its size and writes it under its key. A failed
  // encoding writes nothing and leaves the size.
  template <class N>
  Result<void> save(kvs::Transaction& tx, StoredNode<N>& node) const {
    return save_encoded(tx, node, node.node.try_into_val());
  }
  // The same for a node encoded already as `val`.
  template <class N>
  Result<void> save_encoded(kvs::Transaction& tx, StoredNode<N>& node, Result<Bytes> val) const {
    if (!val) return fail(std::move(val.error()));
    node.size = static_cast<std::uint32_t>(val->size());
    return write(tx, node.key, std::move(*val));
  }

  // Deletes a node's stored value.
  static Result<void> erase(kvs::Transaction& tx, const Bytes& key);

 private:
  Result<std::pair<Bytes, Bytes>> read(kvs::Transaction& tx, NodeId id) const;
  static Result<void> write(kvs::Transaction& tx, const Bytes& key, Bytes val);

  Kind kind_;
  std::shared_ptr<const key::IndexNames> ikb_;
};

}  // namespace engine::idx::trees
