#pragma once
// The loopback server's task queue: every accepted connection on a thread
// of its own, so that a slow one holds up nobody but itself; shutdown waits
// for all. Past the slots and a few spare threads the accepting waits, and
// new connections wait in the listen queue.
#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace shell {

// Threads beside the slots' own: connections on their way in or out.
inline constexpr int kSpareThreads = 64;

class ConnectionThreads final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override;
  void shutdown() override;

 private:
  void finished();

  std::mutex mu_;
  std::condition_variable changed_;
  int running_ = 0;
};

}  // namespace shell
