#pragma once
// Runs the statements of one query in order. Outside a BEGIN block every
// statement runs in a transaction of its own; inside one, all share the
// block's transaction until COMMIT or CANCEL. One executor per query.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/time/time.h"
#include "engine/ctx/context.h"
#include "engine/ctx/evaluator.h"
#include "engine/ctx/notification.h"
#include "engine/ctx/options.h"
#include "engine/dbs/rows.h"
#include "engine/err/error.h"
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
  // Writes the change-feed mutations, then commits, under the guard; with
  // a pass of the commit turn unless the try holds the turn itself.
  Result<void> commit(kvs::Transaction& tx, bool holds_turn);
  // A statement outside a block, in a transaction of its own: run again
  // from a fresh one (base/retry.h) while its commit meets a write conflict
  // or could not be checked against the writes made during its life, unless
  // the try reached outside the store (kvs::Transaction::reached_outside; a
  // row handed to the sink is): it then answers the error.
  Result<sql::Value> execute_in_own_transaction(const sql::Statement& s, const RowSink* sink);
  // One try; `reached_outside` tells whether it did.
  Result<sql::Value> run_once(const sql::Statement& s, bool write, const RowSink* sink, bool& reached_outside,
                              bool holds_turn);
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
};

// Hands `answer` to `sink` as a statement that cannot stream its rows does
// (rows.h); the answer is NONE after it, or the sink's failure.
Result<sql::Value> pour(Result<sql::Value> answer, const RowSink& sink);

// The evaluator the datastore sets into every query context.
std::shared_ptr<ctx::Evaluator> evaluator();

}  // namespace engine::dbs
