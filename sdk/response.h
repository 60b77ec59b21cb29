#pragma once
// The answer to a query: each statement's result and time by statement
// index, and the live-query streams the query opened.
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "base/channel.h"
#include "base/time/time.h"
#include "base/uuid/uuid.h"
#include "engine/ctx/notification.h"
#include "engine/sql/value.h"
#include "sdk/error.h"
#include "sdk/marquee.h"

namespace sdk {

struct Stats {
  std::optional<base::time::Duration> execution_time;
  void debug(base::DebugOut& o) const;
};

// One live query's notifications. Dropping a stream that still holds its
// receiver asks the engine to kill the live query, without waiting.
class Stream {
 public:
  Stream(Marquee client, base::uuid::Uuid id, base::channel::Receiver<engine::ctx::Notification> rx);
  Stream(Stream&& o) noexcept;
  Stream& operator=(Stream&& o) noexcept;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream();

  const base::uuid::Uuid& id() const { return id_; }
  // The next notification; Closed once the engine dropped the stream.
  std::expected<engine::ctx::Notification, base::channel::Fault> next(const base::channel::Wait& w = {}) const;
  // The receiver is written as a fixed text, never its queue.
  void debug(base::DebugOut& o) const;

 private:
  void kill();
  Marquee client_;
  base::uuid::Uuid id_;
  std::optional<base::channel::Receiver<engine::ctx::Notification>> rx_;
};

// Maps by statement index that keep their insertion order.
template <class V>
class IndexMap {
 public:
  using Entry = std::pair<std::size_t, V>;
  V* find(std::size_t i) {
    for (auto& e : entries_)
      if (e.first == i) return &e.second;
    return nullptr;
  }
  const V* find(std::size_t i) const { return const_cast<IndexMap*>(this)->find(i); }
  // Replaces an entry of that index in place.
  void insert(std::size_t i, V v) {
    if (V* old = find(i)) *old = std::move(v);
    else entries_.emplace_back(i, std::move(v));
  }
  std::optional<V> remove(std::size_t i) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first != i) continue;
      std::optional<V> out(std::move(it->second));
      entries_.erase(it);
      return out;
    }
    return std::nullopt;
  }
  void reserve(std::size_t n) { entries_.reserve(n); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
};

struct QueryResult {
  Stats stats;
  Result<engine::sql::Value> result;
};

struct Response {
  Marquee client;  // an unconnected handle until the query hands over its own
  IndexMap<QueryResult> results;
  IndexMap<Result<Stream>> live_queries;

  // Takes one statement's result out, as std::optional<T> or as
  // std::vector<T> (sdk/client.h). No entry gives absent or an empty list;
  // a statement's error is returned and its entry removed. As an optional,
  // an array of one gives its element, an empty one absent, a longer one
  // LossyTake, which takes both maps along and leaves this response empty.
  template <class T>
  Result<T> take(std::size_t index);

  // Response { client: ..., results: {i: (Stats, Ok(value) or Err(error))},
  // live_queries: {i: Ok(Stream) or Err(error)} }, in index order of arrival.
  void debug(base::DebugOut& o) const;
};

}  // namespace sdk
