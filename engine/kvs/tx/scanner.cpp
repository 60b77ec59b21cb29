#include "engine/kvs/tx/scanner.h"

#include <algorithm>
#include <type_traits>

#include "engine/cnf/settings.h"

namespace engine::kvs {

namespace {
const Key& key_of(const Pair& p) { return p.first; }
const Key& key_of(const Key& k) { return k; }
}  // namespace

template <class Item>
Scanner<Item>::Scanner(std::shared_ptr<Transaction> tx, Range range, Version version)
    : tx_(std::move(tx)),
      version_(version),
      start_(std::move(range.start)),
      end_(std::move(range.end)),
      batch_(std::min(cnf::NORMAL_FETCH_SIZE.get(), cnf::MAX_STREAM_BATCH_SIZE.get())) {}

template <class Item>
Result<std::vector<Item>> Scanner<Item>::fetch() {
  Range r{start_, end_};
  if constexpr (std::is_same_v<Item, Pair>)
    return tx_->scan(std::move(r), batch_, version_);
  else
    return tx_->keys(std::move(r), batch_, version_);
}

template <class Item>
Result<std::optional<Item>> Scanner<Item>::next() {
  if (next_ == buffer_.size()) {
    if (exhausted_) return std::nullopt;
    auto got = fetch();
    if (!got) return fail(std::move(got.error()));
    if (got->empty()) {
      exhausted_ = true;
      return std::nullopt;
    }
    if (got->size() < batch_) exhausted_ = true;
    // The smallest key after the last one: 0xFF here would skip every key
    // that extends the last key.
    start_ = append(key_of(got->back()), 0x00);
    buffer_ = std::move(*got);
    next_ = 0;
  }
  return std::move(buffer_[next_++]);
}

template class Scanner<Pair>;
template class Scanner<Key>;

}  // namespace engine::kvs
