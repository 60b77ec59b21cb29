#pragma once
// What the trees of the full-text and M-tree structures share: their stored
// states read in every layout they have had, id sets in their stored form,
// and a tree's finish, which bumps the generation and writes the state only
// when nodes were written.
#include <cstdint>
#include <functional>
#include <span>

#include "base/roaring/bitmap64.h"
#include "engine/idx/trees/store/index_stores.h"
#include "engine/rev/bstate.h"

namespace engine::idx::trees {

// A tree state stored alone: its own revisions, then the layout with a
// trailing flag byte, then the first one; the first attempt's Revision
// error when none reads.
Result<rev::BState> bstate_try_from(std::span<const std::uint8_t> bytes);

// An id set as stored; Io with the bitmap reader's words when it does not
// read.
Result<base::roaring::Bitmap64> id_set_try_from(std::span<const std::uint8_t> bytes);
Bytes id_set_to_bytes(const base::roaring::Bitmap64& set);

// Writes the store's changed nodes (encoded on `workers` too, when given);
// when there were any, raises the state's generation, writes `encode`'s
// bytes under `state_key`, and offers the new cache to the registry, where
// it lands when `tx` commits. Nothing at all when no node changed.
using EncodeState = std::function<Result<Bytes>(const rev::BState&)>;
Result<void> finish_tree(ctx::IndexStores& stores, kvs::Transaction& tx, TreeStore<BTreeNode<TrieKeys>>& store,
                         rev::BState& state, const Bytes& state_key, const EncodeState& encode,
                         ctx::Workers* workers = nullptr);
Result<void> finish_tree(ctx::IndexStores& stores, kvs::Transaction& tx, TreeStore<BTreeNode<FSTKeys>>& store,
                         rev::BState& state, const Bytes& state_key, const EncodeState& encode,
                         ctx::Workers* workers = nullptr);

}  // namespace engine::idx::trees
