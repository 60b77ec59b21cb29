// `sleep`: waits the asked time, never past the statement's deadline, and
// stops waiting once the query is cancelled.
#include <chrono>
#include <thread>

#include "engine/fnc/builtin.h"

namespace engine::fnc::body {

namespace {

using Clock = std::chrono::steady_clock;
using Nanos = unsigned __int128;

// How long until the earliest deadline along the context chain; nullopt
// when none is set, zero when one has passed.
std::optional<Nanos> until_deadline(const ctx::Context& c) {
  std::optional<ctx::Instant> earliest;
  for (const ctx::Context* p = &c; p; p = p->parent().get())
    if (p->deadline() && (!earliest || *p->deadline() < *earliest)) earliest = p->deadline();
  if (!earliest) return std::nullopt;
  const ctx::Instant now = ctx::Instant::now();
  if (*earliest <= now) return Nanos{0};
  const __int128 d = static_cast<__int128>(earliest->secs - now.secs) * 1'000'000'000 +
                     (static_cast<__int128>(earliest->nanos) - now.nanos);
  return static_cast<Nanos>(d);
}

// A wait whose end does not fit the clock ends 30 years from now instead.
Clock::time_point end_of(Clock::time_point now, Nanos wait) {
  constexpr Nanos kThirtyYears = Nanos{946080000} * 1'000'000'000;
  const auto room = static_cast<Nanos>((Clock::time_point::max() - now).count());
  if (wait > room) wait = kThirtyYears;
  return now + std::chrono::nanoseconds(static_cast<std::int64_t>(wait));
}

}  // namespace

Result<sql::Value> sleep(Call& c, Args& a) {
  const ctx::Context* cx = c.ctx && *c.ctx ? c.ctx->get() : nullptr;
  Nanos wait = a.get<sql::Duration>(0).as_nanos();
  if (cx)
    if (auto r = until_deadline(*cx); r && *r < wait) wait = *r;
  const Clock::time_point end = end_of(Clock::now(), wait);
  // Short slices, so that a cancellation ends the wait soon after it is raised.
  constexpr auto kSlice = std::chrono::milliseconds(10);
  for (auto now = Clock::now(); now < end; now = Clock::now()) {
    if (cx && cx->done() == ctx::Done::Cancelled) return fail(err::QueryCancelled());
    std::this_thread::sleep_for(std::min<Clock::duration>(end - now, kSlice));
  }
  return sql::Value();
}

}  // namespace engine::fnc::body
