/*
 * Stores document lengths in a U64Tree, with the document id as key and the length as value.
 * Single reads and writes turn the id into its key and pass straight to the tree, whereas
 * lengths_by_id scans the whole tree into a flat table for lookups by id. Changes made through a
 * write handle need a finish before the commit.
 */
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

Result<std::shared_ptr<const std::vector<DocLength>>> DocLengths::lengths_by_id(kvs::Transaction& tx) const {
  // An empty table says the ids were too sparse: a stored length always
  // makes the table reach past its id.
  using Table = std::vector<DocLength>;
  // The empty table is a result like any other here, so the verdict that no table fits is kept
  // along with real tables instead of being worked out by a new scan.
  auto table = TRY(tree_.derived<Table>(
      "lengths",
      [&]() -> Result<Table> {
        std::vector<std::pair<DocId, DocLength>> found;
        TRY(for_each_length(tx, 0, UINT64_MAX, [&](DocId doc, DocLength len) {
          found.emplace_back(doc, len);
          return true;
        }));
        Table out;
        // The scan ascends, so the last entry has the largest id. A single document with id 5000
        // exceeds 4 * 1 + 4096 and gets no table, while 1000 documents may reach id 8096. This
        // bounds the memory spent on gaps.
        if (found.empty() || found.back().first > 4 * found.size() + 4096) return out;
        out.assign(static_cast<std::size_t>(found.back().first) + 1, 0);
        // Gaps keep the 0 from assign, so a stored length of 0 looks the same as none;
        // get_doc_length tells them apart.
        for (const auto& [doc, len] : found) out[doc] = len;
        return out;
      },
      [](const Table& t) { return sizeof(Table) + t.capacity() * sizeof(DocLength); }));
  // Callers must check for null, which also comes back when no length is stored at all.
  if (table->empty()) return std::shared_ptr<const Table>();
  return table;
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
