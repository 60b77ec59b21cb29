// The time family as the dispatcher calls it: each takes the converted
// parameters of its table line's shape.
#include <string>

#include "engine/fnc/builtin.h"
#include "engine/fnc/time/time.h"

namespace engine::fnc::body {

namespace {

using sql::Datetime;
using sql::Value;

// The readers' optional datetime: the clock when absent.
Datetime at(Args& a) { return a.has(0) ? a.get<Datetime>(0) : Datetime::now(); }

// Shared by floor, ceil and round, whose one refusal reads the same whichever of them was called.
constexpr std::string_view kNanosMessage =
    "The second argument must be a duration, and must be able to be represented as nanoseconds.";

// Turns an empty result from time::bound into an argument error under the caller's name, whether
// the span, the datetime's own stamp or the moved datetime is out of range.
Result<Value> bounded(std::string_view name, time::Bound b, Args& a) {
  auto t = time::bound(b, a.get<Datetime>(0), a.get<sql::Duration>(1));
  if (!t) return fail(invalid_arguments(name, std::string(kNanosMessage)));
  return Value(*t);
}

std::string count_message(std::string_view unit) {
  return "The first argument must be an in-bounds number of " + std::string(unit) +
         " relative to January 1, 1970 0:00:00 UTC.";
}

// Takes the conversion already made, so its callers differ only in scale and wording. An empty `t`
// means that the count lies outside what a datetime holds.
Result<Value> counted(std::string_view name, std::string_view unit, std::optional<Datetime> t) {
  if (!t) return fail(invalid_arguments(name, count_message(unit)));
  return Value(*t);
}

}  // namespace

// `expr` is expanded where `t` is in scope, so it must call the datetime `t`. The clock is read at
// most once per call.
#define READER(id, expr)                 \
  Result<Value> id(Call&, Args& a) {     \
    const Datetime t = at(a);            \
    return Value(expr);                  \
  }

// The braces let the compiler refuse a field type that could lose values on the way to 64 bits.
// time_nano gives 0 where unix_nanos has no value to give.
READER(time_year, std::int64_t{t.year()})
READER(time_month, std::int64_t{t.month()})
READER(time_day, std::int64_t{t.day()})
READER(time_hour, std::int64_t{t.hour()})
READER(time_minute, std::int64_t{t.minute()})
READER(time_second, std::int64_t{t.second()})
READER(time_yday, std::int64_t{t.ordinal()})
READER(time_wday, std::int64_t{t.weekday()})
READER(time_week, std::int64_t{t.iso_week().week})
READER(time_is_leap_year, t.is_leap_year())
READER(time_unix, t.unix_secs())
READER(time_millis, t.unix_millis())
READER(time_micros, t.unix_micros())
READER(time_nano, t.unix_nanos().value_or(0))

#undef READER

Result<Value> time_floor(Call&, Args& a) { return bounded("time::floor", time::Bound::Floor, a); }
Result<Value> time_ceil(Call&, Args& a) { return bounded("time::ceil", time::Bound::Ceil, a); }
Result<Value> time_round(Call&, Args& a) { return bounded("time::round", time::Bound::Round, a); }

// Units match byte for byte, so 'hour' works while 'Hour' and 'hours' end in this error.
Result<Value> time_group(Call&, Args& a) {
  auto t = time::group(a.get<Datetime>(0), a.get<std::string>(1));
  if (!t)
    return fail(invalid_arguments("time::group",
                                  "The second argument must be a string, and can be one of 'year', 'month', 'day', "
                                  "'hour', 'minute', or 'second'."));
  return Value(*t);
}

// The error carries the zero-based index of the offending '%': "%Y %Q" reports byte 3.
Result<Value> time_format(Call&, Args& a) {
  auto s = time::format(a.get<Datetime>(0), a.get<std::string>(1));
  if (!s)
    return fail(invalid_arguments("time::format", "The second argument must be a valid format string, but byte " +
                                                      std::to_string(s.error()) +
                                                      " starts a conversion specification it does not know."));
  return Value(sql::Strand(std::move(*s)));
}

// Gives the same result as time_from_unix; the two differ only in the name an error shows.
Result<Value> time_from_secs(Call&, Args& a) {
  return counted("time::from::secs", "seconds", Datetime::from_unix(a.get<std::int64_t>(0)));
}
Result<Value> time_from_unix(Call&, Args& a) {
  return counted("time::from::unix", "seconds", Datetime::from_unix(a.get<std::int64_t>(0)));
}
Result<Value> time_from_millis(Call&, Args& a) {
  return counted("time::from::millis", "milliseconds", Datetime::from_unix_millis(a.get<std::int64_t>(0)));
}
Result<Value> time_from_micros(Call&, Args& a) {
  return counted("time::from::micros", "microseconds", Datetime::from_unix_micros(a.get<std::int64_t>(0)));
}
// Needs no range error: a signed 64-bit count of nanoseconds stays within about 292 years of 1970.
Result<Value> time_from_nanos(Call&, Args& a) { return Value(Datetime::from_unix_nanos(a.get<std::int64_t>(0))); }

// Two layers of failure: TRY passes on an error from the conversion itself, while an empty
// optional means the UUID's version carries no time that is read here.
Result<Value> time_from_uuid(Call&, Args& a) {
  auto t = TRY(time::from_uuid(a.get<sql::Uuid>(0)));
  if (!t) return fail(invalid_arguments("time::from::uuid", "The first argument must be a v1, v6 or v7 UUID."));
  return Value(*t);
}

// One message covers text that does not parse and a timestamp that gives no datetime.
Result<Value> time_from_ulid(Call&, Args& a) {
  auto t = time::from_ulid(a.get<std::string>(0));
  if (!t)
    return fail(invalid_arguments("time::from::ulid", "The first argument must be a string, containing a valid ULID."));
  return Value(*t);
}

// Takes no datetime: the answer is the machine's offset at the moment of the call.
Result<Value> time_timezone(Call&, Args&) { return Value(sql::Strand(time::local_offset())); }

}  // namespace engine::fnc::body
