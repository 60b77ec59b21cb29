#include "engine/kvs/tx/scanner.h"

#include <algorithm>
#include <type_traits>

#include "engine/cnf/settings.h"

namespace engine::kvs {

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
  if constexpr (std::is_same_v<Item, Pair>) {
    // A batch of large records gives its room back before the next one.
    if (read_.bytes() >= kFetchBytes) read_ = PairBuffer();
    else read_.clear();
    auto more = tx_->scan_into(std::move(r), batch_, kFetchBytes, version_, read_);
    // A failed read hands out nothing of what it read.
    if (!more) read_.clear();
    return more;
  } else {
    buffer_ = TRY(tx_->keys(std::move(r), batch_, version_));
    return buffer_.size() == batch_;
  }
}

template <class Item>
std::size_t Scanner<Item>::held() const {
  if constexpr (std::is_same_v<Item, Pair>) return read_.size();
  else return buffer_.size();
}

template <class Item>
Result<std::optional<Item>> Scanner<Item>::next() {
  if (next_ == held()) {
    if (exhausted_) return std::nullopt;
    next_ = 0;
    auto more = fetch();
    if (!more) return fail(std::move(more.error()));
    if (held() == 0) {
      exhausted_ = true;
      return std::nullopt;
    }
    if (!*more) exhausted_ = true;
    // The smallest key after the last one: 0xFF here would skip every key
    // that extends the last key.
    if constexpr (std::is_same_v<Item, Pair>) {
      const auto k = read_.key(read_.size() - 1);
      start_.assign(k.begin(), k.end());
      start_.push_back(0x00);
    } else {
      start_ = append(buffer_.back(), 0x00);
    }
  }
  if constexpr (std::is_same_v<Item, Pair>) {
    // Copied out as handed on: the batch is held once, as it was read.
    const auto k = read_.key(next_), v = read_.val(next_);
    ++next_;
    return Pair(Key(k.begin(), k.end()), Val(v.begin(), v.end()));
  } else {
    return std::move(buffer_[next_++]);
  }
}

template class Scanner<Pair>;
template class Scanner<Key>;

}  // namespace engine::kvs
