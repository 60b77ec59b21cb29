// The string and parse families as the dispatcher calls them: each takes
// the converted parameters of its table line's shape.
#include "engine/fnc/builtin.h"
#include "engine/fnc/string/distance.h"
#include "engine/fnc/string/is.h"
#include "engine/fnc/string/parse.h"
#include "engine/fnc/string/semver.h"
#include "engine/fnc/string/string.h"

namespace engine::fnc::body {

namespace {

// The reference points into the call's Args, so it holds only while `a` does. Index 0 must already
// hold a std::string: the dispatcher converts parameters before a body runs, and nothing here
// checks again.
const std::string& s0(Args& a) { return a.get<std::string>(0); }
const std::string& s1(Args& a) { return a.get<std::string>(1); }

}  // namespace

// `id` is the body defined and `f` the function it calls in engine::fnc::string, so
// TEXT1(string_len, len) defines string_len, which answers string::len(s0(a)). What `f` returns
// must convert to Result<sql::Value>.
#define TEXT1(id, f) \
  Result<sql::Value> id(Call&, Args& a) { return string::f(s0(a)); }
// Fits functions that cannot fail and ones that can: similarity_jaro returns a plain sql::Value
// and distance_hamming a Result, and both convert on return.
#define TEXT2(id, f) \
  Result<sql::Value> id(Call&, Args& a) { return string::f(s0(a), s1(a)); }
// Wraps the answer in sql::Value explicitly, for tests that give a plain C++ value rather than a
// Result.
#define TEST1(id, f) \
  Result<sql::Value> id(Call&, Args& a) { return sql::Value(string::f(s0(a))); }

// Hands over the whole parameter list, as the number of values is up to the caller.
Result<sql::Value> string_concat(Call&, Args& a) { return string::concat(a.list); }
Result<sql::Value> string_join(Call&, Args& a) { return string::join(a.list); }
TEXT1(string_len, len)
TEXT1(string_lowercase, lowercase)
TEXT1(string_uppercase, uppercase)
Result<sql::Value> string_repeat(Call&, Args& a) { return string::repeat(s0(a), a.get<std::uint64_t>(1)); }
// Each index is fetched once. C++ leaves the order of evaluating arguments open, so reading index
// 0 again beside its take would depend on that order.
Result<sql::Value> string_replace(Call&, Args& a) {
  return string::replace(a.take<std::string>(0), a.get<sql::Value>(1), a.get<std::string>(2));
}
TEXT1(string_reverse, reverse)
Result<sql::Value> string_slice(Call&, Args& a) {
  // Both numbers go through opt, so that slice itself decides what a missing one means; they are
  // signed, so negative values reach it too.
  return string::slice(a.take<std::string>(0), a.opt<std::int64_t>(1), a.opt<std::int64_t>(2));
}
TEXT1(string_slug, slug)
TEXT2(string_split, split)
TEXT1(string_words, words)
TEXT1(string_trim, trim)
TEXT2(string_starts_with, starts_with)
TEXT2(string_ends_with, ends_with)
TEXT2(string_contains, contains)
Result<sql::Value> string_matches(Call&, Args& a) { return string::matches(s0(a), a.get<sql::Regex>(1)); }
TEXT1(string_html_encode, html_encode)
TEXT1(string_html_sanitize, html_sanitize)

TEST1(string_is_alpha, is_alpha)
TEST1(string_is_alphanum, is_alphanum)
TEST1(string_is_numeric, is_numeric)
TEST1(string_is_hexadecimal, is_hexadecimal)
TEST1(string_is_latitude, is_latitude)
TEST1(string_is_longitude, is_longitude)
TEST1(string_is_ip, is_ip)
TEST1(string_is_ipv4, is_ipv4)
TEST1(string_is_ipv6, is_ipv6)
TEST1(string_is_domain, is_domain)
TEST1(string_is_email, is_email)
TEST1(string_is_url, is_url)
TEST1(string_is_uuid, is_uuid)
TEST1(string_is_ulid, is_ulid)
TEST1(string_is_semver, is_semver)
Result<sql::Value> string_is_datetime(Call&, Args& a) {
  // Left empty when the second parameter is missing, which makes is_datetime use the language's
  // own datetime syntax instead of a format. When set, it views the string held in `a`, which
  // outlives the call.
  std::optional<std::string_view> format;
  if (a.has(1)) format = a.get<std::string>(1);
  return sql::Value(string::is_datetime(s0(a), format));
}
Result<sql::Value> string_is_record(Call&, Args& a) {
  // is_record can fail, unlike the TEST1 tests: TRY returns its error from this body, and
  // otherwise the unwrapped answer becomes the value.
  return sql::Value(TRY(string::is_record(s0(a), a.opt<sql::Value>(1))));
}

// The quadratic distances ask the query's deadline and flag as they go.
#define STOPPABLE2(id, f)                                         \
  Result<sql::Value> id(Call& c, Args& a) {                      \
    ctx::StopCheck stop(c.ctx != nullptr ? c.ctx->get() : nullptr); \
    return string::f(s0(a), s1(a), &stop);                        \
  }
// These fill a table row by row and ask `stop` once a row, so a cancelled query ends with the
// stop's error instead of a number. Hamming makes a single pass and stays with TEXT2.
STOPPABLE2(string_distance_damerau_levenshtein, distance_damerau_levenshtein)
TEXT2(string_distance_hamming, distance_hamming)
STOPPABLE2(string_distance_levenshtein, distance_levenshtein)
STOPPABLE2(string_distance_normalized_damerau_levenshtein, distance_normalized_damerau_levenshtein)
STOPPABLE2(string_distance_normalized_levenshtein, distance_normalized_levenshtein)
STOPPABLE2(string_distance_osa_distance, distance_osa)
TEXT2(string_similarity_jaro, similarity_jaro)
TEXT2(string_similarity_jaro_winkler, similarity_jaro_winkler)
TEXT2(string_similarity_sorensen_dice, similarity_sorensen_dice)

TEXT2(string_semver_compare, semver_compare)
TEXT1(string_semver_major, semver_major)
TEXT1(string_semver_minor, semver_minor)
TEXT1(string_semver_patch, semver_patch)
TEXT1(string_semver_inc_major, semver_inc_major)
TEXT1(string_semver_inc_minor, semver_inc_minor)
TEXT1(string_semver_inc_patch, semver_inc_patch)
Result<sql::Value> string_semver_set_major(Call&, Args& a) { return string::semver_set_major(s0(a), a.get<std::uint64_t>(1)); }
Result<sql::Value> string_semver_set_minor(Call&, Args& a) { return string::semver_set_minor(s0(a), a.get<std::uint64_t>(1)); }
Result<sql::Value> string_semver_set_patch(Call&, Args& a) { return string::semver_set_patch(s0(a), a.get<std::uint64_t>(1)); }

// The parse family's functions live in the string namespace too, under names without the parse_
// prefix.
TEXT1(parse_url_scheme, url_scheme)
TEXT1(parse_url_host, url_host)
TEXT1(parse_url_domain, url_domain)
TEXT1(parse_url_port, url_port)
TEXT1(parse_url_path, url_path)
TEXT1(parse_url_query, url_query)
TEXT1(parse_url_fragment, url_fragment)
TEXT1(parse_email_user, email_user)
TEXT1(parse_email_host, email_host)

}  // namespace engine::fnc::body
