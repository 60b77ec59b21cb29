#pragma once
// The iterators behind planned index accesses: each yields, in batches, the
// record ids one access selects, stamped with the access's number. An empty
// batch means the iterator is exhausted (or its context is done); asking
// again gives another empty batch. A failed batch is discarded whole.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "engine/ctx/context.h"
#include "engine/ctx/iterator_record.h"
#include "engine/idx/ft/hits.h"
#include "engine/idx/planner/tree.h"
#include "engine/key/writer.h"

namespace engine::kvs {
class Transaction;
}

namespace engine::idx::planner {

using SharedThing = std::shared_ptr<const sql::Thing>;

// One record of a batch; the value only where the access read it already.
struct BatchEntry {
  SharedThing rid;
  RecordOrigin origin;
  SharedValue value;
};

// The collector one batch call fills, in either form: a list (what the
// record processor asks for) or a queue consumed from the front (what a
// join asks of its outer iterators).
template <class C>
class RecordBatch {
 public:
  static RecordBatch empty() { return {}; }
  static RecordBatch with_capacity(std::size_t n) {
    RecordBatch b;
    if constexpr (requires { b.items_.reserve(n); }) b.items_.reserve(n);
    return b;
  }
  static RecordBatch from_one(BatchEntry e) {
    RecordBatch b;
    b.items_.push_back(std::move(e));
    return b;
  }
  void add(BatchEntry e) { items_.push_back(std::move(e)); }
  std::size_t len() const { return items_.size(); }
  bool is_empty() const { return items_.empty(); }
  C& items() { return items_; }
  const C& items() const { return items_; }

 private:
  C items_;
};
using ListBatch = RecordBatch<std::vector<BatchEntry>>;
using QueueBatch = RecordBatch<std::deque<BatchEntry>>;

// The keys of a range scan. An excluded key suppresses one key equal to it,
// the first time it is met.
struct IndexRangeScan {
  key::Key begin;
  key::Key end;
  std::optional<key::Key> excluded_begin;
  std::optional<key::Key> excluded_end;

  bool passes(const key::Key& k);
};

using KeySpan = std::pair<key::Key, key::Key>;

struct IdxEqual {
  IteratorRef iterator = 0;
  key::Key begin;
  key::Key end;
};
struct IdxRange {
  IteratorRef iterator = 0;
  IndexRangeScan scan;
};
struct IdxUnion {
  IteratorRef iterator = 0;
  std::optional<KeySpan> current;
  std::deque<KeySpan> pending;
};
struct JoinState;
struct IdxJoin {
  IteratorRef iterator = 0;
  std::unique_ptr<JoinState> state;
};
struct UniqEqual {
  IteratorRef iterator = 0;
  std::optional<key::Key> key;
};
struct UniqRange {
  IteratorRef iterator = 0;
  IndexRangeScan scan;
  bool done = false;
};
struct UniqUnion {
  IteratorRef iterator = 0;
  std::deque<key::Key> keys;
};
struct UniqJoin {
  IteratorRef iterator = 0;
  std::unique_ptr<JoinState> state;
};
// The records holding every term of a MATCHES condition, by ascending
// document id; no hits when no record can match.
struct Matches {
  IteratorRef iterator = 0;
  std::optional<ft::DocHits> hits;
  // Sizes the batches; only hits handed out count down.
  std::uint64_t hits_left = 0;
};
// One nearest-neighbour result found while planning.
struct KnnResult {
  SharedThing rid;
  double distance = 0;
  SharedValue value;
};
struct Knn {
  IteratorRef iterator = 0;
  std::deque<KnnResult> results;
};
struct ChainState;
struct Chain {
  IteratorRef iterator = 0;
  std::unique_ptr<ChainState> state;
};

class ThingIterator {
 public:
  using Kind = std::variant<IdxEqual, IdxRange, IdxUnion, IdxJoin, UniqEqual, UniqRange, UniqUnion, UniqJoin, Matches,
                            Knn, Chain>;
  Kind v;

  template <class K>
    requires std::is_constructible_v<Kind, K&&>
  ThingIterator(K&& k) : v(std::forward<K>(k)) {}
  ThingIterator(ThingIterator&&) noexcept;
  ThingIterator& operator=(ThingIterator&&) noexcept;
  ~ThingIterator();

  // At most `size` entries (a size of 0 counts as 1), in the iterator's own
  // order. Instantiated for ListBatch and QueueBatch.
  template <class B>
  Result<B> next_batch(const ctx::ContextPtr& ctx, kvs::Transaction& tx, std::uint32_t size);
};

struct ChainState {
  std::optional<ThingIterator> current;
  std::deque<ThingIterator> queue;
};

struct JoinState {
  std::string ns;
  std::string db;
  IndexDefinition ix;
  IteratorRef iterator = 0;
  std::deque<ThingIterator> outer_iterators;
  std::optional<ThingIterator> outer_current;
  QueueBatch outer_batch;
  std::optional<ThingIterator> inner_current;
  // The stored form of every outer record id looked up so far.
  std::unordered_set<std::string> seen;
};

// A chain over `members`, drained front to back.
ThingIterator make_chain(IteratorRef irf, std::deque<ThingIterator> members);
// A join over the outer iterators; an IdxJoin on a plain index, a UniqJoin
// on a unique one.
ThingIterator make_join(IteratorRef irf, std::string ns, std::string db, IndexDefinition ix,
                        std::deque<ThingIterator> outer, bool unique);

}  // namespace engine::idx::planner
