#include "engine/idx/ft/scorer.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "base/serial.h"
#include "engine/idx/ft/thread_slots.h"

namespace engine::idx::ft {

Scorer::Scorer(const FtIndex& index, const Bm25Params& params, TermDocSetsPtr sets)
    : postings_(index.postings()),
      doc_lengths_(index.doc_lengths()),
      sets_(std::move(sets)),
      bm25_(Bm25::make(params.k1, params.b, index.state().total_doc_length, index.state().document_count)),
      doc_ids_(index.doc_ids()),
      read_(index.mode() == AccessMode::Read),
      serial_(base::next_serial()) {}

namespace {

// Past this many documents asked for, and one for every 64 of the index,
// one pass over the query terms' postings costs less than the lookups of
// the documents still to come (a lookup reads a postings node, some
// hundred times what the pass spends on one document).
constexpr std::uint64_t kAskedBeforeAll = 64;
constexpr std::uint64_t kDocsPerAsked = 64;

}  // namespace

// What one thread saw of one scorer while the transaction stayed as it was.
struct Scorer::Seen {
  std::uint64_t serial = 0;
  // The scorer, watched only to tell when it is gone: a slot of a finished
  // statement's scorer is emptied at the thread's next new scorer, so that
  // it keeps no scores alive past that.
  std::weak_ptr<const Scorer> owner;
  kvs::Transaction::Stamp stamp;
  std::shared_ptr<const std::vector<float>> all;
  std::shared_ptr<const std::vector<float>> made;
  // Documents asked for and not yet counted in asked_; none before the
  // first share.
  std::uint64_t unshared = 0;
  bool shared = false;
};

namespace {

// Documents a thread asks for before it counts them in and looks for
// scores made meanwhile.
constexpr std::uint64_t kScoresShareEvery = 16;

}  // namespace

Result<void> Scorer::share(kvs::Transaction& tx, const kvs::Transaction::Stamp& stamp, Seen& seen) const {
  DocId bound = 0;
  {
    std::lock_guard lock(all_lock_);
    seen.all = all_;
    if (!read_) {
      seen.shared = true;
      return {};
    }
    if (asked_at_ != stamp) {
      asked_at_ = stamp;
      asked_ = 0;
      making_ = false;
      made_.reset();
    }
    asked_ += seen.shared ? seen.unshared : 1;
    seen.unshared = 0;
    seen.shared = true;
    seen.made = made_;
    if (made_ || making_ || asked_ < kAskedBeforeAll) return {};
    std::shared_lock ids(doc_ids_->lock);
    bound = doc_ids_->value.id_counter();
    if (asked_ * kDocsPerAsked < bound) return {};
    making_ = true;
  }
  // Whatever ends the making, a refused block included, a later ask may
  // make them again.
  struct Done {
    const Scorer& s;
    const kvs::Transaction::Stamp& stamp;
    ~Done() {
      std::lock_guard lock(s.all_lock_);
      if (s.asked_at_ == stamp) s.making_ = false;
    }
  };
  std::optional<Result<std::vector<float>>> made;
  {
    const Done done{*this, stamp};
    made.emplace(compute_scores(tx, bound));
  }
  std::lock_guard lock(all_lock_);
  if (asked_at_ == stamp) {
    if (*made) made_ = std::make_shared<const std::vector<float>>(std::move(**made));
    seen.made = made_;
  }
  if (!*made) return fail(std::move(made->error()));
  return {};
}

Result<float> Scorer::score(kvs::Transaction& tx, DocId doc) const {
  const kvs::Transaction::Stamp stamp = tx.stamp();
  // A statement scores a few query entries at once: one slot each, the
  // oldest taken over by the next scorer.
  thread_local ThreadSlots<Seen, 8> seens;
  Seen& seen = seens.find(serial_);
  if (seen.serial != serial_) seen = Seen{.serial = serial_, .owner = weak_from_this(), .stamp = stamp};
  if (seen.stamp != stamp) seen = Seen{.serial = serial_, .owner = std::move(seen.owner), .stamp = stamp};
  if (!seen.shared || (!seen.all && !seen.made && ++seen.unshared >= kScoresShareEvery)) TRY(share(tx, stamp, seen));
  if (seen.all && doc < seen.all->size()) return (*seen.all)[doc];
  if (seen.made && doc < seen.made->size()) return (*seen.made)[doc];
  float sum = 0;
  std::optional<DocLength> length;
  std::shared_lock postings(postings_->lock);
  for (const auto& entry : *sets_) {
    if (!entry || !entry->docs.contains(doc)) continue;
    const std::optional<TermFrequency> tf = TRY(postings_->value.get_term_frequency(tx, entry->id, doc));
    if (!tf) continue;
    const float idf = bm25_.idf(entry->docs.cardinality());
    // One document has one length, so it is read once for all its terms.
    if (!length) {
      std::shared_lock lengths(doc_lengths_->lock);
      length = TRY(doc_lengths_->value.get_doc_length(tx, doc)).value_or(0);
    }
    sum += bm25_.term_score(idf, *tf, static_cast<float>(*length));
  }
  return sum;
}

Result<std::shared_ptr<const std::vector<float>>> Scorer::scores(kvs::Transaction& tx, DocId bound) const {
  auto all = std::make_shared<const std::vector<float>>(TRY(compute_scores(tx, bound)));
  std::lock_guard lock(all_lock_);
  all_ = all;
  return all;
}

Result<std::vector<float>> Scorer::compute_scores(kvs::Transaction& tx, DocId bound) const {
  using PostingList = Postings::PostingList;
  // Per entry, its term's postings; a document counts where it is below
  // the bound and in the entry's set.
  std::vector<std::shared_ptr<const PostingList>> found(sets_->size());
  auto counted = [&](const std::optional<TermDocSet>& entry, DocId doc) {
    return doc < bound && entry->docs.contains(doc);
  };
  {
    std::shared_lock postings(postings_->lock);
    for (std::size_t j = 0; j < sets_->size(); ++j) {
      const auto& entry = (*sets_)[j];
      if (!entry) continue;
      // A term repeated in the query reads its postings once.
      std::size_t same = 0;
      while (same < j && !((*sets_)[same] && (*sets_)[same]->id == entry->id)) ++same;
      found[j] = same < j ? found[same] : TRY(postings_->value.term_postings(tx, entry->id));
    }
  }
  std::vector<float> sums(static_cast<std::size_t>(bound), 0.0f);
  // No stored length counts as 0, as for one document. Without the table
  // by id, only the lengths of the ids counted are read.
  std::shared_ptr<const std::vector<DocLength>> by_id;
  std::vector<DocLength> range;
  DocId lo = UINT64_MAX, hi = 0;
  {
    std::shared_lock doc_lengths(doc_lengths_->lock);
    if (auto table = doc_lengths_->value.lengths_by_id(tx)) by_id = std::move(*table);
    if (!by_id) {
      for (std::size_t j = 0; j < sets_->size(); ++j)
        if (found[j])
          for (const auto& p : *found[j])
            if (counted((*sets_)[j], p.doc)) {
              lo = std::min(lo, p.doc);
              hi = std::max(hi, p.doc);
            }
      if (lo > hi) return sums;
      range.assign(static_cast<std::size_t>(hi - lo) + 1, 0);
      TRY(doc_lengths_->value.for_each_length(tx, lo, hi, [&](DocId doc, DocLength len) {
        if (doc >= lo && doc <= hi) range[doc - lo] = len;
        return true;
      }));
    }
  }
  auto length_of = [&](DocId doc) -> DocLength {
    if (by_id) return doc < by_id->size() ? (*by_id)[doc] : 0;
    return range[doc - lo];
  };
  // Entry by entry, so that each document's sum adds its terms in the
  // order `score` adds them.
  for (std::size_t j = 0; j < sets_->size(); ++j) {
    const auto& entry = (*sets_)[j];
    if (!entry) continue;
    const float idf = bm25_.idf(entry->docs.cardinality());
    for (const auto& p : *found[j])
      if (counted(entry, p.doc)) sums[p.doc] += bm25_.term_score(idf, p.tf, static_cast<float>(length_of(p.doc)));
  }
  return sums;
}

}  // namespace engine::idx::ft
