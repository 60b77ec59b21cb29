#include "engine/idx/ft/doclength.h"

#include "engine/key/index.h"

namespace engine::idx::ft {

Result<DocLengths> DocLengths::make(std::shared_ptr<ctx::IndexStores> stores, kvs::Transaction& tx,
                                    std::shared_ptr<const key::IndexNames> ikb, std::uint32_t default_order,
                                    AccessMode mode, std::uint32_t cache_size) {
  Bytes state_key = TRY(key::index::bl(*ikb, std::nullopt));
  trees::TreeNodeProvider provider(trees::TreeNodeProvider::Kind::DocLengths, ikb);
  return DocLengths(TRY(U64Tree::make(std::move(stores), tx, mode, std::move(provider), std::move(state_key),
                                      default_order, cache_size)));
}

Result<std::optional<DocLength>> DocLengths::get_doc_length(kvs::Transaction& tx, DocId doc) const {
  return tree_.get(tx, doc_length_key(doc));
}

Result<std::optional<DocLength>> DocLengths::get_doc_length_mut(kvs::Transaction& tx, DocId doc) const {
  return tree_.get_mut(tx, doc_length_key(doc));
}

Result<void> DocLengths::set_doc_length(kvs::Transaction& tx, DocId doc, DocLength len) {
  return tree_.set(tx, doc_length_key(doc), len);
}

Result<std::optional<DocLength>> DocLengths::remove_doc_length(kvs::Transaction& tx, DocId doc) {
  return tree_.remove(tx, doc_length_key(doc));
}

}  // namespace engine::idx::ft
