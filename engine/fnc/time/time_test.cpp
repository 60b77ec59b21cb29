#include "engine/fnc/time/time.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace engine::fnc::time {
namespace {

// POSIX zone texts need no zone files; each call sees the TZ set before it.
TEST(TimeZone, NamesTheOffsetOfTz) {
  const char* old = std::getenv("TZ");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  struct Case {
    const char* tz;
    const char* want;
  } cases[] = {
      {"UTC0", "+00:00"},
      {"IST-5:30", "+05:30"},
      {"BRT3", "-03:00"},
      {"LMT-0:17:30", "+00:17:30"},
      {"XYZ0:17:30", "-00:17:30"},
      {"NPT-5:45", "+05:45"},
      {"HST10", "-10:00"},
      // Zone data that cannot be found reads as UTC rather than failing.
      {"No/Such_Zone", "+00:00"},
  };
  for (const auto& c : cases) {
    setenv("TZ", c.tz, 1);
    EXPECT_EQ(local_offset(), c.want) << c.tz;
  }
  if (saved) setenv("TZ", saved->c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace engine::fnc::time
