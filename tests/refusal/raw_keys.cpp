/*
 * Walks a datastore's key range in batches inside a read transaction, either to keep every pair in
 * memory or to compare the pairs with ones kept earlier. Both walks resume just past the last key
 * seen and end on an empty batch. A failed scan becomes a message in the result, and the
 * transaction is cancelled on the way out. Two kept readings can also be compared with no store at
 * hand, by a merge that relies on both being in key order.
 */
#include "tests/refusal/raw_keys.h"

#include <algorithm>
#include <cstdio>

#include "engine/kvs/tx/transaction.h"

namespace refusal {

namespace {

constexpr std::uint32_t kBatch = 10000;

engine::kvs::Range whole() { return {{}, engine::kvs::Key(16, 0xff)}; }

}  // namespace

std::string printable(const engine::kvs::Key& k) {
  std::string s;
  for (std::uint8_t b : k) {
    if (b >= 0x20 && b < 0x7f) {
      s += static_cast<char>(b);
    } else {
      char hex[5];
      // Four characters and the terminator fill the buffer: byte 0x0a gives \x0a.
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      s += hex;
    }
  }
  return s;
}

RawKeys RawKeys::read(engine::ds::Datastore& ds) {
  RawKeys out;
  auto tx = ds.transaction(engine::kvs::TransactionType::Read, engine::kvs::LockType::Optimistic);
  if (!tx) {
    out.problem_ = tx.error().message();
    return out;
  }
  engine::kvs::Range range = whole();
  for (;;) {
    auto batch = (*tx)->scan(range, kBatch);
    if (!batch) {
      out.problem_ = batch.error().message();
      // A failed reading keeps no partial pairs, only its problem.
      out.pairs_.clear();
      break;
    }
    if (batch->empty()) break;
    // The smallest key after "ab" is "ab" with a zero byte, so nothing is skipped or read twice.
    // Taken before the loop below moves the keys out of the batch.
    range.start = engine::kvs::append(batch->back().first, 0x00);
    for (auto& p : *batch) out.pairs_.push_back(std::move(p));
  }
  (void)(*tx)->cancel();
  return out;
}

std::optional<std::string> RawKeys::differ_in(engine::ds::Datastore& ds) const {
  // A failed reading has no pairs and would otherwise match an empty store.
  if (problem_) return "the store could not be read before: " + *problem_;
  auto tx = ds.transaction(engine::kvs::TransactionType::Read, engine::kvs::LockType::Optimistic);
  if (!tx) return "the store cannot be read: " + tx.error().message();
  engine::kvs::Range range = whole();
  engine::kvs::PairBuffer buffer;
  std::size_t i = 0;
  std::optional<std::string> found;
  for (;;) {
    buffer.clear();
    if (auto r = (*tx)->scan_into(range, kBatch, SIZE_MAX, std::nullopt, buffer); !r) {
      found = "the store cannot be read: " + r.error().message();
      break;
    }
    if (buffer.empty()) break;
    for (std::size_t j = 0; j < buffer.size() && !found; ++j, ++i) {
      const auto k = buffer.key(j);
      const auto v = buffer.val(j);
      // The size test comes first, as it guards pairs_[i] when the store holds extra keys.
      if (i == pairs_.size() || !std::ranges::equal(k, pairs_[i].first))
        found = "the store's keys changed at " + printable(engine::kvs::Key(k.begin(), k.end()));
      else if (!std::ranges::equal(v, pairs_[i].second))
        found = "the value of " + printable(pairs_[i].first) + " changed";
    }
    if (found) break;
    const auto last = buffer.key(buffer.size() - 1);
    range.start = engine::kvs::append(engine::kvs::Key(last.begin(), last.end()), 0x00);
  }
  // With three pairs kept and two matched, i is 2 and pairs_[2] is the first one missing.
  if (!found && i < pairs_.size()) found = "the key " + printable(pairs_[i].first) + " is gone";
  (void)(*tx)->cancel();
  return found;
}

std::optional<std::string> RawKeys::differs_from(const RawKeys& other) const {
  if (other.problem_) return "the store could not be read before: " + *other.problem_;
  if (problem_) return "the store could not be read: " + *problem_;
  const auto& before = other.pairs_;
  const auto& after = pairs_;
  std::size_t i = 0, j = 0;
  while (i < before.size() || j < after.size()) {
    // The smaller key is the one the other side lacks: before {a, c} and after {b, c} reports a as
    // gone.
    if (j == after.size() || (i < before.size() && before[i].first < after[j].first))
      return "the key " + printable(before[i].first) + " is gone";
    if (i == before.size() || after[j].first < before[i].first)
      return "a key " + printable(after[j].first) + " was written";
    // Neither key is smaller here, so they are equal and both indexes are in range.
    if (before[i].second != after[j].second) return "the value of " + printable(before[i].first) + " changed";
    ++i;
    ++j;
  }
  return std::nullopt;
}

}  // namespace refusal
