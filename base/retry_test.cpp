// A run of tries: it ends at the first success, at an error not taken for
// one to run again, after the last of its tries, or when the pause before a
// try stops it, answering then why it stopped rather than the last try.
#include "base/retry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <optional>
#include <string>

namespace base::retry {
namespace {

using Answer = std::expected<int, std::string>;

TEST(Retry, ARunEndsAtItsFirstSuccessItsLastTryOrWhereItsPauseStopsIt) {
  struct Case {
    const char* name;
    int succeeds_at;       // 0: never
    int fails_for_good_at;  // 0: never
    int stopped_before;    // the try the pause before stops; 0: none
    Answer answer;
    int tries;
  };
  const Case cases[] = {
      {"first try", 1, 0, 0, 1, 1},
      {"third try", 3, 0, 0, 3, 3},
      {"an error not run again", 0, 2, 0, std::unexpected("for good 2"), 2},
      {"every try fails", 0, 0, 0, std::unexpected("again " + std::to_string(kTries)), kTries},
      {"stopped between tries", 0, 0, 4, std::unexpected("stopped"), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int tries = 0, paused = 0;
    std::chrono::microseconds total{0};
    const Answer got = run(
        [&]() -> Answer {
          ++tries;
          if (tries == c.succeeds_at) return tries;
          if (tries == c.fails_for_good_at) return std::unexpected("for good " + std::to_string(tries));
          return std::unexpected("again " + std::to_string(tries));
        },
        [](const std::string& e) { return e.starts_with("again"); },
        [&](std::chrono::microseconds d) -> std::optional<std::string> {
          ++paused;
          total += d;
          EXPECT_LE(d, std::chrono::milliseconds(64));
          if (tries + 1 == c.stopped_before) return "stopped";
          return std::nullopt;
        });
    EXPECT_EQ(got, c.answer);
    EXPECT_EQ(tries, c.tries);
    EXPECT_EQ(paused, c.stopped_before ? tries : tries - 1);
    EXPECT_LE(total, std::chrono::seconds(1));
  }
}

}  // namespace
}  // namespace base::retry
