#include "engine/fnc/time/time.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "engine/fnc/dispatch.h"

namespace engine::fnc::time {
namespace {

// No query text holds a leap second, so it is only reachable from here.
TEST(TimeLeapSecond, ReadsAsFiftyNinePrintsAsSixty) {
  const auto t = *sql::Datetime::from_ymd_hms(2016, 12, 31, 23, 59, 60, 250'000'000);
  EXPECT_EQ(format(t, "%T|%S|%.f|%f|%s|%+"), "23:59:60|60|.250|250000000|1483228799|2016-12-31T23:59:60.250+00:00");
  Call c{.name = "time::second"};
  EXPECT_EQ(dispatch_builtin(c, {sql::Value(t)})->to_string(), "59");
  EXPECT_EQ(group(t, "second"), sql::Datetime::from_ymd_hms(2016, 12, 31, 23, 59, 59));
  // Counted in nanoseconds the leap second runs on into the next second.
  EXPECT_EQ(bound(Bound::Floor, t, sql::Duration::from_secs(1)), sql::Datetime::from_ymd_hms(2017, 1, 1, 0, 0, 0));
}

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
