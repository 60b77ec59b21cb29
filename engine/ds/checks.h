#pragma once
// The session checks every entry of the datastore makes before it runs
// anything.
#include <ctime>

#include "engine/ctx/options.h"
#include "engine/err/error.h"
#include "engine/sql/statement/auth.h"

namespace engine::ds {

inline std::int64_t unix_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec);
}

// An expiry equal to the current second is still valid.
inline Result<void> check_expiry(const ctx::Session& s) {
  if (s.exp && *s.exp < unix_seconds()) return fail(err::ExpiredSession());
  return {};
}

inline bool anonymous(const ctx::Session& s) {
  return !s.auth || std::holds_alternative<sql::Level::No>(s.auth->actor.res.level.v);
}

inline Error not_allowed() {
  return err::IamError(err::iam_not_allowed("anonymous", "process", "query"));
}

}  // namespace engine::ds
