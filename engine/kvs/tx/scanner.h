#pragma once
// A key range of a transaction as a stream of its entries, ascending, read
// from the store one batch at a time. Each fetch holds the transaction's
// mutex for that one read only, so other operations of the transaction may
// run between fetches. One scanner is driven by one thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/kvs/tx/transaction.h"

namespace engine::kvs {

// A batch of pairs ends, too, after the pair that brings its keys and
// values to this many bytes: large records come about one at a time, small
// ones a whole batch at a time.
inline constexpr std::size_t kFetchBytes = std::size_t{1} << 20;

// Item is Pair (fetched with scan_into, at most kFetchBytes past one pair)
// or Key (fetched with keys).
template <class Item>
class Scanner {
 public:
  // The batch is the normal fetch size capped by the stream batch size,
  // both read now.
  Scanner(std::shared_ptr<Transaction> tx, Range range, Version version = std::nullopt);

  // The next entry, nullopt at the end of the range, or the error of a
  // fetch; asking again after an error fetches again from the same place.
  Result<std::optional<Item>> next();

  std::uint32_t batch() const { return batch_; }

 private:
  // Reads the next batch; whether the range may go on past it.
  Result<bool> fetch();
  // The entries of the last batch.
  std::size_t held() const;

  std::shared_ptr<Transaction> tx_;
  Version version_;
  Key start_;
  Key end_;
  // The last batch, handed out from `next_` on: keys as read, pairs in the
  // buffer they were read into.
  std::vector<Key> buffer_;
  PairBuffer read_;
  std::size_t next_ = 0;
  std::uint32_t batch_;
  bool exhausted_ = false;
};

using PairScanner = Scanner<Pair>;
using KeyScanner = Scanner<Key>;

extern template class Scanner<Pair>;
extern template class Scanner<Key>;

}  // namespace engine::kvs
