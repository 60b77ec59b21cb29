#pragma once
// The one client every command works through, behind a lock that admits one
// holder at a time. The lock is not re-entrant: a holder asking again gets an
// internal error at once rather than waiting on itself for ever.
#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <thread>

#include "sdk/error.h"
#include "sdk/marquee.h"

namespace app {

class SharedClient {
 public:
  explicit SharedClient(sdk::Marquee client);
  ~SharedClient();
  SharedClient(const SharedClient&) = delete;
  SharedClient& operator=(const SharedClient&) = delete;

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

  // The same client behind the same lock, as a command's body gets it (the
  // dispatcher picks by the command's effect): for a body that reads, a
  // handle that refuses every request that may write; for one that writes,
  // one that refuses a request whose writes commit apart (two writing
  // statements outside one transaction: a body writes them through
  // app/transaction.h), and a second request that commits under one hold
  // of the lock. A view asked for either hands out itself.
  SharedClient& reading() { return *reading_; }
  SharedClient& writing() { return *writing_; }

 private:
  struct Turn;
  SharedClient(std::shared_ptr<Turn> turn, sdk::Marquee client);
  void release();
  // First, so that it ends last: the reply threads end before the engine.
  sdk::Marquee client_;
  // The two views, owned by the client they were made from.
  std::unique_ptr<SharedClient> owned_reading_, owned_writing_;
  SharedClient* reading_ = nullptr;
  SharedClient* writing_ = nullptr;
  std::shared_ptr<Turn> turn_;
};

}  // namespace app
