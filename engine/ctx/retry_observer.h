#pragma once
// What a differential check of the retries watches (a test's or a fuzz
// target's): the records that take a save point, as each comes to its first
// attempt and as a first attempt is rolled back, to be tried again or
// skipped. A datastore carries one only when such a check sets it; the
// product's carry none. Called from the threads that process records, while
// they do.
#include <cstdint>
#include <optional>

#include "engine/sql/ids.h"

namespace engine::ctx {

class RetryObserver {
 public:
  virtual ~RetryObserver() = default;

  // A record that takes a save point comes to its first attempt.
  struct First {
    // Its number, which rolled_back is told again.
    std::uint64_t number = 0;
    // The record to go on with at once, as a retry would, with no first
    // attempt; none: the first attempt runs.
    std::optional<sql::Thing> go_on_with;
    // The record is skipped at once, as INSERT IGNORE skips a row whose id
    // is taken, with no first attempt.
    bool skip = false;
  };
  virtual First first_attempt() = 0;
  // The record given to go on with is not stored.
  virtual void missing(const sql::Thing& with) = 0;
  // The first attempt of record `number`, whose id is `own` (null when it
  // had none), was rolled back; `with` is the record it goes on with, null
  // when it failed or was `skipped`.
  virtual void rolled_back(std::uint64_t number, const sql::Thing* own, const sql::Thing* with, bool skipped) = 0;
};

}  // namespace engine::ctx
