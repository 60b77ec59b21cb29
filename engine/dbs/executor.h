#pragma once
// Runs the statements of one query in order. Outside a BEGIN block every
// statement runs in a transaction of its own; inside one, all share the
// block's transaction until COMMIT or CANCEL. One executor per query.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/time/time.h"
#include "engine/ctx/context.h"
#include "engine/ctx/evaluator.h"
#include "engine/ctx/notification.h"
#include "engine/ctx/options.h"
#include "engine/dbs/rows.h"
#include "engine/err/error.h"
#include "engine/kvs/commit_turn.h"
#include "engine/kvs/starter.h"
#include "engine/sql/statement/statement.h"

namespace engine::kvs {
class Transaction;
}

namespace engine::dbs {

enum class ResponseKind : std::uint8_t { Standard, Live, Kill };

struct StatementResponse {
  Result<sql::Value> result;
  base::time::Duration time;  // zero for a response made without running the statement
  ResponseKind kind = ResponseKind::Standard;
};

class Executor {
 public:
  // `ctx` is the query's root context with the session and the query's
  // variables attached; the executor must hold the only reference to it.
  Executor(const kvs::TransactionStarter& ds, ctx::ContextPtr ctx, ctx::Options opt);

  // The answer at `s.index` goes to `s.sink` (rows.h).
  void stream(StreamedStatement s) { streamed_ = std::move(s); }
  // Each BEGIN block whose commit meets another's write is then run again
  // as a statement of its own is, not answered with the conflict: for a
  // caller that made the block itself (the app's commands) and reads its
  // answers only once it has ended.
  void run_blocks_again(bool on) { blocks_run_again_ = on; }

  // One response per answered statement, in order. A block that does not
  // commit answers its statements with the reason instead of their results.
  // Fails only when an OPTION outside a block fails: every response is then
  // discarded and the query yields that error alone.
  Result<std::vector<StatementResponse>> try_execute(std::vector<sql::Statement> query);
  // try_execute, with the query's failure as the one response.
  std::vector<StatementResponse> execute(std::vector<sql::Statement> query);

  // One item of a statement stream: a statement, or the error that ends the
  // stream (it becomes the last response). nullopt: the stream has ended.
  using Source = std::function<std::optional<Result<sql::Statement>>()>;
  // try_execute over statements as a stream yields them.
  Result<std::vector<StatementResponse>> execute_streaming(const Source& next);

 private:
  // The statements after BEGIN up to its COMMIT or CANCEL; false when
  // nothing is left to read (the source ended or failed).
  bool run_block(const Source& next, std::vector<StatementResponse>& out);
  // One try of a block in a transaction of its own: as run_block, or the
  // commit's error, its statements' answers still held in `out`.
  Result<bool> block_try(const Source& next, std::vector<StatementResponse>& out, kvs::CommitTurn::Rerun* rerun,
                         bool& reached_outside);
  // How a wait in the store's commit turn (kvs/commit_turn.h) of a try of
  // `rerun` (may be null) is bounded: by the statement's deadline and the
  // query's cancellation.
  kvs::CommitTurn::Ask bound(kvs::CommitTurn::Rerun* rerun) const;
  // Writes the change-feed mutations, then commits, through the turn as
  // `bound` says.
  Result<void> commit(kvs::Transaction& tx, kvs::CommitTurn::Rerun* rerun);
  // The one way a statement outside a block, and a block that may run
  // again, is run: `attempt` (one try in a fresh transaction, given the
  // run's Rerun) is run again (base/retry.h) while its commit meets
  // another's write or could not be checked against the writes made during
  // its life, unless `reached_outside` says the try reached outside the
  // store (kvs::Transaction::reached_outside; a row handed to the sink
  // does): it then answers the error. Each try after the first starts from
  // a clean memory verdict and holds the keys of the tries that failed
  // (CommitTurn::Rerun), so the writers that beat them wait for it. Every
  // try, pause and wait ends at the statement's deadline or the query's
  // cancellation, which the run then answers.
  template <class Try>
  auto run_again(Try&& attempt, const bool& reached_outside)
      -> decltype(attempt(std::declval<kvs::CommitTurn::Rerun&>()));
  // A statement outside a block, in a transaction of its own, run again as
  // run_again says.
  Result<sql::Value> execute_in_own_transaction(const sql::Statement& s, const RowSink* sink);
  // One try; `reached_outside` tells whether it did.
  Result<sql::Value> run_once(const sql::Statement& s, bool write, const RowSink* sink, bool& reached_outside,
                              kvs::CommitTurn::Rerun& rerun);
  // Why to stop a run of tries or a commit's wait: the statement's
  // deadline or the query's cancellation, as their error.
  std::optional<Error> stopped() const;
  // The pause between two tries, `d` at most: ends early with the stop's
  // error.
  std::optional<Error> pause(std::chrono::microseconds d) const;
  // Bounds what runs next by `own` (a statement's TIMEOUT from its first
  // try) or the query's deadline, whichever comes first: the root
  // context's deadline, which every try's evaluation reads, and deadline_.
  // None: by the query's alone.
  Result<void> bound_statement(std::optional<std::chrono::steady_clock::time_point> own);
  // `sink`, when given, takes the rows of a SELECT as it makes them, and
  // `streamed` is then set.
  Result<sql::Value> run_statement(const sql::Statement& s, const std::shared_ptr<kvs::Transaction>& tx,
                                   const RowSink* sink = nullptr, bool* streamed = nullptr);
  // The sink of the answer about to be pushed at out.size(), or null.
  const RowSink* sink_at(std::size_t index) const;
  Result<void> apply_use(const sql::UseStatement& s);
  Result<void> apply_option(const sql::OptionStatement& s);
  // Hands a committed transaction's notifications to the client's sender,
  // which passes them on after those of every transaction committed before.
  void forward(ctx::NotificationReceiver rx);

  const kvs::TransactionStarter& ds_;
  ctx::ContextPtr ctx_;
  ctx::Options opt_;
  std::optional<StreamedStatement> streamed_;
  bool blocks_run_again_ = false;
  // The query's deadline, and what bounds the statement running now.
  std::optional<std::chrono::steady_clock::time_point> query_deadline_, deadline_;
};

// Hands `answer` to `sink` as a statement that cannot stream its rows does
// (rows.h); the answer is NONE after it, or the sink's failure.
Result<sql::Value> pour(Result<sql::Value> answer, const RowSink& sink);

// The evaluator the datastore sets into every query context.
std::shared_ptr<ctx::Evaluator> evaluator();

}  // namespace engine::dbs
