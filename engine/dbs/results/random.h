#pragma once
// ORDER BY RAND(): rows kept in push order and a permutation of their
// indices that stays uniformly random while batches arrive.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "engine/err/error.h"
#include "engine/sql/value.h"

namespace engine::ctx {
class Context;
}

namespace engine::dbs::results {

inline constexpr std::size_t kBatchSize = 1024;

// The calling thread's generator, seeded from the kernel's entropy source.
std::mt19937_64& thread_rng();

// Appends `batch` to `values` and extends the shuffle of `ordering` over
// the new indices.
void add_batch(std::vector<sql::Value>& values, std::vector<std::size_t>& ordering, std::vector<sql::Value> batch);

// The rows of `values` in the order of `ordering`, moved out; stops as
// sort_goes_on (memory_ordered.h) says, and fails with InsufficientReserve
// when the new list would not fit under the query's memory ceilings.
Result<std::vector<sql::Value>> take_by_index(std::vector<sql::Value>& values, const std::vector<std::size_t>& ordering,
                                              const ctx::Context* watch = nullptr);

class MemoryRandom {
 public:
  MemoryRandom();
  void push(sql::Value row);
  Result<void> finalize(const ctx::Context* watch = nullptr);
  void start_limit(std::optional<std::uint32_t> start, std::optional<std::uint32_t> limit);
  std::size_t len() const;
  std::vector<sql::Value> take();
  // The rows pushed so far, in push order, before the shuffle is read.
  std::vector<sql::Value> take_pushed();

 private:
  std::vector<sql::Value> values_;
  std::vector<std::size_t> ordering_;
  std::vector<sql::Value> batch_;
  std::optional<std::vector<sql::Value>> result_;
};

}  // namespace engine::dbs::results
