#pragma once
// The cancellation flags of the queries running on one datastore, so that
// a shutdown can stop them all at once, from any thread; and the thread a
// query runs on.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.h"

namespace engine::ds {

class RunningQueries {
 public:
  using Flag = std::shared_ptr<std::atomic<bool>>;

  // Keeps the query's flag while the guard lives; the flag is raised at
  // once when the queries were already stopped.
  class Entry {
   public:
    Entry(std::shared_ptr<RunningQueries> owner, Flag flag);
    ~Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

   private:
    std::shared_ptr<RunningQueries> owner_;
    Flag flag_;
  };

  // Raises the flag of every query running now and of each one started
  // later: their statements end with the cancellation error. Then, the
  // first time, calls what on_stop was given.
  void stop_all();
  bool stopped() const;
  // What a stop does once the queries are cancelled (the store's release
  // begun early).
  void on_stop(std::function<void()> then);

 private:
  mutable std::mutex mu_;
  std::vector<Flag> flags_;
  bool stopped_ = false;
  std::function<void()> then_;
};

// Runs `body` where a query's stack is free (base/thread.h) and waits for
// it; the body charges a memory account of its own, under the one of all
// running queries. Fails when no thread could be had.
base::Result<void> run_query_body(const std::function<void()>& body);

}  // namespace engine::ds
