#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace engine::idx::ft {

// A thread's own slots for the few shared objects a statement asks at once
// (its indexes, its scorers), each slot naming its object by a serial that
// is never reused (0: empty) and watching it through `owner`, a weak_ptr.
// `find` gives the slot of `serial`, or takes over the oldest one, after
// emptying those whose object is gone, so that a thread keeps nothing of
// a finished statement alive past its next new object. The caller fills a
// slot it did not find.
template <class Slot, std::size_t N>
class ThreadSlots {
 public:
  Slot& find(std::uint64_t serial) {
    for (Slot& s : slots_)
      if (s.serial == serial) return s;
    for (Slot& s : slots_)
      if (s.serial != 0 && s.owner.expired()) s = Slot{};
    Slot& taken = slots_[next_];
    next_ = (next_ + 1) % N;
    return taken;
  }

 private:
  std::array<Slot, N> slots_{};
  std::size_t next_ = 0;
};

}  // namespace engine::idx::ft
