/*
 * Collects rows for a random order without sorting them. Pushed rows gather in a batch; full
 * batches are appended to the values while a separate list of indices is shuffled, and finalize
 * then moves the rows out in that index order. start_limit and take work on the finished result,
 * so finalize has to come first.
 */
#include "engine/dbs/results/random.h"

#include <utility>

#include "base/uuid/uuid.h"
#include "engine/dbs/results/memory_ordered.h"
#include "engine/dbs/results/results.h"
#include "engine/sql/memory.h"

namespace engine::dbs::results {

std::mt19937_64& thread_rng() {
  // The initializer runs once in each thread, on its first call, so threads share no generator
  // state and need no lock.
  thread_local std::mt19937_64 rng = [] {
    std::seed_seq seq{base::uuid::random_u64(), base::uuid::random_u64(), base::uuid::random_u64(),
                      base::uuid::random_u64()};
    return std::mt19937_64(seq);
  }();
  return rng;
}

void add_batch(std::vector<sql::Value>& values, std::vector<std::size_t>& ordering, std::vector<sql::Value> batch) {
  // Doubles as the index of the first new row, which holds because both lists have the same length
  // on entry.
  const std::size_t k = ordering.size();
  const std::size_t n = batch.size();
  for (std::size_t i = 0; i < n; ++i) ordering.push_back(k + i);
  values.insert(values.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
  auto& rng = thread_rng();
  if (k == 0) {
    // Stops at 2 because a single element has nowhere to go; an empty list skips the loop too.
    for (std::size_t i = ordering.size(); i >= 2; --i) {
      const std::size_t j = std::uniform_int_distribution<std::size_t>(0, i - 1)(rng);
      std::swap(ordering[i - 1], ordering[j]);
    }
    return;
  }
  // Inside-out: each new index lands at a uniform place among all so far.
  for (std::size_t i = k; i < k + n; ++i) {
    // The range includes i itself. For index 3 the draw is 0 to 3: it stays put one time in four,
    // otherwise it trades places with an earlier index.
    const std::size_t j = std::uniform_int_distribution<std::size_t>(0, i)(rng);
    std::swap(ordering[i], ordering[j]);
  }
}

Result<std::vector<sql::Value>> take_by_index(std::vector<sql::Value>& values, const std::vector<std::size_t>& ordering,
                                              const ctx::Context* watch) {
  // The rows move one by one; until the last, both lists are there.
  const auto room = TRY(sql::memory::reserve(values.size() * sizeof(sql::Value), "the rows of a sort"));
  std::vector<sql::Value> out;
  out.reserve(values.size());
  for (std::size_t i : ordering) {
    // With 5000 rows this asks twice, at 0 and at 4096. A stop at the second leaves the first 4096
    // slots of `values` already emptied.
    if (out.size() % 4096 == 0) TRY(sort_goes_on(watch));
    out.push_back(std::exchange(values[i], sql::Value()));
  }
  return out;
}

MemoryRandom::MemoryRandom() { batch_.reserve(kBatchSize); }

void MemoryRandom::push(sql::Value row) {
  batch_.push_back(std::move(row));
  if (batch_.size() == kBatchSize) {
    add_batch(values_, ordering_, std::exchange(batch_, {}));
    batch_.reserve(kBatchSize);
  }
}

Result<void> MemoryRandom::finalize(const ctx::Context* watch) {
  if (!batch_.empty()) add_batch(values_, ordering_, std::exchange(batch_, {}));
  result_ = TRY(take_by_index(values_, ordering_, watch));
  return {};
}

void MemoryRandom::start_limit(std::optional<std::uint32_t> start, std::optional<std::uint32_t> limit) {
  if (result_) result_ = start_limit_in_memory(std::move(*result_), start, limit);
}

// Once the result exists `values_` no longer counts, as it keeps its length with blank values in
// it.
std::size_t MemoryRandom::len() const { return result_ ? result_->size() : values_.size() + batch_.size(); }

std::vector<sql::Value> MemoryRandom::take() {
  if (!result_) return {};
  return std::exchange(*result_, {});
}

std::vector<sql::Value> MemoryRandom::take_pushed() {
  if (!batch_.empty()) add_batch(values_, ordering_, std::exchange(batch_, {}));
  batch_.reserve(kBatchSize);
  // Cleared together with the values, since old indices would point at rows that are gone.
  ordering_.clear();
  return std::exchange(values_, {});
}

}  // namespace engine::dbs::results
