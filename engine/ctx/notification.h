#pragma once
// Live-query notifications and the channel that carries them to the client.
// The document pipeline sends through the sender the options carry; inside a
// transaction that sender feeds a channel of the transaction's own, which the
// executor forwards to the client's sender only after the commit.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/channel.h"
#include "base/uuid/uuid.h"
#include "engine/sql/value.h"

namespace engine::ctx {

enum class NotificationAction : std::uint8_t { Create, Update, Delete };

struct Notification {
  base::uuid::Uuid id;  // the live query's
  NotificationAction action = NotificationAction::Create;
  sql::Value record;
  sql::Value result;
};

using NotificationReceiver = base::channel::Receiver<Notification>;

// The sending end of a notification channel. The channel closes for its
// receiver once every sender is gone.
struct NotificationSender {
  explicit NotificationSender(base::channel::Sender<Notification> c) : channel(std::move(c)) {}

  base::channel::Sender<Notification> channel;

  // Queues `n`, waiting while a bounded channel is full; false (and `n` is
  // dropped) when the receiving end is gone or the wait gave up.
  bool send(Notification n, const base::channel::Wait& w = {}) const {
    return channel.send(std::move(n), w).has_value();
  }
  bool closed() const { return channel.closed(); }

  // Sends what arrives on `rx` through this channel, after everything handed
  // over earlier: one forwarding thread per sender keeps the commit order of
  // transactions run by different queries. The thread ends once this sender
  // is gone and the queue drained, or once the receiving end stops accepting.
  void forward(NotificationReceiver rx);

 private:
  std::mutex mu_;
  std::optional<base::channel::Sender<NotificationReceiver>> pending_;
};

// A new unbounded channel: the shared sender and its receiver.
inline std::pair<std::shared_ptr<NotificationSender>, NotificationReceiver> unbounded_notifications() {
  auto [tx, rx] = base::channel::unbounded<Notification>();
  return {std::make_shared<NotificationSender>(std::move(tx)), std::move(rx)};
}

// A new channel holding at most `capacity` notifications.
inline std::pair<std::shared_ptr<NotificationSender>, NotificationReceiver> bounded_notifications(
    std::size_t capacity) {
  auto [tx, rx] = base::channel::bounded<Notification>(capacity);
  return {std::make_shared<NotificationSender>(std::move(tx)), std::move(rx)};
}

}  // namespace engine::ctx
