/*
 * Sets up the term dictionary as an id map, telling it where to live: the terms node kind, with
 * `bt` and `bu` as its key functions. The stores are checked before they are moved into the map.
 */
#include "engine/idx/ft/terms.h"

#include "engine/key/index.h"

namespace engine::idx::ft {

Result<Terms> Terms::make(std::shared_ptr<ctx::IndexStores> stores, kvs::Transaction& tx,
                          std::shared_ptr<const key::IndexNames> ikb, std::uint32_t default_order, AccessMode mode,
                          std::uint32_t cache_size) {
  if (!stores) return fail(err::unreachable("No index stores"));
  static constexpr IdMapPlaces kPlaces{trees::TreeNodeProvider::Kind::Terms, &key::index::bt, &key::index::bu};
  return Terms(TRY(IdMap<trees::FSTKeys>::make(std::move(stores), tx, std::move(ikb), kPlaces, default_order, mode,
                                               cache_size)));
}

}  // namespace engine::idx::ft
