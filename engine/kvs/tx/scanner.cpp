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
Result<bool> Scanner<Item>::fetch() {
  Range r{start_, end_};
  buffer_.clear();
  if constexpr (std::is_same_v<Item, Pair>) {
    read_.clear();
    const bool more = TRY(tx_->scan_into(std::move(r), batch_, kFetchBytes, version_, read_));
    buffer_.reserve(read_.size());
    for (std::size_t i = 0; i < read_.size(); ++i) {
      const auto k = read_.key(i), v = read_.val(i);
      buffer_.emplace_back(Key(k.begin(), k.end()), Val(v.begin(), v.end()));
    }
    // A batch of large records gives its room back with them.
    if (read_.bytes() >= kFetchBytes) read_ = PairBuffer();
    return more;
  } else {
    buffer_ = TRY(tx_->keys(std::move(r), batch_, version_));
    return buffer_.size() == batch_;
  }
}

template <class Item>
Result<std::optional<Item>> Scanner<Item>::next() {
  if (next_ == buffer_.size()) {
    if (exhausted_) return std::nullopt;
    next_ = 0;
    auto more = fetch();
    if (!more) return fail(std::move(more.error()));
    if (buffer_.empty()) {
      exhausted_ = true;
      return std::nullopt;
    }
    if (!*more) exhausted_ = true;
    // The smallest key after the last one: 0xFF here would skip every key
    // that extends the last key.
    start_ = append(key_of(buffer_.back()), 0x00);
  }
  return std::move(buffer_[next_++]);
}

template class Scanner<Pair>;
template class Scanner<Key>;

}  // namespace engine::kvs
