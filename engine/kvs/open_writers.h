#pragma once
// The write transactions of a datastore that have not ended yet, numbered
// in the order they began, so that a task can wait for every writer that
// began before a point: such a writer read the catalogue as it was then.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

namespace engine::kvs {

class OpenWriters {
 public:
  // The number of a writer beginning now; `ended` takes it back once.
  std::uint64_t begin();
  void ended(std::uint64_t n);
  // The number the next writer will get.
  std::uint64_t mark() const;
  // True once no writer numbered below `mark` is open; waits at most `wait`.
  bool ended_before(std::uint64_t mark, std::chrono::milliseconds wait) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::uint64_t next_ = 0;
  std::set<std::uint64_t> open_;
};

}  // namespace engine::kvs
