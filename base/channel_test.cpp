/*
 * Exercises channels and select with real threads: closing, capacity, giving up on a wait, and
 * moving every value exactly once. Handles are dropped by moving them into a short-lived local,
 * since the channel closes when its count of senders or receivers reaches zero. Short sleeps in
 * helper threads give the main thread time to block first, so that the wake-up is what gets
 * tested. Helper threads are joined before the handles and flags they use go out of scope.
 */
#include "base/channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace base::channel {
namespace {

using namespace std::chrono_literals;

TEST(Channel, ClosesWithItsLastSenderAfterDraining) {
  auto [tx, rx] = unbounded<int>();
  {
    Sender<int> copy = tx;
    ASSERT_TRUE(copy.send(1));
  }
  // The copy is gone but tx still counts as a sender, so the channel stays open for this send.
  ASSERT_TRUE(tx.send(2));
  { auto gone = std::move(tx); }
  EXPECT_EQ(rx.recv().value(), 1);
  EXPECT_EQ(rx.recv().value(), 2);
  EXPECT_EQ(rx.recv().error(), Fault::Closed);
  EXPECT_EQ(rx.try_recv().error(), Fault::Closed);
}

TEST(Channel, ClosesWithItsLastReceiverAndHandsTheValueBack) {
  auto [tx, rx] = bounded<std::string>(1);
  Receiver<std::string> second = rx;
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.closed());
  // This fills the single slot. When the last receiver then leaves, the queued value is discarded
  // and the next send fails instead of waiting for room.
  ASSERT_TRUE(tx.send("kept"));
  { auto gone = std::move(second); }
  EXPECT_TRUE(tx.closed());
  auto r = tx.send("back");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().fault, Fault::Closed);
  EXPECT_EQ(r.error().value, "back");
}

TEST(Channel, LastReceiverLeavingWakesABlockedSender) {
  auto [tx, rx] = bounded<int>(1);
  ASSERT_TRUE(tx.send(1));
  std::thread t([r = std::move(rx)]() mutable {
    std::this_thread::sleep_for(20ms);
    auto gone = std::move(r);
  });
  // The slot is taken, so this waits until the receiver count drops to zero. The value 2 is never
  // queued.
  auto r = tx.send(2);
  t.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().fault, Fault::Closed);
}

TEST(Channel, LastSenderLeavingWakesABlockedReceiver) {
  auto [tx, rx] = bounded<int>(4);
  std::thread t([s = std::move(tx)]() mutable {
    std::this_thread::sleep_for(20ms);
    auto gone = std::move(s);
  });
  auto r = rx.recv();
  t.join();
  EXPECT_EQ(r.error(), Fault::Closed);
}

TEST(Channel, BoundedRefusesPastCapacity) {
  auto [tx, rx] = bounded<int>(2);
  EXPECT_TRUE(tx.try_send(1));
  EXPECT_TRUE(tx.try_send(2));
  EXPECT_EQ(tx.try_send(3).error().fault, Fault::Full);
  EXPECT_EQ(rx.try_recv().value(), 1);
  EXPECT_TRUE(tx.try_send(3));
  EXPECT_EQ(rx.size(), 2u);
  auto [tx0, rx0] = bounded<int>(0);  // holds one
  EXPECT_TRUE(tx0.try_send(1));
  EXPECT_EQ(tx0.try_send(2).error().fault, Fault::Full);
}

// Each blocking call under each way of giving up, with nothing to move.
TEST(Channel, WaitsGiveUpAtTheDeadlineOrOnTheFlag) {
  std::atomic<bool> raised{true};
  std::atomic<bool> lowered{false};
  // One way for a wait to end. The flag is what the blocked call polls; raise_later is set only
  // where a helper thread must raise that flag during the wait.
  struct Case {
    const char* name;
    std::chrono::milliseconds deadline;  // from now; 0 for none
    std::atomic<bool>* flag;
    std::atomic<bool>* raise_later;  // raised by another thread after 20ms
    Fault expected;
  };
  std::atomic<bool> later{false};
  for (auto [name, after, flag, raise_later, expected] : {
           Case{"deadline", 30ms, nullptr, nullptr, Fault::Timedout},
           Case{"deadline with a lowered flag", 30ms, &lowered, nullptr, Fault::Timedout},
           Case{"flag already raised", 10'000ms, &raised, nullptr, Fault::Cancelled},
           Case{"flag raised while waiting", 0ms, &later, &later, Fault::Cancelled},
       }) {
    for (bool sending : {true, false}) {
      SCOPED_TRACE(std::string(name) + (sending ? " send" : " recv"));
      // The sending pass leaves the flag raised, so it is lowered again before the receiving pass.
      if (raise_later) raise_later->store(false);
      // One queued value makes a send block on the full channel; taking it out again makes a recv
      // block on the empty one.
      auto [tx, rx] = bounded<int>(1);
      ASSERT_TRUE(tx.send(0));
      if (!sending) {
        ASSERT_TRUE(rx.recv());
      }
      Wait w;
      if (after.count() > 0) w.deadline = Clock::now() + after;
      w.cancel = flag;
      std::thread raiser;
      if (raise_later) raiser = std::thread([raise_later] {
        std::this_thread::sleep_for(20ms);
        raise_later->store(true);
      });
      auto start = Clock::now();
      Fault got = sending ? tx.send(1, w).error().fault : rx.recv(w).error();
      auto took = Clock::now() - start;
      if (raiser.joinable()) raiser.join();
      EXPECT_EQ(got, expected);
      if (expected == Fault::Timedout) {
        EXPECT_GE(took, after);
      }
      // Well under the 10 second deadline of the raised-flag case, so passing shows that the flag
      // ended that wait and not the deadline.
      EXPECT_LT(took, 5s);
    }
  }
}

TEST(Channel, ManyProducersAndConsumersMoveEveryValueOnce) {
  constexpr int kProducers = 4, kConsumers = 4, kEach = 5000;
  // With room for only 3 values, the four producers also have to wait for space; the unbounded
  // pass never waits to send.
  for (std::optional<std::size_t> cap : {std::optional<std::size_t>(3), std::optional<std::size_t>()}) {
    SCOPED_TRACE(cap ? "bounded" : "unbounded");
    auto [tx, rx] = cap ? bounded<int>(*cap) : unbounded<int>();
    std::vector<std::vector<int>> got(kConsumers);
    std::vector<std::thread> threads;
    for (int c = 0; c < kConsumers; ++c)
      threads.emplace_back([r = rx, &out = got[c]] {
        while (auto v = r.recv()) out.push_back(*v);
      });
    { auto gone = std::move(rx); }
    // Each producer sends its own range, such as 10000 to 14999 for p = 2, so together they cover
    // 0 to 19999 without overlap.
    for (int p = 0; p < kProducers; ++p)
      threads.emplace_back([s = tx, p] {
        for (int i = 0; i < kEach; ++i) ASSERT_TRUE(s.send(p * kEach + i));
      });
    { auto gone = std::move(tx); }
    // The joins depend on tx having been given up above: with that sender still alive, recv would
    // never report Closed and the consumers would wait forever.
    for (auto& t : threads) t.join();
    std::vector<int> all;
    for (auto& g : got) all.insert(all.end(), g.begin(), g.end());
    std::sort(all.begin(), all.end());
    std::vector<int> want(kProducers * kEach);
    std::iota(want.begin(), want.end(), 0);
    EXPECT_EQ(all, want);
  }
}

TEST(Select, TakesFromWhicheverSourceIsReadyAndSeesClosing) {
  auto [ta, ra] = unbounded<int>();
  auto [tb, rb] = unbounded<std::string>();
  std::thread late([&tb] {
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(tb.send("b"));
  });
  auto got = select(ra, rb);
  late.join();
  ASSERT_EQ(got.index(), 1u);
  EXPECT_EQ(std::get<1>(got).value(), "b");

  // Both channels are open and empty here, so only the deadline can end the wait, and it is
  // reported under index 0 whichever source was awaited.
  auto w = select(ra, rb, Wait{Clock::now() + 10ms});
  ASSERT_EQ(w.index(), 0u);
  EXPECT_EQ(std::get<0>(w).error(), Fault::Timedout);

  std::thread closer([s = std::move(ta)]() mutable {
    std::this_thread::sleep_for(20ms);
    auto gone = std::move(s);
  });
  auto closed = select(ra, rb);
  closer.join();
  ASSERT_EQ(closed.index(), 0u);
  EXPECT_EQ(std::get<0>(closed).error(), Fault::Closed);
}

TEST(Select, BothReadyTakesEachSideSometimes) {
  auto [ta, ra] = unbounded<int>();
  auto [tb, rb] = unbounded<int>();
  int firsts[2] = {0, 0};
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(ta.send(i));
    ASSERT_TRUE(tb.send(i));
    // select takes one value and leaves the other side's queued. The check below then empties that
    // side, so every round starts with one value in each queue.
    ++firsts[select(ra, rb).index()];
    // Drain the other side so both are ready again next round.
    ASSERT_TRUE(ra.try_recv() || rb.try_recv());
  }
  // A fair choice gives about 100 of the 200 rounds to each side, so 20 leaves wide room for
  // chance.
  EXPECT_GT(firsts[0], 20);
  EXPECT_GT(firsts[1], 20);
}

}  // namespace
}  // namespace base::channel
