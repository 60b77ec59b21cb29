/*
 * Answers the requests of a path walk by passing them to evaluation and to the store reads, with
 * the borrowed context and options added to each. Only compute_future changes the options.
 */
#include "engine/eval/path_env.h"

#include "engine/eval/fetch.h"
#include "engine/eval/kinds.h"
#include "engine/sql/statement/statement.h"

namespace engine::eval {

Result<sql::Value> ContextPathEnv::compute(const sql::Value& v, const Doc* doc) {
  return compute_catch_return(v, ctx_, opt_, doc);
}

Result<sql::Value> ContextPathEnv::call_method(const Doc* doc, sql::Value receiver, std::string_view name,
                                               std::vector<sql::Value> args) {
  return detail::method(std::move(receiver), name, std::move(args), ctx_, opt_, doc);
}

Result<sql::Value> ContextPathEnv::call_function(const Doc* doc, sql::Function f) {
  return detail::function(f, ctx_, opt_, doc);
}

// Under futures that are off for good a future read along a path stays a
// future: evaluating it would only meet the same future again.
bool ContextPathEnv::futures_allowed() const { return opt_.futures != ctx::Futures::Never; }

Result<sql::Value> ContextPathEnv::compute_future(const sql::Future& f, const Doc* doc) {
  // Futures must be on here, or the future would not run. The depth unit is taken from these
  // options, so both changes reach the body, and a spent budget fails before it starts.
  const ctx::Options on = opt_.with_futures(true);
  const ctx::Options below = TRY(on.dive_by(1));
  auto r = detail::future(f, ctx_, below, doc);
  // A RETURN in the body arrives as an error and ends here as the future's value; other errors go
  // on to the walk.
  if (!r && r.error().is(err::Kind::Return)) return returned_value(r.error());
  return r;
}

Result<sql::Value> ContextPathEnv::read_record(const sql::Thing& id, std::span<const sql::Part> path) {
  // The eval:: prefix is needed: unqualified, the name would find this member instead of the free
  // function.
  return eval::read_record(*this, ctx_, opt_, id, path);
}

Result<sql::Value> ContextPathEnv::traverse(const sql::Thing& from, std::span<const sql::Part> path) {
  return eval::traverse(*this, ctx_, opt_, from, path);
}

Result<sql::Value> ContextPathEnv::read_edges(const sql::Edges& e, std::span<const sql::Part> path) {
  return eval::read_edges(*this, ctx_, opt_, e, path);
}

Result<void> check_stopped(const ctx::ContextPtr& ctx) {
  // Work without a context cannot be cancelled, so this counts as still running.
  if (!ctx) return {};
  if (const ctx::Done d = ctx->done(); d != ctx::Done::None) return fail(ctx::stop_error(d));
  return {};
}

Result<void> ContextPathEnv::check() { return check_stopped(ctx_); }

}  // namespace engine::eval
