#include "engine/idx/planner/ranked.h"

#include <map>
#include <shared_mutex>
#include <utility>

#include "engine/idx/ft/scorer.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/value.h"

namespace engine::idx::planner {

namespace {

// A whole pass reads every document of an index; below one hit in this
// many documents, the lookups of each hit cost less.
constexpr std::uint64_t kDocsPerHit = 64;
constexpr std::uint32_t kNoPosition = UINT32_MAX;
constexpr ft::DocId kNoDoc = UINT64_MAX;

// One index's documents by record key, and where each id sits among them.
struct IndexDocs {
  std::shared_ptr<const ft::KeyedDocs> keyed;
  std::vector<std::uint32_t> position;  // by document id, below the counter
};

// Nothing where an id lies past the counter, or the counter so far past
// the documents that a table by id would waste more than the pass saves.
Result<std::optional<IndexDocs>> index_docs(const ft::FtIndex& index, kvs::Transaction& tx) {
  std::uint64_t bound = 0;
  {
    std::shared_lock lock(index.doc_ids()->lock);
    bound = index.doc_ids()->value.id_counter();
  }
  std::shared_ptr<const ft::KeyedDocs> keyed = TRY(index.keyed_docs(tx));
  const std::uint64_t count = keyed->docs.size();
  if (count >= kNoPosition || bound > 16 * count + 4096) return std::optional<IndexDocs>();
  IndexDocs out;
  out.position.assign(static_cast<std::size_t>(bound), kNoPosition);
  for (std::size_t i = 0; i < keyed->docs.size(); ++i) {
    const ft::DocId id = keyed->docs[i].id;
    if (id >= bound) return std::optional<IndexDocs>();
    out.position[id] = static_cast<std::uint32_t>(i);
  }
  out.keyed = std::move(keyed);
  return std::optional<IndexDocs>(std::move(out));
}

// For each document of `a`, by position, the id `b` gives the same record
// key; both lists are in key order.
std::vector<ft::DocId> join(const ft::KeyedDocs& a, const ft::KeyedDocs& b) {
  std::vector<ft::DocId> out(a.docs.size(), kNoDoc);
  std::size_t j = 0;
  for (std::size_t i = 0; i < a.docs.size(); ++i) {
    const std::string_view k = a.key(a.docs[i]);
    while (j < b.docs.size() && b.key(b.docs[j]) < k) ++j;
    if (j == b.docs.size()) break;
    if (b.key(b.docs[j]) == k) out[i] = b.docs[j].id;
  }
  return out;
}

struct Access {
  IteratorRef iterator = 0;
  IndexReference ir = 0;
  const ft::FtIndex* index = nullptr;
  std::vector<ft::DocId> hits;
  base::roaring::Bitmap64 set;
};

}  // namespace

Result<std::optional<RankedHits>> ranked_hits(const ctx::ContextPtr& ctx, const QueryExecutor& exe,
                                              kvs::Transaction& tx,
                                              std::span<const IteratorRef> accesses,
                                              std::span<const sql::Value> references, bool distinct) {
  using Served = std::optional<RankedHits>;
  // The accesses, as the executor would build their hits iterators.
  std::vector<Access> list;
  std::uint64_t total = 0;
  for (IteratorRef irf : accesses) {
    const IteratorEntry* e = exe.entry(irf);
    const auto* single = e ? std::get_if<IteratorEntry::Single>(&e->v) : nullptr;
    if (single == nullptr || !single->expression || !single->option.op ||
        !std::holds_alternative<IndexOperator::Matches>(single->option.op->v))
      return Served();
    const sql::DefineIndexStatement* def = exe.definition(single->option.ir);
    const ft::FtIndex* index = exe.fulltext_index(single->option.ir);
    const FullTextEntry* fte = exe.match_expression(*single->expression);
    if (def == nullptr || !std::holds_alternative<sql::Index::Search>(def->index.v) || index == nullptr ||
        fte == nullptr)
      return Served();
    Access a{irf, single->option.ir, index, {}, {}};
    if (auto hits = ft::intersect_term_docs(*fte->match.term_docs)) {
      a.hits = hits->values();
      a.set = std::move(*hits);
    }
    total += a.hits.size();
    list.push_back(std::move(a));
  }
  // The entries the references name; none for NONE.
  std::vector<const FullTextEntry*> refs;
  for (const sql::Value& r : references) {
    const FullTextEntry* fte = exe.full_text_entry(r);
    refs.push_back(fte != nullptr && fte->match.scorer && fte->index ? fte : nullptr);
  }
  std::map<IndexReference, const ft::FtIndex*> indexes;
  for (const Access& a : list) indexes.emplace(a.ir, a.index);
  for (const FullTextEntry* f : refs)
    if (f != nullptr) indexes.emplace(f->index_option.ir, f->index.get());
  std::uint64_t documents = 0;
  for (const auto& [ir, index] : indexes) {
    std::shared_lock lock(index->doc_ids()->lock);
    documents = std::max(documents, index->doc_ids()->value.id_counter());
  }
  if (total == 0 || total * kDocsPerHit < documents) return Served();

  std::map<IndexReference, IndexDocs> docs;
  for (const auto& [ir, index] : indexes) {
    std::optional<IndexDocs> d = TRY(index_docs(*index, tx));
    if (!d || ctx->done() != ctx::Done::None) return Served();
    docs.emplace(ir, std::move(*d));
  }
  std::map<std::pair<IndexReference, IndexReference>, std::vector<ft::DocId>> joins;
  auto joined = [&](IndexReference a, IndexReference b) -> const std::vector<ft::DocId>& {
    auto it = joins.find({a, b});
    if (it == joins.end()) it = joins.emplace(std::pair(a, b), join(*docs.at(a).keyed, *docs.at(b).keyed)).first;
    return it->second;
  };
  std::map<const FullTextEntry*, std::shared_ptr<const std::vector<float>>> scores;
  for (const FullTextEntry* f : refs) {
    if (f == nullptr || scores.contains(f)) continue;
    const std::size_t bound = docs.at(f->index_option.ir).position.size();
    scores.emplace(f, TRY(f->match.scorer->scores(tx, bound)));
    if (ctx->done() != ctx::Done::None) return Served();
  }

  RankedHits out;
  out.width = refs.size();
  for (const auto& [ir, d] : docs) out.keys.push_back(d.keyed);
  out.hits.reserve(static_cast<std::size_t>(total));
  out.scores.reserve(static_cast<std::size_t>(total) * refs.size());
  for (std::size_t k = 0; k < list.size(); ++k) {
    const Access& a = list[k];
    const IndexDocs& own = docs.at(a.ir);
    for (ft::DocId doc : a.hits) {
      // An id without a record (removed since the sets were read) is
      // passed over, as the hits iterator passes over it.
      const std::uint32_t pos = doc < own.position.size() ? own.position[doc] : kNoPosition;
      if (pos == kNoPosition) continue;
      // Found by an earlier access: that one's index holds the record
      // under an id among its hits.
      bool seen = false;
      for (std::size_t e = 0; distinct && e < k && !seen; ++e) {
        const ft::DocId there = list[e].ir == a.ir ? doc : joined(a.ir, list[e].ir)[pos];
        seen = there != kNoDoc && list[e].set.contains(there);
      }
      if (seen) continue;
      out.hits.push_back(RankedHits::Hit{own.keyed->key(own.keyed->docs[pos]), a.iterator, doc});
      for (const FullTextEntry* f : refs) {
        if (f == nullptr) {
          out.scores.emplace_back();
          continue;
        }
        // The hit's own id where its access read the same index, as
        // `score` takes the origin's; else the one the key has there.
        const IndexReference b = f->index_option.ir;
        const ft::DocId id = b == a.ir ? doc : joined(a.ir, b)[pos];
        if (id == kNoDoc) out.scores.emplace_back();
        else out.scores.emplace_back(static_cast<double>((*scores.at(f))[id]));
      }
    }
  }
  return Served(std::move(out));
}

}  // namespace engine::idx::planner
