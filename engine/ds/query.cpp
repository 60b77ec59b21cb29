// The entries of queries, parsed or streamed: the session's checks, the
// query's options and context, then the executor on a thread with a
// query-sized stack.
#include <utility>
#include <vector>

#include "engine/dbs/executor.h"
#include "engine/ds/checks.h"
#include "engine/ds/datastore.h"
#include "engine/ds/import.h"
#include "engine/ds/running.h"
#include "engine/sql/statement/auth.h"
#include "engine/sql/statement/statement.h"

namespace engine::ds {

// The session is checked before any context is built, so a refused one costs nothing more. The
// context can be changed only until freeze, which is why the deadline, evaluator, session
// parameters and variables all go in before the return.
Result<Datastore::Prepared> Datastore::prepare_query(const ctx::Session& session, const ctx::Variables* vars,
                                                    std::optional<std::chrono::steady_clock::time_point> until) const {
  TRY(check_expiry(session));
  // Three things must hold for a refusal: authentication is on, the session is anonymous, and
  // guests are not allowed. With authentication off an anonymous session passes.
  if (auth_enabled_ && anonymous(session) && !capabilities_->guest_access) return fail(not_allowed());
  ctx::Options opt = ctx::Options::new_for_session(switches(), session);
  auto root = TRY(ctx::Context::for_query(parts()));
  if (until) root.add_deadline(ctx::Instant::of(*until));
  root.set_evaluator(dbs::evaluator());
  session.set_context_params(root);
  // The caller's variables come after the session's parameters. A protected name such as auth
  // fails here, before an executor exists, so no statement has run.
  TRY(ctx::prepare_statement_options(root, vars));
  return Prepared{ctx::Context::freeze(std::move(root)), std::move(opt)};
}

Result<std::vector<dbs::StatementResponse>> Datastore::process(
    sql::Query query, const ctx::Session& session, const ctx::Variables* vars, const dbs::StreamedStatement* streamed,
    bool blocks_run_again, std::optional<std::chrono::steady_clock::time_point> until) const {
  Prepared p = TRY(prepare_query(session, vars, until));
  // This must come before the executor takes p.ctx, since the cancellation is read from it. The
  // entry lives to the end of the function and so covers the whole run.
  const RunningQueries::Entry running(running_, p.ctx->cancellation());
  dbs::Executor executor(*this, std::move(p.ctx), std::move(p.opt));
  if (streamed) executor.stream(*streamed);
  executor.run_blocks_again(blocks_run_again);
  Result<std::vector<dbs::StatementResponse>> out = std::vector<dbs::StatementResponse>{};
  auto ran = run_query_body([&] { out = executor.try_execute(std::move(query.statements)); });
  // ran only says whether the body got its thread. What went wrong in the query itself is in out,
  // which the body fills by reference.
  if (!ran) return fail(err::Internal("no thread for the query: " + ran.error()));
  return out;
}

// Differs from process in where statements come from: the executor pulls them one by one from the
// stream instead of receiving a parsed list. No deadline is handed to prepare_query.
Result<std::vector<dbs::StatementResponse>> Datastore::process_import(const ctx::Session& session,
                                                                      const ctx::Variables* vars,
                                                                      const ImportSource& input) const {
  Prepared p = TRY(prepare_query(session, vars));
  const RunningQueries::Entry running(running_, p.ctx->cancellation());
  dbs::Executor executor(*this, std::move(p.ctx), std::move(p.opt));
  ImportStatementStream stream(input);
  Result<std::vector<dbs::StatementResponse>> out = std::vector<dbs::StatementResponse>{};
  // Reading, parsing and running interleave on the query's one thread.
  auto ran = run_query_body([&] { out = executor.execute_streaming([&] { return stream.next(); }); });
  if (!ran) return fail(err::Internal("no thread for the import: " + ran.error()));
  return out;
}

}  // namespace engine::ds
