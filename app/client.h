#pragma once
// The one client every command works through, behind a lock that admits one
// holder at a time. The lock is not re-entrant: a holder asking again gets an
// internal error at once rather than waiting on itself for ever.
#include <atomic>
#include <chrono>
#include <optional>
#include <expected>
#include <memory>
#include <mutex>
#include <thread>

#include "sdk/error.h"
#include "sdk/marquee.h"

namespace app {

// The deadline of the command whose body runs on this thread, set by the
// dispatcher for the body's run: every handle the client gives out on the
// thread meanwhile carries it (sdk::Marquee::until).
class CommandDeadline {
 public:
  using Clock = std::chrono::steady_clock;
  explicit CommandDeadline(Clock::time_point at) noexcept;
  ~CommandDeadline();
  CommandDeadline(const CommandDeadline&) = delete;
  CommandDeadline& operator=(const CommandDeadline&) = delete;
  // None outside a command's body.
  static std::optional<Clock::time_point> current() noexcept;

 private:
  std::optional<Clock::time_point> before_;
};

class SharedClient {
 public:
  explicit SharedClient(sdk::Marquee client);
  ~SharedClient();
  SharedClient(const SharedClient&) = delete;
  SharedClient& operator=(const SharedClient&) = delete;

  class Guard {
   public:
    Guard(Guard&& o) noexcept : owner_(o.owner_), handle_(std::move(o.handle_)) { o.owner_ = nullptr; }
    Guard(const Guard&) = delete;
    ~Guard() {
      if (owner_) owner_->release();
    }
    // The client, its requests ending at the command's deadline.
    sdk::Marquee& client() { return handle_; }
    sdk::Marquee* operator->() { return &handle_; }

   private:
    friend class SharedClient;
    explicit Guard(SharedClient* o) : owner_(o), handle_(o->client_.until(CommandDeadline::current())) {}
    SharedClient* owner_;
    sdk::Marquee handle_;
  };

  std::expected<Guard, sdk::Error> lock();

  // A copy of the handle without the lock, for a query detached from the
  // client's turn (QueryRequest::detach), which holds up nobody; its
  // requests end at the command's deadline.
  sdk::Marquee detached_handle() const { return client_.until(CommandDeadline::current()); }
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
