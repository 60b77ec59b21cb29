/*
 * Reads index entries in batches of record ids, with one `batch` overload for each kind of access.
 * next_batch picks the overload, which goes on from the position kept in the iterator itself, such
 * as a begin key, a queue of keys or a done flag. An empty batch tells the caller that the access
 * is over, so unions, joins and chains move on to their next part before giving one. Joins and
 * chains drive other iterators: a join turns the ids of its outer iterators into lookups in its
 * own index.
 */
#include "engine/idx/planner/iterators.h"

#include <algorithm>

#include "engine/idx/planner/equal_keys.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/rev/stored.h"
#include "engine/sql/stack.h"
#include "engine/sql/statement/define.h"

namespace engine::idx::planner {

namespace {

bool is_done(const ctx::ContextPtr& ctx) { return ctx->done() != ctx::Done::None; }

// An empty batch ends every index read, so no caller may ask for one.
std::uint32_t at_least_one(std::uint32_t size) { return size == 0 ? 1 : size; }

// The record id is taken from the entry's stored value, not from its key.
Result<SharedThing> read_thing(const kvs::Val& v) {
  return std::make_shared<const sql::Thing>(TRY(rev::from_stored_value<sql::Thing>(v)));
}

// A plain index entry yields the id alone: the document id, the distance and the record's value
// stay unset.
BatchEntry entry_of(SharedThing rid, IteratorRef irf) { return BatchEntry{std::move(rid), RecordOrigin{irf, {}, {}}, {}}; }

// The smallest key greater than `k`: 61 becomes 61 00, and no key sorts between the two. As scans
// include their begin, starting here skips `k` but not a longer key that has `k` as its prefix.
key::Key after(const key::Key& k) {
  key::Key n = k;
  n.push_back(0x00);
  return n;
}

// One scan of [begin, end), moving begin past the last key read.
template <class B>
Result<B> prefix_scan(kvs::Transaction& tx, key::Key& begin, const key::Key& end, std::uint32_t size,
                      IteratorRef irf) {
  std::vector<kvs::Pair> pairs = TRY(tx.scan(kvs::Range{begin, end}, size));
  if (pairs.empty()) return B::empty();
  B out = B::with_capacity(pairs.size());
  for (const kvs::Pair& p : pairs) out.add(entry_of(TRY(read_thing(p.second)), irf));
  // Reached only when each id has decoded, so a failed batch leaves `begin` where it was.
  begin = after(pairs.back().first);
  return out;
}

template <class B>
Result<B> batch(IdxEqual& it, const ctx::ContextPtr&, kvs::Transaction& tx, std::uint32_t size) {
  return prefix_scan<B>(tx, it.begin, it.end, size, it.iterator);
}

template <class B>
Result<B> batch(IdxRange& it, const ctx::ContextPtr&, kvs::Transaction& tx, std::uint32_t size) {
  IndexRangeScan& s = it.scan;
  std::vector<kvs::Pair> pairs = TRY(tx.scan(kvs::Range{s.begin, s.end}, size));
  if (pairs.empty()) return B::empty();
  B out = B::with_capacity(pairs.size());
  std::vector<SharedThing> rids;
  rids.reserve(pairs.size());
  // All ids are decoded before `passes` is asked, since that call uses up an exclusion and could
  // not be repeated after a failure.
  for (const kvs::Pair& p : pairs) rids.push_back(TRY(read_thing(p.second)));
  // Moved only once the whole batch has read: a failed one leaves it.
  s.begin = after(pairs.back().first);
  for (std::size_t i = 0; i < pairs.size(); ++i)
    if (s.passes(pairs[i].first)) out.add(entry_of(std::move(rids[i]), it.iterator));
  return out;
}

template <class B>
Result<B> batch(IdxUnion& it, const ctx::ContextPtr& ctx, kvs::Transaction& tx, std::uint32_t size) {
  // The ranges are read one after another. A batch never spans two of them, so it can be shorter
  // than `size` while more ranges are pending; only an empty scan moves on to the next.
  while (it.current) {
    if (is_done(ctx)) return B::empty();
    B b = TRY(prefix_scan<B>(tx, it.current->first, it.current->second, size, it.iterator));
    if (!b.is_empty()) return b;
    if (it.pending.empty()) {
      it.current.reset();
    } else {
      it.current = std::move(it.pending.front());
      it.pending.pop_front();
    }
  }
  return B::empty();
}

template <class B>
Result<B> batch(UniqEqual& it, const ctx::ContextPtr&, kvs::Transaction& tx, std::uint32_t) {
  if (!it.key) return B::empty();
  // The key is used up before the read, so a second call finds none and ends the access, even if
  // this read fails.
  key::Key k = std::move(*it.key);
  it.key.reset();
  auto v = TRY(tx.get(std::move(k)));
  if (!v) return B::empty();
  return B::from_one(entry_of(TRY(read_thing(*v)), it.iterator));
}

template <class B>
Result<B> batch(UniqRange& it, const ctx::ContextPtr&, kvs::Transaction& tx, std::uint32_t size) {
  if (it.done) return B::empty();
  IndexRangeScan& s = it.scan;
  // One key beyond the batch tells whether the scan part is over; counted
  // in 64 bits so that the largest batch size cannot wrap.
  const std::uint64_t ahead = std::uint64_t{size} + 1;
  // With size 2 the scan asks for 3 keys. Of a, b and c, the first two go to the batch and c
  // brings `left` to 0, becoming the next begin without being decoded.
  const auto limit = static_cast<std::uint32_t>(std::min<std::uint64_t>(ahead, UINT32_MAX));
  for (;;) {
    std::vector<kvs::Pair> pairs = TRY(tx.scan(kvs::Range{s.begin, s.end}, limit));
    B out = B::with_capacity(pairs.size());
    std::uint64_t left = ahead;
    bool looked_ahead = false;
    for (kvs::Pair& p : pairs) {
      if (--left == 0) {
        s.begin = std::move(p.first);
        looked_ahead = true;
        break;
      }
      if (!s.passes(p.first)) continue;
      out.add(entry_of(TRY(read_thing(p.second)), it.iterator));
    }
    if (looked_ahead) {
      // The keys before the look-ahead can all be excluded: with size 1 and an excluded begin,
      // nothing is left to give. Scanning on avoids an empty batch, which would end the read too
      // early.
      if (out.is_empty()) continue;
      return out;
    }
    // Scans leave out their end, so the end key is looked up by itself unless it is excluded. This
    // last batch can therefore hold one record more than `size`.
    if (s.passes(s.end)) {
      if (auto v = TRY(tx.get(s.end))) out.add(entry_of(TRY(read_thing(*v)), it.iterator));
    }
    // `begin` has not moved past the keys just read, so without this flag the next call would give
    // them again.
    it.done = true;
    return out;
  }
}

template <class B>
Result<B> batch(UniqUnion& it, const ctx::ContextPtr& ctx, kvs::Transaction& tx, std::uint32_t size) {
  B out = B::with_capacity(std::min<std::size_t>(size, it.keys.size()));
  // Keys without an entry are passed over, so the batch fills from later keys and comes back empty
  // only when none are left or the query is done.
  while (!it.keys.empty()) {
    key::Key k = std::move(it.keys.front());
    it.keys.pop_front();
    if (is_done(ctx)) return out;
    if (auto v = TRY(tx.get(std::move(k)))) {
      out.add(entry_of(TRY(read_thing(*v)), it.iterator));
      if (out.len() >= size) return out;
    }
  }
  return out;
}

// The members of joins and chains can be joins and chains themselves, so the recursion is as deep
// as the plan nests; each step down goes through sql::deep.
template <class B>
Result<B> nested(ThingIterator& it, const ctx::ContextPtr& ctx, kvs::Transaction& tx, std::uint32_t size) {
  return sql::deep([&] { return it.next_batch<B>(ctx, tx, size); });
}

// Replaces `outer_batch`, so it may be called only once that queue is drained. False means that no
// outer iterator has anything left, or that the query is done.
Result<bool> next_outer_batch(JoinState& j, const ctx::ContextPtr& ctx, kvs::Transaction& tx, std::uint32_t size) {
  for (;;) {
    if (is_done(ctx)) return false;
    if (j.outer_current) {
      j.outer_batch = TRY(nested<QueueBatch>(*j.outer_current, ctx, tx, size));
      if (!j.outer_batch.is_empty()) return true;
    }
    if (j.outer_iterators.empty()) {
      j.outer_current.reset();
      return false;
    }
    j.outer_current.emplace(std::move(j.outer_iterators.front()));
    j.outer_iterators.pop_front();
  }
}

Result<bool> next_inner_lookup(JoinState& j, bool unique, const ctx::ContextPtr& ctx, kvs::Transaction& tx,
                               std::uint32_t size) {
  for (;;) {
    if (is_done(ctx)) return false;
    // Taken anew in each round, because next_outer_batch puts another batch in its place.
    auto& queue = j.outer_batch.items();
    while (!queue.empty()) {
      BatchEntry e = std::move(queue.front());
      queue.pop_front();
      std::vector<std::uint8_t> stored = TRY(rev::to_stored_value(*e.rid));
      // Outer iterators can give the same record more than once. For r:1, r:2, r:1 only two
      // lookups are made; a third would return the records of r:1 again. `seen` belongs to the
      // join's state, so this holds across batches.
      if (!j.seen.emplace(stored.begin(), stored.end()).second) continue;
      // The outer record's id becomes the value searched for: the join's index is on the field
      // that links to that record.
      const sql::Value id(*e.rid);
      if (unique) {
        UniqueEqualState k = TRY(unique_equal_key(j.iterator, j.ns, j.db, *j.ix, id));
        j.inner_current.emplace(UniqEqual{j.iterator, std::move(k.key)});
      } else {
        EqualRangeState k = TRY(equal_key_range(j.iterator, j.ns, j.db, *j.ix, id));
        j.inner_current.emplace(IdxEqual{j.iterator, std::move(k.beg), std::move(k.end)});
      }
      return true;
    }
    if (!TRY(next_outer_batch(j, ctx, tx, size))) return false;
  }
}

// Drains the current inner lookup before asking for the next, so outer records are fetched only as
// needed. A lookup that finds nothing does not end the join.
template <class B>
Result<B> join_batch(JoinState& j, bool unique, const ctx::ContextPtr& ctx, kvs::Transaction& tx,
                     std::uint32_t size) {
  for (;;) {
    if (is_done(ctx)) return B::empty();
    if (j.inner_current) {
      B b = TRY(nested<B>(*j.inner_current, ctx, tx, size));
      if (!b.is_empty()) return b;
    }
    if (!TRY(next_inner_lookup(j, unique, ctx, tx, size))) return B::empty();
  }
}

template <class B>
Result<B> batch(IdxJoin& it, const ctx::ContextPtr& ctx, kvs::Transaction& tx, std::uint32_t size) {
  return join_batch<B>(*it.state, false, ctx, tx, size);
}

template <class B>
Result<B> batch(UniqJoin& it, const ctx::ContextPtr& ctx, kvs::Transaction& tx, std::uint32_t size) {
  return join_batch<B>(*it.state, true, ctx, tx, size);
}

template <class B>
Result<B> batch(Matches& it, const ctx::ContextPtr& ctx, kvs::Transaction& tx, std::uint32_t size) {
  if (!it.hits) return B::empty();
  // `hits_left` only sizes the batch. The end comes from `hits` itself, and the count stops at
  // zero rather than wrapping.
  B out = B::with_capacity(static_cast<std::size_t>(std::min<std::uint64_t>(size, it.hits_left)));
  while (out.len() < size) {
    if (is_done(ctx)) break;
    auto hit = it.hits->next(tx, true);
    if (!hit) {
      it.hits->drop_ahead();
      return fail(std::move(hit.error()));
    }
    if (!*hit) break;
    // The document id travels with the record, so that search functions can use it without looking
    // it up again.
    out.add(BatchEntry{std::make_shared<const sql::Thing>(std::move((*hit)->first)),
                       RecordOrigin{it.iterator, (*hit)->second, std::nullopt}, nullptr});
    if (it.hits_left > 0) --it.hits_left;
  }
  // Keys read ahead serve this batch only: the next one reads them again.
  it.hits->drop_ahead();
  return out;
}

// The search is already finished, so this only hands out its results from the front, in their
// order. Each takes along its distance and the record's value, if the search kept one.
template <class B>
Result<B> batch(Knn& it, const ctx::ContextPtr& ctx, kvs::Transaction&, std::uint32_t size) {
  B out = B::with_capacity(std::min<std::size_t>(size, it.results.size()));
  while (out.len() < size && !it.results.empty()) {
    if (is_done(ctx)) break;
    KnnResult r = std::move(it.results.front());
    it.results.pop_front();
    out.add(BatchEntry{std::move(r.rid), RecordOrigin{it.iterator, {}, r.distance}, std::move(r.value)});
  }
  return out;
}

template <class B>
Result<B> batch(Chain& it, const ctx::ContextPtr& ctx, kvs::Transaction& tx, std::uint32_t size) {
  ChainState& s = *it.state;
  for (;;) {
    // The current member is asked until it gives an empty batch; only then does the next one
    // start, so members never mix within a batch.
    if (s.current) {
      B b = TRY(nested<B>(*s.current, ctx, tx, size));
      if (!b.is_empty()) return b;
    }
    if (s.queue.empty()) {
      s.current.reset();
      return B::empty();
    }
    s.current.emplace(std::move(s.queue.front()));
    s.queue.pop_front();
  }
}

}  // namespace

// Not a pure test: an exclusion is dropped once it has matched, so asking twice about an excluded
// key gives false, then true. Ask once per key read.
bool IndexRangeScan::passes(const key::Key& k) {
  if (excluded_begin && *excluded_begin == k) {
    excluded_begin.reset();
    return false;
  }
  if (excluded_end && *excluded_end == k) {
    excluded_end.reset();
    return false;
  }
  return true;
}

ThingIterator::ThingIterator(ThingIterator&&) noexcept = default;
ThingIterator& ThingIterator::operator=(ThingIterator&&) noexcept = default;
ThingIterator::~ThingIterator() = default;

template <class B>
Result<B> ThingIterator::next_batch(const ctx::ContextPtr& ctx, kvs::Transaction& tx, std::uint32_t size) {
  const std::uint32_t n = at_least_one(size);
  // Passed by reference, since the overloads advance the state inside `v`. A new kind of access
  // needs its own `batch` overload to compile.
  return std::visit([&](auto& k) { return batch<B>(k, ctx, tx, n); }, v);
}

// The template's body is visible only here, so other sources can link just these two batch types;
// another one needs its own line.
template Result<ListBatch> ThingIterator::next_batch<ListBatch>(const ctx::ContextPtr&, kvs::Transaction&,
                                                                 std::uint32_t);
template Result<QueueBatch> ThingIterator::next_batch<QueueBatch>(const ctx::ContextPtr&, kvs::Transaction&,
                                                                   std::uint32_t);

ThingIterator make_chain(IteratorRef irf, std::deque<ThingIterator> members) {
  auto s = std::make_unique<ChainState>();
  s->queue = std::move(members);
  return ThingIterator(Chain{irf, std::move(s)});
}

// `unique` describes `ix`, the index looked up for each outer record: one key if set, a key range
// if not. It says nothing of the outer iterators.
ThingIterator make_join(IteratorRef irf, std::string ns, std::string db, IndexDefinition ix,
                        std::deque<ThingIterator> outer, bool unique) {
  auto s = std::make_unique<JoinState>();
  s->ns = std::move(ns);
  s->db = std::move(db);
  s->ix = std::move(ix);
  s->iterator = irf;
  s->outer_iterators = std::move(outer);
  if (unique) return ThingIterator(UniqJoin{irf, std::move(s)});
  return ThingIterator(IdxJoin{irf, std::move(s)});
}

}  // namespace engine::idx::planner
