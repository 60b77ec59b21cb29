#pragma once
// The one client every command works through, behind a lock that admits one
// holder at a time. The lock is not re-entrant: a holder asking again gets an
// internal error at once rather than waiting on itself for ever.
#include <atomic>
#include <expected>
#include <mutex>
#include <thread>

#include "app/reply_pool.h"
#include "sdk/error.h"
#include "sdk/marquee.h"

namespace app {

class SharedClient {
 public:
  explicit SharedClient(sdk::Marquee client) : client_(std::move(client)) {}

  class Guard {
   public:
    Guard(Guard&& o) noexcept : owner_(o.owner_) { o.owner_ = nullptr; }
    Guard(const Guard&) = delete;
    ~Guard() {
      if (owner_) owner_->release();
    }
    sdk::Marquee& client() { return owner_->client_; }
    sdk::Marquee* operator->() { return &owner_->client_; }

   private:
    friend class SharedClient;
    explicit Guard(SharedClient* o) : owner_(o) {}
    SharedClient* owner_;
  };

  std::expected<Guard, sdk::Error> lock();

  // A copy of the handle without the lock, for a query detached from the
  // client's turn (QueryRequest::detach), which holds up nobody.
  sdk::Marquee detached_handle() const { return client_; }
  // Cancels the running statements and every later one (a shutdown);
  // needs no lock.
  void interrupt() const { client_.interrupt(); }
  // The threads a long reply is written and its rows freed on.
  ReplyPool& replies() { return replies_; }

 private:
  void release();
  std::mutex mu_;
  std::atomic<std::thread::id> holder_{};
  sdk::Marquee client_;
  // Declared last, so that it ends first.
  ReplyPool replies_;
};

}  // namespace app
