/*
 * Keeps the open connections in one list under mu_, each holding its own index there in its slot
 * field. enter polls until the list has room or make_room evicts one. Evictions and departures
 * both end in remove, which needs the lock held.
 */
#include "shell/slots.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <tuple>

namespace shell {

bool Slots::enter(Connection& c) {
  const auto until = Clock::now() + kRoomTime;
  for (;;) {
    {
      std::lock_guard lock(mu_);
      const bool last = Clock::now() >= until || c.stopping();
      if (open_.size() < kConnections || make_room(last)) {
        c.slot = open_.size();
        open_.push_back(&c);
        return true;
      }
      if (last) return false;
    }
    // Sleeps with the lock released, so that leave can free a slot meanwhile.
    std::this_thread::sleep_for(kRoomPoll);
  }
}

bool Slots::make_room(bool pages_too) {
  order_.clear();
  const auto now = Clock::now();
  for (Connection* o : open_)
    if (const int rank = o->eviction_rank(now); rank >= 0 && (pages_too || !o->is_the_pages()))
      order_.push_back({o->is_the_pages(), rank, o->waiting_since(), o});
  std::sort(order_.begin(), order_.end(), [](const Candidate& a, const Candidate& b) {
    return std::tie(a.pages, a.rank, a.since) < std::tie(b.pages, b.rank, b.since);
  });
  for (const Candidate& o : order_) {
    if (o.c->evict()) {
      remove(*o.c);
      return true;
    }
  }
  return false;
}

void Slots::leave(Connection& c) {
  std::lock_guard lock(mu_);
  // An evicted connection has already lost its slot and must not be removed twice.
  if (c.slot != SIZE_MAX) remove(c);
}

// Fills the gap with the last entry: removing slot 1 of 4 moves slot 3 to 1. c.slot is cleared
// last because c may itself be that entry.
void Slots::remove(Connection& c) {
  Connection* last = open_.back();
  open_[c.slot] = last;
  last->slot = c.slot;
  open_.pop_back();
  c.slot = SIZE_MAX;
}

}  // namespace shell
