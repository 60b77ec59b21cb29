/*
 * Turns the parsed FETCH, VERSION, LIMIT and START clauses into plain paths and numbers. Each
 * entry point evaluates its clause's expression, checks the kind and range of the result, and
 * fails with that clause's own error otherwise. FETCH differs in that type::field and type::fields
 * are recognised by name and their arguments read here, without running the function.
 */
#include "engine/eval/clauses.h"

#include <limits>
#include <utility>

#include "engine/eval/compute.h"
#include "engine/eval/project.h"
#include "engine/sql/clause.h"
#include "engine/sql/payload.h"
#include "engine/sql/statement/clauses.h"

namespace engine::eval {

using sql::Idiom;
using sql::Value;
using sql::ValueKind;

namespace {

// A string names one field of its whole text, unparsed.
Result<Idiom> fetch_path(Value v) {
  if (v.is_strand()) return Idiom({sql::Part{sql::Part::Field{std::move(v.as_strand())}}});
  if (v.is(ValueKind::Idiom)) return std::move(v.as_idiom());
  return fail(err::InvalidFetch(sql::payload(std::move(v))));
}

// No document is passed, and a RETURN is not caught but goes on to the caller as an error.
Result<Value> param(const Value& v, const ctx::ContextPtr& ctx, const ctx::Options& opt) {
  return compute(v, ctx, opt, nullptr);
}

// The range is checked in 64 bits before narrowing; without that, 4294967296 would be cast to 0. A
// float or decimal is refused even when whole, so 1.0 fails. The limit flag only picks the error.
Result<std::uint32_t> count(const Value& expr, const ctx::ContextPtr& ctx, const ctx::Options& opt, bool limit) {
  const Value v = TRY(compute_catch_return(expr, ctx, opt, nullptr));
  if (v.is_number() && v.as_number().is_int()) {
    const std::int64_t i = v.as_number().as_int();
    if (i >= 0 && i <= std::int64_t{std::numeric_limits<std::uint32_t>::max()}) return static_cast<std::uint32_t>(i);
  }
  return fail(limit ? err::InvalidLimit(sql::RawText{v}) : err::InvalidStart(sql::RawText{v}));
}

}  // namespace

Result<void> fetch_paths(const sql::Fetch& f, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                         std::vector<Idiom>& out) {
  const Value& v = f.v;
  if (v.is(ValueKind::Idiom)) {
    out.push_back(v.as_idiom());
    return {};
  }
  if (v.is(ValueKind::Param)) {
    out.push_back(TRY(fetch_path(TRY(param(v, ctx, opt)))));
    return {};
  }
  const sql::Function* call = v.get_if<sql::Function>();
  const bool one = call && is_call_named(*call, "type::field");
  const bool many = call && is_call_named(*call, "type::fields");
  if (!one && !many) return fail(err::InvalidFetch(sql::payload(TRY(v.try_copy()))));
  // The lambda's explicit reference return type avoids copying the arguments. The call pointer
  // cannot be null here, since one or many is set.
  const auto& args = std::visit(
      [](const auto& c) -> const std::vector<Value>& { return c.args; }, call->v);
  // Without its argument the call names nothing to fetch.
  if (args.empty()) return fail(err::InvalidFetch(sql::payload(TRY(v.try_copy()))));
  const Value& a = args.front();
  // This must be noted before evaluation, because afterwards a string from a parameter looks like
  // one written in the query. text_path needs the difference: parameter text may name plain paths
  // only.
  const bool from_param = a.is(ValueKind::Param);
  // An argument that is not a parameter is copied as written, not evaluated, so a nested function
  // call ends as InvalidFetch.
  Value arg = from_param ? TRY(param(a, ctx, opt)) : TRY(a.try_copy());
  if (one) {
    out.push_back(TRY(fetch_path(std::move(arg))));
    return {};
  }
  if (!arg.is_array()) return fail(err::TryFrom(arg, "Vec<Value>"));
  for (Value& e : arg.as_array()) {
    switch (e.kind()) {
      case ValueKind::Strand: out.push_back(TRY(text_path(e.as_strand(), from_param, "type::fields"))); break;
      // A string reached through a parameter element is one field: 'x.y' gives one part here but
      // two when written in the list.
      case ValueKind::Param: out.push_back(TRY(fetch_path(TRY(param(e, ctx, opt))))); break;
      case ValueKind::Idiom: out.push_back(std::move(e.as_idiom())); break;
      default: return fail(err::InvalidFetch(sql::payload(std::move(e))));
    }
  }
  return {};
}

Result<std::uint64_t> compute_version(const sql::Version& v, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                      const sql::path_ops::Doc* doc) {
  Value x = TRY(compute_catch_return(v.v, ctx, opt, doc));
  // A datetime without a nanosecond count falls through to the same failure as a value of another
  // kind.
  if (x.is(ValueKind::Datetime)) {
    // Beyond the nanosecond range there is no version to read at; counting
    // it as the epoch would read the store as of 1970.
    if (const auto ns = x.as_datetime().unix_nanos()) return static_cast<std::uint64_t>(*ns);
  }
  return fail(err::InvalidVersion(sql::payload(std::move(x))));
}

Result<std::uint32_t> process_limit(const sql::Limit& l, const ctx::ContextPtr& ctx, const ctx::Options& opt) {
  return count(l.v, ctx, opt, true);
}

Result<std::uint32_t> process_start(const sql::Start& s, const ctx::ContextPtr& ctx, const ctx::Options& opt) {
  return count(s.v, ctx, opt, false);
}

}  // namespace engine::eval
