#pragma once
// The datastore's clock: the system real-time clock.
#include <cstdint>

namespace engine::kvs {

class Clock {
 public:
  // Milliseconds since the Unix epoch (whole seconds × 1000 plus the
  // milliseconds of the nanoseconds); 0 for any time before the epoch.
  static std::uint64_t now();
};

}  // namespace engine::kvs
