#pragma once
// A command that writes more than one statement writes them through one
// Transaction: BEGIN and COMMIT are the helper's, so the statements commit
// together or not at all, and a command that fails leaves the store as it
// found it. A commit that meets another client's write, or that the store
// could not check against the writes made during the transaction's life,
// is not the command's failure: the engine runs the block again from its
// start, on the store as it is then, as it runs a statement of its own
// (sdk::QueryRequest::run_blocks_again), and the command sees only the try
// that committed. Each text's answer is read by the name it was added
// under, the answer of its last statement, however many statements (a LET,
// a loop) come before it.
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "app/command_util.h"
#include "base/try.h"
#include "sdk/client.h"
#include "sdk/error.h"
#include "sdk/response.h"

namespace app {

// What a committed transaction answered.
class Answers {
 public:
  // The answer of the text added under `name`, read as Response::take reads
  // a statement's.
  template <class T>
  sdk::Result<T> take(std::string_view name) {
    return resp_.take<T>(TRY(at(name)));
  }

 private:
  friend class Transaction;
  Answers(sdk::Response resp, std::vector<std::pair<std::string_view, std::size_t>> names)
      : resp_(std::move(resp)), names_(std::move(names)) {}
  sdk::Result<std::size_t> at(std::string_view name) const;

  sdk::Response resp_;
  std::vector<std::pair<std::string_view, std::size_t>> names_;
};

// How a request that fails as a whole is noted on standard error: the
// prefix, then the error's text unless `bare`; nothing without a prefix.
struct RequestNote {
  std::string_view prefix;
  bool bare = false;
};

class Transaction {
 public:
  explicit Transaction(const sdk::Marquee& db);

  // The statements of `text`, parsed now (a text that does not parse fails
  // the commit). `name`, which must outlive the transaction (a constant),
  // reads the answer of its last statement.
  Transaction& add(std::string_view text, std::string_view name = {});
  // One statement parsed before (sdk::parse).
  Transaction& add(engine::sql::Statement s);
  // A variable of every statement.
  Transaction& bind(const Binding& b);

  // Sends the statements and COMMIT as one request, run again by the
  // engine as the header says. The answers once it committed; else the
  // error of the statement that failed it, or the request's own, which
  // alone is noted.
  sdk::Result<Answers> commit(RequestNote note) &&;
  sdk::Result<Answers> commit() && { return std::move(*this).commit(RequestNote{}); }
  // The same, and when a statement's own error failed it, which one:
  // counted from 0 over the added statements.
  sdk::Result<Answers> commit(RequestNote note, std::optional<std::size_t>& failed_at) &&;

 private:
  sdk::QueryRequest request_;
  // The statements before the first added one (BEGIN), which answer
  // nothing.
  std::size_t opening_;
  std::vector<std::pair<std::string_view, std::size_t>> names_;
};

// The statement whose own error ended a transaction's response, and that
// error: the others answer only that they were not run. None when every
// statement succeeded (the transaction committed).
std::optional<std::pair<std::size_t, sdk::Error>> failed_statement(const sdk::Response& resp);

}  // namespace app
