/*
 * Adapts the generic id map to document ids by choosing where the tree and the reverse entries
 * live and passing record keys on as text. Resolving goes through the map, while the ranged lookup
 * scans the reverse entries directly and decodes each id from its key.
 */
#include "engine/idx/docids.h"

#include <algorithm>
#include <string>

#include "engine/idx/trees/store/ids.h"
#include "engine/idx/trees/store/tree_state.h"
#include "engine/key/index.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/rev/index_state.h"

namespace engine::idx {

Result<DocIds> DocIds::make(std::shared_ptr<ctx::IndexStores> stores, kvs::Transaction& tx, AccessMode mode,
                            std::shared_ptr<const key::IndexNames> ikb, std::uint32_t default_order,
                            std::uint32_t cache_size) {
  if (!stores) return fail(err::unreachable("No index stores"));
  static constexpr IdMapPlaces kPlaces{trees::TreeNodeProvider::Kind::DocIds, &key::index::bd, &key::index::bi};
  return DocIds(TRY(IdMap<trees::TrieKeys>::make(std::move(stores), tx, std::move(ikb), kPlaces, default_order, mode,
                                                 cache_size)));
}

Result<Resolved> DocIds::resolve(kvs::Transaction& tx, std::span<const std::uint8_t> doc_key) {
  const auto [id, created] = TRY(map_.resolve(tx, key_text(doc_key)));
  return created ? Resolved::New(id) : Resolved::Existing(id);
}

Result<std::vector<std::pair<DocId, Bytes>>> DocIds::get_doc_keys(kvs::Transaction& tx, DocId first,
                                                                  std::uint64_t count) const {
  kvs::Range r;
  r.start = TRY(map_.entry_key(first));
  // The range's end is exclusive, and first + count must not wrap. With first = UINT64_MAX - 1 and
  // count = 2 the sum would be 0, so the end becomes the last possible key plus a zero byte, which
  // keeps that key inside. A count of 0 takes the same end and, with the limit of 1 below, yields
  // the first entry at or after `first`.
  if (count == 0 || first > UINT64_MAX - count) {
    r.end = TRY(map_.entry_key(UINT64_MAX));
    r.end.push_back(0x00);
  } else {
    r.end = TRY(map_.entry_key(first + count));
  }
  const auto limit = static_cast<std::uint32_t>(std::min<std::uint64_t>(count == 0 ? 1 : count, UINT32_MAX));
  std::vector<kvs::Pair> pairs = TRY(tx.scan(std::move(r), limit));
  std::vector<std::pair<DocId, Bytes>> out;
  out.reserve(pairs.size());
  for (kvs::Pair& p : pairs) {
    // The id is the key's last eight bytes, most significant first.
    if (p.first.size() < 8) continue;
    // Key bytes ending in 00 00 01 02, with zeros before them, give 0x0102, which is 258.
    DocId id = 0;
    for (std::size_t i = p.first.size() - 8; i < p.first.size(); ++i) id = (id << 8) | p.first[i];
    out.emplace_back(id, std::move(p.second));
  }
  return out;
}

}  // namespace engine::idx
