// Single values computed against the store, each in a transaction of its
// own, for the embedding's requests and the identity code; and the export,
// which reads in a transaction of its own too.
#include <utility>

#include "engine/dbs/executor.h"
#include "engine/dbs/statement.h"
#include "engine/ds/checks.h"
#include "engine/ds/datastore.h"
#include "engine/ds/running.h"
#include "engine/eval/compute.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/value.h"

namespace engine::ds {

Result<ExportJob> Datastore::export_with_config(const ctx::Session& session, ExportSender out,
                                               ExportConfig config) const {
  TRY(check_expiry(session));
  // The script holds every definition and record of the database: only a
  // session that may view the database gets it.
  const ctx::Options opt = ctx::Options::new_for_session(switches(), session);
  TRY(opt.is_allowed(sql::Action::View, sql::ResourceKind{sql::ResourceKind::Database{}}, sql::Base{sql::Base::Ns{}}));
  if (!session.ns) return fail(err::NsEmpty());
  if (!session.db) return fail(err::DbEmpty());
  auto tx = TRY(transaction(kvs::TransactionType::Read, kvs::LockType::Optimistic));
  return ExportJob(std::move(tx), *session.ns, *session.db, std::move(config), std::move(out));
}

Result<sql::Value> Datastore::compute(sql::Value value, const ctx::Session& session,
                                      const ctx::Variables* vars) const {
  TRY(check_expiry(session));
  if (auth_enabled_ && anonymous(session) && !capabilities_->guest_access) return fail(not_allowed());
  return compute_value(value, session, vars);
}

Result<sql::Value> Datastore::evaluate(const sql::Value& value, const ctx::Session& session,
                                       const ctx::Variables* vars) const {
  TRY(check_expiry(session));
  return compute_value(value, session, vars);
}

Result<sql::Value> Datastore::compute_value(const sql::Value& value, const ctx::Session& session,
                                            const ctx::Variables* vars) const {
  const ctx::Options opt = ctx::Options::new_for_session(switches(), session);
  // Not a query's context: the capabilities, the deadline and the
  // notification channel only, none of the datastore's shared stores.
  ctx::Context root = ctx::Context::background();
  root.set_capabilities(capabilities_);
  if (query_timeout_) TRY(root.add_timeout(*query_timeout_));
  if (notifications_) root.set_notifications(notifications_);
  root.set_evaluator(dbs::evaluator());
  session.set_context_params(root);
  TRY(ctx::prepare_statement_options(root, vars));

  const bool write = dbs::writeable(value);
  std::shared_ptr<kvs::Transaction> tx =
      TRY(transaction(write ? kvs::TransactionType::Write : kvs::TransactionType::Read, kvs::LockType::Optimistic));
  root.set_transaction(tx);
  ctx::ContextPtr ctx = ctx::Context::freeze(std::move(root));
  const RunningQueries::Entry running(running_, ctx->cancellation());

  Result<sql::Value> out = sql::Value();
  auto ran = run_query_body([&] { out = eval::compute_catch_return(value, ctx, opt, nullptr); });
  if (!ran) out = fail(err::Internal("no thread for the computation: " + ran.error()));
  if (!out || !write) {
    TRY(tx->cancel());
    return out;
  }
  // As the executor commits: the change-feed entries go with the writes.
  TRY(tx->commit_with_changes());
  return out;
}

}  // namespace engine::ds
