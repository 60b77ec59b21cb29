/*
 * Collects rows on a second thread that orders or shuffles them while the producer is still
 * pushing. The producer fills a batch and sends it over a bounded channel; the thread appends the
 * rows to its own list and files only their indices, in a tree or in a random permutation.
 * Dropping the sender ends the thread's loop, after which it moves the rows into the output in
 * index order. The owner reads that output only after joining the thread, and can then launch a
 * new one.
 */
#include "engine/dbs/results/async_ordered.h"

#include <atomic>
#include <random>
#include <utility>

#include "base/channel.h"
#include "base/thread.h"
#include "engine/dbs/results/order.h"
#include "engine/dbs/results/results.h"
#include "engine/sql/clause.h"

namespace engine::dbs::results {

using Batch = std::vector<sql::Value>;

// ------------------------------------------------------------------ tree

std::uint32_t RowIndexTree::rotate_left(std::uint32_t h) {
  // The child x moves up and takes over h's colour while h turns red, so the number of black nodes
  // on each path is unchanged. The caller must store the returned index in place of h.
  const std::uint32_t x = links_[h].right;
  links_[h].right = links_[x].left;
  links_[x].left = h;
  set_red(x, is_red(h));
  set_red(h, true);
  return x;
}

std::uint32_t RowIndexTree::rotate_right(std::uint32_t h) {
  const std::uint32_t x = links_[h].left;
  links_[h].left = links_[x].right;
  links_[x].right = h;
  set_red(x, is_red(h));
  set_red(h, true);
  return x;
}

// The depth stays below twice the binary logarithm of the rows, so the
// recursion is shallow.
std::uint32_t RowIndexTree::insert_at(std::uint32_t h, const std::vector<sql::Value>& rows, const SortKeys& keys,
                                      std::uint32_t i) {
  // A row's index is also its node's position, so the new node is already in the lists and only
  // has to be linked here.
  if (h == kNil) return i;
  const auto kind = [&](std::uint32_t n) { return static_cast<SortKeys::First>(flags_[n] >> kKindShift); };
  const SortKeys::Entry a{links_[i].first, i, kind(i)};
  const SortKeys::Entry b{links_[h].first, h, kind(h)};
  // Only a strictly smaller row goes left, which is what puts equal rows after the ones filed
  // before them.
  if (keys.less(rows, a, b)) {
    const std::uint32_t l = insert_at(links_[h].left, rows, keys, i);
    links_[h].left = l;
  } else {
    const std::uint32_t r = insert_at(links_[h].right, rows, keys, i);
    links_[h].right = r;
  }
  // The order of these three steps matters: a red right child is turned left first, then two reds
  // in a row on the left are rotated right, and that can leave two red children for the colour
  // flip. Filing 1, 2, 3 rotates once at 2, then finds 1 and 3 both red under 2 and flips them to
  // black.
  if (is_red(links_[h].right) && !is_red(links_[h].left)) h = rotate_left(h);
  if (is_red(links_[h].left) && is_red(links_[links_[h].left].left)) h = rotate_right(h);
  if (is_red(links_[h].left) && is_red(links_[h].right)) {
    set_red(h, !is_red(h));
    set_red(links_[h].left, !is_red(links_[h].left));
    set_red(links_[h].right, !is_red(links_[h].right));
  }
  return h;
}

void RowIndexTree::insert(const std::vector<sql::Value>& rows, const SortKeys& keys, std::uint32_t i) {
  // The keys of row i must have been added before this call, and the node must be appended before
  // the descent, which reads its operand and kind by position.
  const SortKeys::Entry e = keys.entry(i);
  links_.push_back(Link{kNil, kNil, e.first});
  flags_.push_back(static_cast<std::uint8_t>(kRed | (static_cast<std::uint8_t>(e.kind) << kKindShift)));
  root_ = insert_at(root_, rows, keys, i);
  // A colour flip at the top can leave the root red, and the tree relies on a black root.
  set_red(root_, false);
}

std::vector<RowIndexTree::Node> RowIndexTree::nodes() const {
  std::vector<Node> out;
  out.reserve(links_.size());
  for (std::uint32_t n = 0; n < links_.size(); ++n) out.push_back(Node{links_[n].left, links_[n].right, n, is_red(n)});
  return out;
}

// Walks the tree in order with an explicit stack instead of recursion. With root 1 and children 0
// and 2, the stack holds 1 and 0; 0 comes out, then 1 is popped, its right child 2 is stacked, and
// 1 and 2 follow.
std::vector<std::uint32_t> RowIndexTree::take_order() {
  std::vector<std::uint32_t> out;
  out.reserve(links_.size());
  std::vector<std::uint32_t> stack;
  // Each node's left chain goes on the stack, cut from its parent on the way.
  auto descend = [&](std::uint32_t n) {
    while (n != kNil) {
      stack.push_back(n);
      n = std::exchange(links_[n].left, kNil);
    }
  };
  descend(std::exchange(root_, kNil));
  while (!stack.empty()) {
    const std::uint32_t n = stack.back();
    stack.pop_back();
    descend(std::exchange(links_[n].right, kNil));
    out.push_back(n);
  }
  links_.clear();
  flags_.clear();
  return out;
}

// ------------------------------------------------------------- collector

namespace {

// Moves each row out and leaves NONE behind, so an index may occur only once in the order.
std::vector<sql::Value> take_by_index(std::vector<sql::Value>& values, const std::vector<std::uint32_t>& order) {
  std::vector<sql::Value> out;
  out.reserve(values.size());
  for (std::uint32_t i : order) out.push_back(std::exchange(values[i], sql::Value()));
  return out;
}

// Keeps `ordering` a uniformly random permutation of every index added.
void add_random_batch(std::mt19937_64& rng, std::vector<sql::Value>& values, std::vector<std::uint32_t>& ordering,
                      Batch batch) {
  const std::size_t k = ordering.size();
  for (std::size_t i = 0; i < batch.size(); ++i) ordering.push_back(static_cast<std::uint32_t>(k + i));
  for (sql::Value& v : batch) values.push_back(std::move(v));
  // The first batch is shuffled as a whole, from the back. Later batches insert index by index:
  // each new one swaps with a position from 0 up to its own, so every place is equally likely.
  // With [1, 0] and new index 2, picking position 0 gives [2, 0, 1].
  if (k == 0) {
    for (std::size_t i = ordering.size(); i >= 2; --i) {
      std::uniform_int_distribution<std::size_t> pick(0, i - 1);
      std::swap(ordering[i - 1], ordering[pick(rng)]);
    }
  } else {
    for (std::size_t i = k; i < ordering.size(); ++i) {
      std::uniform_int_distribution<std::size_t> pick(0, i);
      std::swap(ordering[i], ordering[pick(rng)]);
    }
  }
}

std::mt19937_64 seeded_generator() {
  std::random_device dev;
  std::seed_seq seq{dev(), dev(), dev(), dev(), dev(), dev(), dev(), dev()};
  return std::mt19937_64(seq);
}

}  // namespace

// Shared by the owner and the collecting thread, which holds a plain pointer to it. It must
// therefore stay alive until the thread is joined.
struct AsyncOrdered::State {
  std::optional<base::channel::Sender<Batch>> tx;
  // Raised when the collector goes before finalising: the thread stops
  // filing rows nobody will read.
  std::atomic<bool> abandoned{false};
  // Written by the thread before it ends; read after the join.
  std::optional<std::vector<sql::Value>> output;
  std::optional<base::thread::Thread> thread;
};

AsyncOrdered::AsyncOrdered(std::optional<sql::OrderList> orders, ctx::FastPaths paths) : paths_(paths) {
  if (orders) orders_ = std::make_unique<sql::OrderList>(std::move(*orders));
}

Result<std::unique_ptr<AsyncOrdered>> AsyncOrdered::start(std::optional<sql::OrderList> orders, ctx::FastPaths paths) {
  std::unique_ptr<AsyncOrdered> c(new AsyncOrdered(std::move(orders), paths));
  TRY(c->launch());
  return c;
}

// Resets everything a run uses except sent_, which keeps counting across restarts.
Result<void> AsyncOrdered::launch() {
  state_ = std::make_unique<State>();
  batch_.clear();
  batch_.reserve(kBatchSize);
  result_.reset();
  pushed_ = 0;
  auto [tx, rx] = base::channel::bounded<Batch>(kChannelBatches);
  state_->tx = std::move(tx);
  State* st = state_.get();
  std::optional<sql::OrderList> orders;
  // The thread gets its own copy, since orders_ is needed again when take_pushed launches a new
  // run.
  if (orders_) orders = *orders_;
  auto body = [st, rx = std::move(rx), orders = std::move(orders), paths = paths_]() mutable {
    std::vector<sql::Value> values;
    if (orders) {
      RowIndexTree tree;
      SortKeys keys(*orders, paths);
      while (auto batch = rx.recv()) {
        if (st->abandoned.load(std::memory_order_relaxed)) return;
        const auto k = static_cast<std::uint32_t>(values.size());
        for (sql::Value& v : *batch) values.push_back(std::move(v));
        for (auto i = k; i < values.size(); ++i) {
          keys.add(values[i]);
          tree.insert(values, keys, i);
        }
      }
      // The loop also ends when the channel closes, so the flag is tested once more before the
      // read-out is built.
      if (st->abandoned.load(std::memory_order_relaxed)) return;
      st->output = take_by_index(values, tree.take_order());
    } else {
      std::mt19937_64 rng = seeded_generator();
      std::vector<std::uint32_t> ordering;
      while (auto batch = rx.recv()) {
        if (st->abandoned.load(std::memory_order_relaxed)) return;
        add_random_batch(rng, values, ordering, std::move(*batch));
      }
      if (st->abandoned.load(std::memory_order_relaxed)) return;
      st->output = take_by_index(values, ordering);
    }
  };
  // The tree's recursion is shallow; a modest stack is plenty.
  auto t = base::thread::Thread::spawn(std::size_t(1) << 20, std::move(body));
  if (!t) {
    // Without a thread there is nothing to join, and with the state gone a later send fails with
    // an error.
    state_.reset();
    return fail(err::Internal(t.error()));
  }
  state_->thread = std::move(*t);
  return {};
}

// The flag is raised before the sender is dropped, so a thread woken by the close can skip the
// read-out. The join comes last, before the state is destroyed.
AsyncOrdered::~AsyncOrdered() {
  if (!state_) return;
  state_->abandoned.store(true, std::memory_order_relaxed);
  state_->tx.reset();
  if (state_->thread) state_->thread->join();
}

Result<void> AsyncOrdered::push(sql::Value row) {
  batch_.push_back(std::move(row));
  ++pushed_;
  if (batch_.size() >= kBatchSize) return send_batch();
  return {};
}

Result<void> AsyncOrdered::send_batch() {
  Batch b = std::exchange(batch_, {});
  batch_.reserve(kBatchSize);
  if (!state_ || !state_->tx) return fail(err::Internal("No channel"));
  if (auto r = state_->tx->send(std::move(b)); !r) return fail(err::Internal("channel closed"));
  ++sent_;
  return {};
}

// Closing the channel must come before the join, or the thread would wait for more batches
// forever. A repeated call returns at once, either because the result is there or because the
// state has been used up.
Result<void> AsyncOrdered::finalize() {
  if (result_) return {};
  if (!batch_.empty()) TRY(send_batch());
  if (!state_) return {};
  state_->tx.reset();
  std::unique_ptr<State> st = std::move(state_);
  if (st->thread) st->thread->join();
  if (!st->output) return fail(err::Internal("the collecting thread ended without an output"));
  result_ = std::move(st->output);
  return {};
}

std::size_t AsyncOrdered::len() const { return result_ ? result_->size() : pushed_; }

Result<void> AsyncOrdered::start_limit(std::optional<std::uint32_t> start, std::optional<std::uint32_t> limit) {
  TRY(finalize());
  if (result_) result_ = start_limit_in_memory(std::move(*result_), start, limit);
  return {};
}

Result<std::vector<sql::Value>> AsyncOrdered::take() {
  TRY(finalize());
  if (!result_) return std::vector<sql::Value>{};
  std::vector<sql::Value> out = std::move(*result_);
  result_.reset();
  return out;
}

// The old thread has been joined by take before launch replaces the state and clears the counters.
Result<std::vector<sql::Value>> AsyncOrdered::take_pushed() {
  std::vector<sql::Value> rows = TRY(take());
  TRY(launch());
  return rows;
}

}  // namespace engine::dbs::results
