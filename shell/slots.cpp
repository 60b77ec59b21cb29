#include "shell/slots.h"

#include <algorithm>
#include <cstdint>
#include <tuple>

namespace shell {

bool Slots::enter(Connection& c) {
  std::lock_guard lock(mu_);
  if (open_.size() >= kConnections) {
    order_.clear();
    const auto now = Clock::now();
    for (Connection* o : open_)
      if (const int rank = o->eviction_rank(now); rank >= 0)
        order_.push_back({o->is_the_pages(), rank, o->waiting_since(), o});
    std::sort(order_.begin(), order_.end(), [](const Candidate& a, const Candidate& b) {
      return std::tie(a.pages, a.rank, a.since) < std::tie(b.pages, b.rank, b.since);
    });
    Connection* freed = nullptr;
    for (const Candidate& o : order_) {
      if (o.c->evict()) {
        freed = o.c;
        break;
      }
    }
    if (!freed) return false;
    remove(*freed);
  }
  c.slot = open_.size();
  open_.push_back(&c);
  return true;
}

void Slots::leave(Connection& c) {
  std::lock_guard lock(mu_);
  if (c.slot != SIZE_MAX) remove(c);
}

void Slots::remove(Connection& c) {
  Connection* last = open_.back();
  open_[c.slot] = last;
  last->slot = c.slot;
  open_.pop_back();
  c.slot = SIZE_MAX;
}

}  // namespace shell
