#include "engine/ctx/notification.h"

#include <thread>

namespace engine::ctx {

void NotificationSender::forward(NotificationReceiver rx) {
  std::lock_guard lock(mu_);
  if (!pending_) {
    auto [queue, pending] = base::channel::unbounded<NotificationReceiver>();
    pending_.emplace(std::move(queue));
    // A copy of the channel, not this sender: the thread must not keep alive
    // the queue whose closing ends it.
    std::thread([pending = std::move(pending), client = channel]() mutable {
      for (;;) {
        auto next = pending.recv();
        if (!next) return;
        for (;;) {
          auto n = next->recv();
          if (!n) break;
          if (!client.send(std::move(*n))) return;
        }
      }
    }).detach();
  }
  (void)pending_->send(std::move(rx));
}

}  // namespace engine::ctx
