#include "engine/dbs/executor.h"

#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "base/memory_account.h"
#include "base/retry.h"
#include "engine/dbs/statement.h"
#include "engine/dbs/stmt/data.h"
#include "engine/eval/compute.h"
#include "engine/kvs/commit_turn.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/statement/data.h"

namespace engine::dbs {

namespace {

using Clock = std::chrono::steady_clock;
using sql::Statement;
using sql::Value;

// The executor changes its context only while it holds the only reference;
// anything else is a fault of the engine, named by where it was found.
Error shared_context(int line) {
  return err::Unreachable("engine/dbs/executor:" + std::to_string(line) +
                          ": Tried to unfreeze a Context with multiple references");
}

base::time::Duration since(Clock::time_point start) {
  auto d = Clock::now() - start;
  if (d.count() < 0) return {};
  return base::time::Duration::from_nanos(
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()));
}

ResponseKind kind_of(const Statement& s) {
  if (std::holds_alternative<Statement::Kill>(s.v)) return ResponseKind::Kill;
  if (std::holds_alternative<Statement::Live>(s.v)) return ResponseKind::Live;
  return ResponseKind::Standard;
}

template <class W>
bool is(const Statement& s) {
  return std::holds_alternative<W>(s.v);
}

bool ends_block(const Statement& s) { return is<Statement::Cancel>(s) || is<Statement::Commit>(s); }

Result<Value> expired(ctx::Done d) { return fail(ctx::stop_error(d)); }

StatementResponse unrun(Error e) { return StatementResponse{fail(std::move(e)), {}, ResponseKind::Standard}; }

// Where the TIMEOUT a statement gives itself ends when its first try
// begins at `began`; none without one, or one too far off to matter.
std::optional<Clock::time_point> own_deadline(const Statement& s, Clock::time_point began) {
  return std::visit(
      [&](const auto& w) -> std::optional<Clock::time_point> {
        const auto& p = sql::payload(w);
        if constexpr (requires { p.timeout->v; }) {
          constexpr std::uint64_t kFarSecs = std::uint64_t{1} << 32;
          if (p.timeout && p.timeout->v.secs() < kFarSecs)
            return began + std::chrono::seconds(p.timeout->v.secs()) +
                   std::chrono::nanoseconds(p.timeout->v.subsec_nanos());
        }
        return std::nullopt;
      },
      s.v);
}

std::optional<Clock::time_point> earlier(std::optional<Clock::time_point> a, std::optional<Clock::time_point> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// What the answers of a failed commit say: that it was not executed, and
// why, retryable as the commit's own error was.
Error not_committed(const Error& commit) {
  return err::QueryNotExecutedDetail(commit.message()).carry_retry(commit);
}

// What a failed commit answers: the stop that ended its wait for a rerun
// (commit_turn.h) as it is, else not_committed.
Error uncommitted(Error commit) {
  if (commit.is(err::Kind::QueryTimedout) || commit.is(err::Kind::QueryCancelled)) return commit;
  return not_committed(commit);
}

// Rewrites the results of the responses a block holds.
void replace_held(std::vector<StatementResponse>& out, std::size_t first, const Error& e) {
  for (std::size_t i = first; i < out.size(); ++i) {
    out[i].result = fail(e);
    out[i].kind = ResponseKind::Standard;
  }
}

// How reading the statements after a failed block ended.
enum class Skipped : std::uint8_t { AtBlockEnd, AtSourceEnd, AtError };

Skipped skip_block(const Executor::Source& next, const Error& e, std::vector<StatementResponse>& out) {
  for (;;) {
    auto item = next();
    if (!item) return Skipped::AtSourceEnd;
    if (!*item) {
      out.push_back(unrun(std::move(*item).error()));
      return Skipped::AtError;
    }
    if (ends_block(**item)) return Skipped::AtBlockEnd;
    out.push_back(unrun(e));
  }
}

}  // namespace

Executor::Executor(const kvs::TransactionStarter& ds, ctx::ContextPtr ctx, ctx::Options opt)
    : ds_(ds), ctx_(std::move(ctx)), opt_(std::move(opt)) {
  if (ctx_ && ctx_->deadline()) query_deadline_ = ctx_->deadline()->point();
  deadline_ = query_deadline_;
}

Result<std::vector<StatementResponse>> Executor::try_execute(std::vector<Statement> query) {
  std::size_t i = 0;
  return execute_streaming([&]() -> std::optional<Result<Statement>> {
    if (i == query.size()) return std::nullopt;
    return std::move(query[i++]);
  });
}

std::vector<StatementResponse> Executor::execute(std::vector<Statement> query) {
  auto r = try_execute(std::move(query));
  if (!r) return {unrun(std::move(r).error())};
  return std::move(*r);
}

Result<std::vector<StatementResponse>> Executor::execute_streaming(const Source& next) {
  std::vector<StatementResponse> out;
  for (;;) {
    auto item = next();
    if (!item) return out;
    if (!*item) {
      out.push_back(unrun(std::move(*item).error()));
      return out;
    }
    const Statement& s = **item;
    // The query is judged by what it holds now, not by what stopped the
    // statement before.
    base::memory::rearm();
    if (is<Statement::Begin>(s)) {
      if (!run_block(next, out)) return out;
    } else if (const auto* o = std::get_if<Statement::Option>(&s.v)) {
      TRY(apply_option(o->v));
    } else {
      const ResponseKind kind = kind_of(s);
      const auto start = Clock::now();
      auto r = execute_in_own_transaction(s, sink_at(out.size()));
      out.push_back(StatementResponse{std::move(r), since(start), kind});
    }
  }
}

bool Executor::run_block(const Source& next, std::vector<StatementResponse>& out) {
  const std::size_t first = out.size();
  // A block that did not commit answers why in place of its statements.
  auto answered = [&](Result<bool> more) {
    if (more) return *more;
    replace_held(out, first, uncommitted(std::move(more).error()));
    return true;
  };
  bool reached_outside = false;
  if (!blocks_run_again_) return answered(block_try(next, out, nullptr, reached_outside));
  // Its statements are kept as they are read, and each try after the first
  // runs them again with the parameters and options they began with.
  std::vector<Statement> kept;
  const Source keeping = [&]() -> std::optional<Result<Statement>> {
    auto item = next();
    if (item && *item) kept.push_back(**item);
    return item;
  };
  const ctx::Options opt_at_begin = opt_;
  const ctx::Context::Parameters params_at_begin = ctx_->parameters();
  bool again = false;
  return answered(run_again(
      [&](kvs::CommitTurn::Rerun& rerun) -> Result<bool> {
        if (!std::exchange(again, true)) return block_try(keeping, out, &rerun, reached_outside);
        out.resize(first);
        opt_ = opt_at_begin;
        if (ctx_.use_count() != 1) return fail(shared_context(__LINE__));
        ctx::Context c = TRY(ctx::Context::unfreeze(ctx_));
        c.restore_parameters(params_at_begin);
        ctx_ = ctx::Context::freeze(std::move(c));
        std::size_t at = 0;
        return block_try(
            [&]() -> std::optional<Result<Statement>> {
              if (at == kept.size()) return std::nullopt;
              return kept[at++];
            },
            out, &rerun, reached_outside);
      },
      reached_outside));
}

Result<bool> Executor::block_try(const Source& next, std::vector<StatementResponse>& out,
                                 kvs::CommitTurn::Rerun* rerun, bool& reached_outside) {
  auto began = ds_.transaction(kvs::TransactionType::Write, kvs::LockType::Optimistic);
  if (!began) return skip_block(next, err::QueryNotExecuted(), out) == Skipped::AtBlockEnd;
  std::shared_ptr<kvs::Transaction> tx = std::move(*began);
  // Each try tells its own notifications, and only once it has committed.
  std::optional<ctx::NotificationReceiver> rx;
  if (ctx_->notifications()) {
    auto [sender, receiver] = ctx::unbounded_notifications();
    opt_.notifications = std::move(sender);
    rx.emplace(std::move(receiver));
  }
  const std::size_t first = out.size();
  bool returned = false;
  // Ends a block that does not commit: its writes and notifications go.
  auto abandon = [&] {
    (void)tx->cancel();
    opt_.notifications.reset();
  };
  auto failed = [&](const Error& e) {
    abandon();
    return skip_block(next, e, out) == Skipped::AtBlockEnd;
  };

  for (;;) {
    auto item = next();
    if (!item) {
      abandon();
      replace_held(out, first, err::QueryNotExecutedDetail(std::string("Missing COMMIT statement")));
      return false;
    }
    if (!*item) {
      // The block can no longer commit, so what it held did not happen.
      abandon();
      replace_held(out, first, err::QueryNotExecuted());
      out.push_back(unrun(std::move(*item).error()));
      return false;
    }
    const Statement& s = **item;
    if (ctx::Done d = ctx_->done(); d != ctx::Done::None) {
      abandon();
      replace_held(out, first, err::QueryCancelled());
      if (ends_block(s)) return true;
      Error e = ctx::stop_error(d);
      out.push_back(unrun(e));
      return skip_block(next, e, out) == Skipped::AtBlockEnd;
    }
    if (returned && !ends_block(s)) continue;
    const ResponseKind kind = kind_of(s);
    const auto start = Clock::now();
    if (is<Statement::Begin>(s)) {
      (void)tx->cancel();
      replace_held(out, first, err::QueryNotExecuted());
      out.push_back(unrun(
          err::QueryNotExecutedDetail(std::string("Tried to start a transaction while another transaction was open"))));
      opt_.notifications.reset();
      return skip_block(next, err::QueryNotExecuted(), out) == Skipped::AtBlockEnd;
    }
    if (is<Statement::Cancel>(s)) {
      abandon();
      replace_held(out, first, err::QueryCancelled());
      return true;
    }
    if (is<Statement::Commit>(s)) {
      auto ended = commit(*tx, rerun);
      opt_.notifications.reset();
      reached_outside = tx->reached_outside();
      if (!ended) return fail(std::move(ended).error());
      if (rx && ctx_->notifications()) forward(std::move(*rx));
      if (streamed_ && streamed_->index >= first && streamed_->index < out.size())
        out[streamed_->index].result = pour(std::move(out[streamed_->index].result), streamed_->sink);
      return true;
    }
    if (const auto* o = std::get_if<Statement::Option>(&s.v)) {
      if (auto r = apply_option(o->v); !r) out.push_back(StatementResponse{fail(r.error()), since(start), kind});
      continue;
    }
    if (const auto* u = std::get_if<Statement::Use>(&s.v)) {
      auto r = apply_use(u->v);
      out.push_back(StatementResponse{r ? Result<Value>(Value()) : fail(r.error()), since(start), kind});
      continue;
    }
    auto r = run_statement(s, tx);
    if (r || r.error().is(err::Kind::Return)) {
      if (!r || is<Statement::Output>(s)) {
        out.resize(first);
        returned = true;
      }
      Value v = r ? std::move(*r) : eval::returned_value(r.error());
      out.push_back(StatementResponse{std::move(v), since(start), kind});
      continue;
    }
    replace_held(out, first, err::QueryNotExecuted());
    out.push_back(StatementResponse{std::move(r), since(start), kind});
    return failed(err::QueryNotExecuted());
  }
}

std::optional<Error> Executor::stopped() const {
  // Not the memory verdict: what a try's commit counted is no reason to
  // stop the next try, which is judged by what the query holds as it
  // begins.
  const ctx::Done d = ctx_->done();
  if (d == ctx::Done::Timedout || d == ctx::Done::Cancelled) return ctx::stop_error(d);
  return std::nullopt;
}

kvs::CommitTurn::Ask Executor::bound(kvs::CommitTurn::Rerun* rerun) const {
  return kvs::CommitTurn::Ask{ds_.commit_turn(), rerun, deadline_, [this] { return stopped(); }};
}

Result<void> Executor::commit(kvs::Transaction& tx, kvs::CommitTurn::Rerun* rerun) {
  return tx.commit_with_changes(bound(rerun));
}

std::optional<Error> Executor::pause(std::chrono::microseconds d) const {
  const auto end = earlier(Clock::now() + d, deadline_);
  for (;;) {
    if (auto e = stopped()) return e;
    const auto now = Clock::now();
    if (now >= *end) return std::nullopt;
    std::this_thread::sleep_for(std::min<Clock::duration>(*end - now, kvs::CommitTurn::kPoll));
  }
}

Result<void> Executor::bound_statement(std::optional<Clock::time_point> own) {
  deadline_ = earlier(own, query_deadline_);
  const std::optional<ctx::Instant> at = deadline_ ? std::optional(ctx::Instant::of(*deadline_)) : std::nullopt;
  if (ctx_->deadline() == at) return {};
  if (ctx_.use_count() != 1) return fail(shared_context(__LINE__));
  ctx::Context c = TRY(ctx::Context::unfreeze(ctx_));
  c.set_deadline(at);
  ctx_ = ctx::Context::freeze(std::move(c));
  return {};
}

template <class Try>
auto Executor::run_again(Try&& attempt, const bool& reached_outside)
    -> decltype(attempt(std::declval<kvs::CommitTurn::Rerun&>())) {
  using Answer = decltype(attempt(std::declval<kvs::CommitTurn::Rerun&>()));
  kvs::CommitTurn::Rerun rerun(ds_.commit_turn());
  bool first = true;
  return base::retry::run(
      [&]() -> Answer {
        if (!std::exchange(first, false)) {
          // From a clean memory verdict, holding what the failed tries
          // wrote and read: the writers that beat them wait for this one.
          base::memory::rearm();
          if (auto held = rerun.hold(bound(nullptr)); !held) return fail(std::move(held).error());
        }
        return attempt(rerun);
      },
      [&](const Error& e) { return e.retryable() && !reached_outside; },
      [&](std::chrono::microseconds d) { return pause(d); });
}

const RowSink* Executor::sink_at(std::size_t index) const {
  return streamed_ && streamed_->index == index ? &streamed_->sink : nullptr;
}

Result<Value> Executor::execute_in_own_transaction(const Statement& s, const RowSink* sink) {
  if (ctx::Done d = ctx_->done(); d != ctx::Done::None) return expired(d);
  if (const auto* u = std::get_if<Statement::Use>(&s.v)) {
    TRY(apply_use(u->v));
    return Value();
  }
  const bool write = writeable(s);
  bool reached_outside = false;
  // One deadline from the first try to the answer: every try, pause and
  // wait of the run takes it, and the next statement is bounded by its own.
  TRY(bound_statement(own_deadline(s, Clock::now())));
  auto r = run_again([&](kvs::CommitTurn::Rerun& rerun) { return run_once(s, write, sink, reached_outside, rerun); },
                     reached_outside);
  if (auto back = bound_statement(std::nullopt); !back && r) return fail(std::move(back).error());
  return r;
}

Result<Value> Executor::run_once(const Statement& s, bool write, const RowSink* sink, bool& reached_outside,
                                 kvs::CommitTurn::Rerun& rerun) {
  std::shared_ptr<kvs::Transaction> tx =
      TRY(ds_.transaction(write ? kvs::TransactionType::Write : kvs::TransactionType::Read, kvs::LockType::Optimistic));
  // Each try tells its own notifications, and only once it has committed.
  std::optional<ctx::NotificationReceiver> rx;
  if (ctx_->notifications()) {
    auto [sender, receiver] = ctx::unbounded_notifications();
    opt_.notifications = std::move(sender);
    rx.emplace(std::move(receiver));
  }
  // A row the statement hands on while it runs is with the client already.
  std::optional<RowSink> outward;
  if (sink) {
    outward.emplace(RowSink{sink->shape, [&take = sink->take, &t = *tx](Value row) {
                              t.note_reached_outside();
                              return take(std::move(row));
                            }});
  }
  bool streamed = false;
  auto r = run_statement(s, tx, outward ? &*outward : nullptr, &streamed);
  reached_outside = tx->reached_outside();
  if (!r && !r.error().is(err::Kind::Return)) {
    (void)tx->cancel();
    return r;
  }
  Value v = r ? std::move(*r) : eval::returned_value(r.error());
  if (!write) {
    // A statement that cannot write leaves nothing worth committing.
    (void)tx->cancel();
  } else {
    if (auto ended = commit(*tx, &rerun); !ended) return fail(uncommitted(std::move(ended).error()));
    if (rx) {
      opt_.notifications.reset();
      if (ctx_->notifications()) forward(std::move(*rx));
    }
  }
  if (sink && !streamed) return pour(std::move(v), *sink);
  return v;
}

Result<Value> Executor::run_statement(const Statement& s, const std::shared_ptr<kvs::Transaction>& tx,
                                      const RowSink* sink, bool* streamed) {
  auto with_transaction = [&](int line) -> Result<void> {
    if (ctx_.use_count() != 1) return fail(shared_context(line));
    ctx::Context c = TRY(ctx::Context::unfreeze(ctx_));
    c.set_transaction(tx);
    ctx_ = ctx::Context::freeze(std::move(c));
    return {};
  };
  Result<Value> r;
  if (const auto* set = std::get_if<Statement::Set>(&s.v)) {
    TRY(with_transaction(112));
    r = compute_set(set->v, ctx_, opt_, nullptr);
    if (r) {
      if (ctx_.use_count() != 1) return fail(shared_context(127));
      ctx::Context c = TRY(ctx::Context::unfreeze(ctx_));
      c.add_value(set->v->name, std::make_shared<const Value>(std::move(*r)));
      ctx_ = ctx::Context::freeze(std::move(c));
      r = Value();
    }
  } else if (const auto* select = std::get_if<Statement::Select>(&s.v); select && sink) {
    TRY(with_transaction(140));
    r = stmt::compute(sql::payload(*select), ctx_, opt_, nullptr, sink, streamed);
  } else {
    TRY(with_transaction(140));
    r = compute(s, ctx_, opt_, nullptr);
  }
  if (ctx::Done d = ctx_->done(); d != ctx::Done::None) return expired(d);
  return r;
}

Result<void> Executor::apply_use(const sql::UseStatement& s) {
  if (ctx_.use_count() != 1) return fail(shared_context(53));
  return ctx::refresh_session_param(opt_, ctx_, s.ns, s.db);
}

Result<void> Executor::apply_option(const sql::OptionStatement& s) {
  return ctx::set_option(opt_, s.name, s.what, [](const ctx::Options& o) {
    return o.is_allowed(sql::Action::Edit, sql::ResourceKind{sql::ResourceKind::Option{}}, sql::Base{sql::Base::Db{}});
  });
}

void Executor::forward(ctx::NotificationReceiver rx) { ctx_->notifications()->forward(std::move(rx)); }

Result<void> RowSink::operator()(Value row) const {
  if (!shape) return take(std::move(row));
  return take(TRY(shape(std::move(row))));
}

Result<Value> pour(Result<Value> answer, const RowSink& sink) {
  Value v = TRY(std::move(answer));
  if (!v.is_array()) {
    TRY(sink(std::move(v)));
    return Value();
  }
  // Each row goes as it is handed on, so that the answer shrinks as what
  // the sink makes of it grows.
  sql::Array rows = std::move(v.as_array());
  for (Value& row : rows) TRY(sink(std::exchange(row, Value())));
  return Value();
}

}  // namespace engine::dbs
