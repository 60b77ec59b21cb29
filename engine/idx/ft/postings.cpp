/*
 * Maps a term and document pair to a frequency in a U64Tree whose keys are built in memory. The
 * make function works out the shared key prefix once, and key_of appends the two ids for lookups,
 * changes and range scans. Whole-term lists are built from such a scan and kept through the tree's
 * derived values.
 */
#include "engine/idx/ft/postings.h"

#include "engine/key/index.h"

namespace engine::idx::ft {

Result<Postings> Postings::make(std::shared_ptr<ctx::IndexStores> stores, kvs::Transaction& tx,
                                std::shared_ptr<const key::IndexNames> ikb, std::uint32_t default_order,
                                AccessMode mode, std::uint32_t cache_size) {
  Bytes state_key = TRY(key::index::bp(*ikb, std::nullopt));
  // The provider gets a copy of ikb, since the bf key below and the returned object still need it.
  trees::TreeNodeProvider provider(trees::TreeNodeProvider::Kind::Postings, ikb);
  U64Tree tree = TRY(U64Tree::make(std::move(stores), tx, mode, std::move(provider), std::move(state_key),
                                   default_order, cache_size));
  // Every pair's key is one prefix and the two ids, most significant first.
  const Bytes whole = TRY(key::index::bf(*ikb, 0, 0));
  // The ids fill the last 16 bytes, so cutting them off leaves the part common to all pairs of
  // this index.
  std::string prefix(whole.begin(), whole.end() - 16);
  return Postings(std::move(ikb), std::move(prefix), std::move(tree));
}

// Big-endian ids make byte order equal numeric order, which for_each_doc needs for its range from
// document 0 to UINT64_MAX, and doc_of reads the last 8 bytes back. Document 258 ends in the bytes
// 01 02.
Result<std::string> Postings::key_of(TermId term, DocId doc) const {
  std::string k;
  k.reserve(prefix_.size() + 16);
  k += prefix_;
  for (std::uint64_t v : {term, doc})
    for (int shift = 56; shift >= 0; shift -= 8) k.push_back(static_cast<char>((v >> shift) & 0xff));
  return k;
}

Result<std::optional<TermFrequency>> Postings::get_term_frequency(kvs::Transaction& tx, TermId term,
                                                                  DocId doc) const {
  return tree_.get(tx, TRY(key_of(term, doc)));
}

Result<std::shared_ptr<const Postings::PostingList>> Postings::term_postings(kvs::Transaction& tx,
                                                                             TermId term) const {
  // The id goes in as 8 raw bytes, so two terms can't share a name.
  std::string name = "postings:";
  for (int shift = 56; shift >= 0; shift -= 8) name.push_back(static_cast<char>((term >> shift) & 0xff));
  return tree_.derived<PostingList>(
      name,
      [&]() -> Result<PostingList> {
        PostingList list;
        TRY(for_each_doc(tx, term, [&](DocId doc, TermFrequency tf) {
          list.push_back(Posting{doc, tf});
          return true;
        }));
        // The size function below counts capacity, so spare room is dropped first.
        list.shrink_to_fit();
        return list;
      },
      [](const PostingList& l) { return sizeof(PostingList) + l.capacity() * sizeof(Posting); });
}

Result<void> Postings::set_posting(kvs::Transaction& tx, TermId term, DocId doc, TermFrequency tf) {
  return tree_.set(tx, TRY(key_of(term, doc)), tf);
}

Result<std::optional<TermFrequency>> Postings::remove_posting(kvs::Transaction& tx, TermId term, DocId doc) {
  return tree_.remove(tx, TRY(key_of(term, doc)));
}

}  // namespace engine::idx::ft
