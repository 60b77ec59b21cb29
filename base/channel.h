#pragma once
// Multi-producer multi-consumer channels. Senders and receivers are handles
// that may be copied freely; the channel closes when the last sender or the
// last receiver is gone. After the last sender goes, receivers still drain
// what was queued; after the last receiver goes, sends fail at once.
//
// Waits take a deadline on the monotonic clock and a flag another thread may
// raise to give up; the flag is looked at every few milliseconds.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <utility>
#include <variant>

namespace base::channel {

using Clock = std::chrono::steady_clock;

enum class Fault : std::uint8_t {
  Closed,     // no receiver left (send) or no sender left and nothing queued (recv)
  Full,       // try_send on a bounded channel at capacity
  Empty,      // try_recv with nothing queued
  Timedout,   // the deadline passed first
  Cancelled,  // the flag was raised first
};

// How long a blocking call may wait. The default waits without bound.
struct Wait {
  std::optional<Clock::time_point> deadline;
  const std::atomic<bool>* cancel = nullptr;
};

// A failed send hands the value back.
template <class T>
struct SendFailure {
  Fault fault;
  T value;
};

namespace detail {

inline constexpr auto kCancelPoll = std::chrono::milliseconds(5);

// What a select waits on: every channel it watches raises the flag when a
// value is queued or the channel closes.
struct Waker {
  std::mutex mu;
  std::condition_variable cv;
  bool raised = false;
  void raise() {
    {
      std::lock_guard lock(mu);
      raised = true;
    }
    cv.notify_all();
  }
};

template <class T>
struct Shared {
  explicit Shared(std::optional<std::size_t> cap) : capacity(cap) {}
  std::mutex mu;
  std::condition_variable readable;
  std::condition_variable writable;
  std::deque<T> queue;
  std::optional<std::size_t> capacity;
  std::size_t senders = 1;
  std::size_t receivers = 1;
  std::shared_ptr<Waker> waker;  // the select watching this channel, if any

  bool full() const { return capacity && queue.size() >= *capacity; }

  // Waits on `cv` until `ready()` holds; nullopt when it did, else why not.
  template <class Ready>
  std::optional<Fault> wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, const Wait& w,
                            Ready ready) {
    while (!ready()) {
      if (w.cancel && w.cancel->load(std::memory_order_acquire)) return Fault::Cancelled;
      auto now = Clock::now();
      if (w.deadline && now >= *w.deadline) return Fault::Timedout;
      if (w.cancel) {
        auto until = now + kCancelPoll;
        if (w.deadline && *w.deadline < until) until = *w.deadline;
        cv.wait_until(lock, until);
      } else if (w.deadline) {
        cv.wait_until(lock, *w.deadline);
      } else {
        cv.wait(lock);
      }
    }
    return std::nullopt;
  }
};

}  // namespace detail

template <class T>
class Sender;
template <class T>
class Receiver;
template <class T>
std::pair<Sender<T>, Receiver<T>> make(std::optional<std::size_t> capacity);

template <class T>
class Sender {
 public:
  Sender(const Sender& o) : s_(o.s_) { attach(); }
  Sender(Sender&& o) noexcept = default;
  Sender& operator=(const Sender& o) {
    if (this != &o) {
      detach();
      s_ = o.s_;
      attach();
    }
    return *this;
  }
  Sender& operator=(Sender&& o) noexcept {
    if (this != &o) {
      detach();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  ~Sender() { detach(); }

  // Queues `v`, waiting for room on a bounded channel at capacity.
  std::expected<void, SendFailure<T>> send(T v, const Wait& w = {}) const {
    if (!s_) return std::unexpected(SendFailure<T>{Fault::Closed, std::move(v)});
    std::unique_lock lock(s_->mu);
    auto fault = s_->wait(lock, s_->writable, w, [&] { return s_->receivers == 0 || !s_->full(); });
    if (fault) return std::unexpected(SendFailure<T>{*fault, std::move(v)});
    if (s_->receivers == 0) return std::unexpected(SendFailure<T>{Fault::Closed, std::move(v)});
    s_->queue.push_back(std::move(v));
    auto waker = s_->waker;
    lock.unlock();
    s_->readable.notify_one();
    if (waker) waker->raise();
    return {};
  }
  // Queues `v` only if there is room now.
  std::expected<void, SendFailure<T>> try_send(T v) const {
    if (!s_) return std::unexpected(SendFailure<T>{Fault::Closed, std::move(v)});
    std::unique_lock lock(s_->mu);
    if (s_->receivers == 0) return std::unexpected(SendFailure<T>{Fault::Closed, std::move(v)});
    if (s_->full()) return std::unexpected(SendFailure<T>{Fault::Full, std::move(v)});
    s_->queue.push_back(std::move(v));
    auto waker = s_->waker;
    lock.unlock();
    s_->readable.notify_one();
    if (waker) waker->raise();
    return {};
  }
  // Whether every receiver is gone.
  bool closed() const {
    if (!s_) return true;
    std::lock_guard lock(s_->mu);
    return s_->receivers == 0;
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> make<T>(std::optional<std::size_t>);
  explicit Sender(std::shared_ptr<detail::Shared<T>> s) : s_(std::move(s)) {}
  void attach() {
    if (!s_) return;
    std::lock_guard lock(s_->mu);
    ++s_->senders;
  }
  void detach() {
    if (!s_) return;
    bool last;
    std::shared_ptr<detail::Waker> waker;
    {
      std::lock_guard lock(s_->mu);
      last = --s_->senders == 0;
      if (last) waker = s_->waker;
    }
    if (last) s_->readable.notify_all();
    if (waker) waker->raise();
    s_.reset();
  }
  std::shared_ptr<detail::Shared<T>> s_;
};

template <class T>
class Receiver {
 public:
  Receiver(const Receiver& o) : s_(o.s_) { attach(); }
  Receiver(Receiver&& o) noexcept = default;
  Receiver& operator=(const Receiver& o) {
    if (this != &o) {
      detach();
      s_ = o.s_;
      attach();
    }
    return *this;
  }
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      detach();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  ~Receiver() { detach(); }

  // The oldest queued value, waiting for one; Closed once every sender is
  // gone and the queue is drained.
  std::expected<T, Fault> recv(const Wait& w = {}) const {
    if (!s_) return std::unexpected(Fault::Closed);
    std::unique_lock lock(s_->mu);
    auto fault = s_->wait(lock, s_->readable, w, [&] { return s_->senders == 0 || !s_->queue.empty(); });
    if (fault) return std::unexpected(*fault);
    return take(lock);
  }
  std::expected<T, Fault> try_recv() const {
    if (!s_) return std::unexpected(Fault::Closed);
    std::unique_lock lock(s_->mu);
    if (s_->queue.empty()) return std::unexpected(s_->senders == 0 ? Fault::Closed : Fault::Empty);
    return take(lock);
  }
  std::size_t size() const {
    if (!s_) return 0;
    std::lock_guard lock(s_->mu);
    return s_->queue.size();
  }
  // Lets a select be told of this channel's sends and closing; null stops it.
  void watch(std::shared_ptr<detail::Waker> w) const {
    if (!s_) return;
    std::lock_guard lock(s_->mu);
    s_->waker = std::move(w);
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> make<T>(std::optional<std::size_t>);
  explicit Receiver(std::shared_ptr<detail::Shared<T>> s) : s_(std::move(s)) {}
  std::expected<T, Fault> take(std::unique_lock<std::mutex>& lock) const {
    if (s_->queue.empty()) return std::unexpected(Fault::Closed);
    T v = std::move(s_->queue.front());
    s_->queue.pop_front();
    lock.unlock();
    s_->writable.notify_one();
    return v;
  }
  void attach() {
    if (!s_) return;
    std::lock_guard lock(s_->mu);
    ++s_->receivers;
  }
  void detach() {
    if (!s_) return;
    std::deque<T> dropped;
    bool last;
    {
      std::lock_guard lock(s_->mu);
      last = --s_->receivers == 0;
      // Nobody can read what is queued any more; free it now, outside the lock.
      if (last) dropped.swap(s_->queue);
    }
    if (last) s_->writable.notify_all();
    s_.reset();
  }
  std::shared_ptr<detail::Shared<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make(std::optional<std::size_t> capacity) {
  auto s = std::make_shared<detail::Shared<T>>(capacity);
  return {Sender<T>(s), Receiver<T>(s)};
}

// A channel holding at most `capacity` values (at least one).
template <class T>
std::pair<Sender<T>, Receiver<T>> bounded(std::size_t capacity) {
  return make<T>(capacity == 0 ? 1 : capacity);
}

template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded() {
  return make<T>(std::nullopt);
}

// What a select took: index 0 from the first receiver, 1 from the second;
// a value, or Closed when that channel is closed and drained.
template <class A, class B>
using Selected = std::variant<std::expected<A, Fault>, std::expected<B, Fault>>;

// Waits until either receiver has a value or is closed and drained, and
// takes from it. When both are ready, which is taken is chosen at random,
// so neither source starves the other. Only one select may watch a channel
// at a time. Timedout or Cancelled come back as the first receiver's fault.
template <class A, class B>
Selected<A, B> select(const Receiver<A>& a, const Receiver<B>& b, const Wait& w = {}) {
  auto waker = std::make_shared<detail::Waker>();
  a.watch(waker);
  b.watch(waker);
  struct Unwatch {
    const Receiver<A>& a;
    const Receiver<B>& b;
    ~Unwatch() {
      a.watch(nullptr);
      b.watch(nullptr);
    }
  } unwatch{a, b};
  thread_local std::minstd_rand coin{std::random_device{}()};
  for (;;) {
    {
      std::lock_guard lock(waker->mu);
      waker->raised = false;
    }
    const bool b_first = coin() & 1;
    for (int i = 0; i < 2; ++i) {
      if ((i == 0) == b_first) {
        auto r = b.try_recv();
        if (r || r.error() == Fault::Closed) return Selected<A, B>(std::in_place_index<1>, std::move(r));
      } else {
        auto r = a.try_recv();
        if (r || r.error() == Fault::Closed) return Selected<A, B>(std::in_place_index<0>, std::move(r));
      }
    }
    std::unique_lock lock(waker->mu);
    while (!waker->raised) {
      if (w.cancel && w.cancel->load(std::memory_order_acquire))
        return Selected<A, B>(std::in_place_index<0>, std::unexpected(Fault::Cancelled));
      auto now = Clock::now();
      if (w.deadline && now >= *w.deadline)
        return Selected<A, B>(std::in_place_index<0>, std::unexpected(Fault::Timedout));
      if (w.cancel) {
        auto until = now + detail::kCancelPoll;
        if (w.deadline && *w.deadline < until) until = *w.deadline;
        waker->cv.wait_until(lock, until);
      } else if (w.deadline) {
        waker->cv.wait_until(lock, *w.deadline);
      } else {
        waker->cv.wait(lock);
      }
    }
  }
}

}  // namespace base::channel
