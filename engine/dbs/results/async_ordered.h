#pragma once
// Rows of a PARALLEL SELECT with ORDER BY, ordered while the iteration still
// runs: batches of rows go over a bounded channel to a thread of the
// collector's own, which files each row into a left-leaning red-black tree
// of row indices (or, for ORDER BY RAND(), into a random permutation). After
// the last row only the last batch and the read-out remain.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/ctx/options.h"
#include "engine/err/error.h"
#include "engine/sql/value.h"

namespace engine::sql {
struct OrderList;
}

namespace engine::dbs::results {
class SortKeys;
}

namespace engine::dbs::results {

// Row indices linked by position in one flat list; nodes are never removed.
// Rows are filed in order, so a node's position is its row. The links and
// each row's leading integer operand sit together in 16 bytes and the
// colours apart, so a step down the tree reads one small node.
class RowIndexTree {
 public:
  static constexpr std::uint32_t kNil = UINT32_MAX;
  // A node as seen from outside, for inspection.
  struct Node {
    std::uint32_t left = kNil;
    std::uint32_t right = kNil;
    std::uint32_t row = 0;
    bool red = true;
  };

  // Files row `i` of `rows` by its keys; `i` is the count filed so far. A
  // row equal to a node's goes to its right, so equal rows come out in
  // arrival order.
  void insert(const std::vector<sql::Value>& rows, const SortKeys& keys, std::uint32_t i);
  // The row indices in ascending order; the tree is used up.
  std::vector<std::uint32_t> take_order();

  std::vector<Node> nodes() const;
  std::uint32_t root() const { return root_; }

 private:
  struct Link {
    std::uint32_t left = kNil;
    std::uint32_t right = kNil;
    std::int64_t first = 0;
  };
  // The colour in the low bit, the kind of the first operand (SortKeys)
  // above it.
  static constexpr std::uint8_t kRed = 1, kKindShift = 1;

  std::uint32_t insert_at(std::uint32_t h, const std::vector<sql::Value>& rows, const SortKeys& keys,
                          std::uint32_t i);
  std::uint32_t rotate_left(std::uint32_t h);
  std::uint32_t rotate_right(std::uint32_t h);
  bool is_red(std::uint32_t n) const { return n != kNil && (flags_[n] & kRed); }
  void set_red(std::uint32_t n, bool red) { flags_[n] = static_cast<std::uint8_t>((flags_[n] & ~kRed) | (red ? kRed : 0)); }

  std::vector<Link> links_;
  std::vector<std::uint8_t> flags_;
  std::uint32_t root_ = kNil;
};

class AsyncOrdered {
 public:
  static constexpr std::size_t kBatchSize = 1024;
  static constexpr std::size_t kChannelBatches = 128;

  // Starts the collecting thread; without `orders` the rows come out in
  // random order. Fails with Internal when no thread can be started.
  static Result<std::unique_ptr<AsyncOrdered>> start(std::optional<sql::OrderList> orders, ctx::FastPaths paths);
  AsyncOrdered(const AsyncOrdered&) = delete;
  AsyncOrdered& operator=(const AsyncOrdered&) = delete;
  // Ends the collecting thread, discarding what it gathered.
  ~AsyncOrdered();

  Result<void> push(sql::Value row);
  // Sends the last batch, closes the channel and waits for the output.
  Result<void> finalize();
  // Rows pushed, or the output's length once finalised.
  std::size_t len() const;
  Result<void> start_limit(std::optional<std::uint32_t> start, std::optional<std::uint32_t> limit);
  Result<std::vector<sql::Value>> take();
  // Every row (in no particular order), the collector starting afresh.
  Result<std::vector<sql::Value>> take_pushed();

  // How many batches have gone over the channel.
  std::size_t batches_sent() const { return sent_; }

 private:
  struct State;
  AsyncOrdered(std::optional<sql::OrderList> orders, ctx::FastPaths paths);
  Result<void> launch();
  Result<void> send_batch();

  std::unique_ptr<sql::OrderList> orders_;
  ctx::FastPaths paths_;

  std::unique_ptr<State> state_;
  std::vector<sql::Value> batch_;
  std::optional<std::vector<sql::Value>> result_;
  std::size_t pushed_ = 0;
  std::size_t sent_ = 0;
};

}  // namespace engine::dbs::results
