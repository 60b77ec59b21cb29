#include "engine/ctx/notification.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace engine::ctx {
namespace {

Notification numbered(std::int64_t i) { return Notification{{}, {}, sql::Value(i), {}}; }

base::channel::Wait soon() { return {std::chrono::steady_clock::now() + std::chrono::seconds(5), nullptr}; }

TEST(NotificationForwarding, KeepsHandOverOrderAndEndsWithTheSender) {
  auto [client, client_rx] = bounded_notifications(1);
  auto [first, first_rx] = unbounded_notifications();
  auto [second, second_rx] = unbounded_notifications();
  // The later commit's notifications are all there before the earlier's.
  ASSERT_TRUE(second->send(numbered(10)));
  second.reset();
  client->forward(std::move(first_rx));
  client->forward(std::move(second_rx));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(first->send(numbered(i)));
  first.reset();
  client.reset();
  for (int want : {0, 1, 2, 10}) {
    auto n = client_rx.recv(soon());
    ASSERT_TRUE(n) << want;
    EXPECT_EQ(n->record.to_string(), std::to_string(want));
  }
  // Once the client's sender is gone the forwarding thread lets go of the channel.
  EXPECT_FALSE(client_rx.recv(soon()));
}

TEST(NotificationForwarding, AGoneClientEndsTheForwarding) {
  auto [client, client_rx] = bounded_notifications(1);
  { auto drop = std::move(client_rx); }
  auto [tx, rx] = unbounded_notifications();
  ASSERT_TRUE(tx->send(Notification{}));
  client->forward(std::move(rx));
  // The thread drops what it holds when it ends, closing the transaction's channel.
  for (int i = 0; i < 500 && !tx->closed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(tx->closed());
}

}  // namespace
}  // namespace engine::ctx
