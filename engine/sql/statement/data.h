#pragma once
// The data statements: SELECT, CREATE, UPDATE, UPSERT, DELETE, INSERT,
// RELATE, LIVE SELECT and KILL. Fields are in declared order, which is the
// order of every stored, serialised and compared form.
#include <optional>

#include "base/describe.h"
#include "engine/sql/clause.h"
#include "engine/sql/statement/auth.h"
#include "engine/sql/statement/clauses.h"
#include "engine/sql/value.h"
#include "engine/sql/walk_decl.h"

namespace engine::sql {

// `parallel`, `explain` and `tempfiles` are declared in this order, which is
// not the order in which the text writes them.
struct SelectStatement {
  Fields expr;
  std::optional<Idioms> omit;
  bool only = false;
  Values what;
  std::optional<With> with;
  std::optional<Cond> cond;
  std::optional<Splits> split;
  std::optional<Groups> group;
  std::optional<Ordering> order;
  std::optional<Limit> limit;
  std::optional<Start> start;
  std::optional<Fetchs> fetch;
  std::optional<Version> version;
  std::optional<Timeout> timeout;
  bool parallel = false;
  std::optional<Explain> explain;
  bool tempfiles = false;
  DESCRIBE_REVISION(4)
  DESCRIBE(SelectStatement, FIELD(expr), FIELD(omit), FIELD(only).since(2), FIELD(what), FIELD(with), FIELD(cond),
           FIELD(split), FIELD(group),
           FIELD_GONE("order", std::optional<OldOrders>)
               .until(4)
               .convert(+[](SelectStatement& s, std::optional<OldOrders>&& o) { s.order = from_old_orders(std::move(o)); }),
           FIELD(order).since(4), FIELD(limit), FIELD(start), FIELD(fetch), FIELD(version), FIELD(timeout),
           FIELD(parallel), FIELD(explain), FIELD(tempfiles).since(3))
  PINEBOX_WALKS(SelectStatement)
};

struct CreateStatement {
  bool only = false;
  Values what;
  std::optional<Data> data;
  std::optional<Output> output;
  std::optional<Timeout> timeout;
  bool parallel = false;
  std::optional<Version> version;
  DESCRIBE_REVISION(3)
  DESCRIBE(CreateStatement, FIELD(only).since(2), FIELD(what), FIELD(data), FIELD(output), FIELD(timeout),
           FIELD(parallel), FIELD(version).since(3))
  PINEBOX_WALKS(CreateStatement)
};

struct UpdateStatement {
  bool only = false;
  Values what;
  std::optional<Data> data;
  std::optional<Cond> cond;
  std::optional<Output> output;
  std::optional<Timeout> timeout;
  bool parallel = false;
  DESCRIBE_REVISION(2)
  DESCRIBE(UpdateStatement, FIELD(only).since(2), FIELD(what), FIELD(data), FIELD(cond), FIELD(output), FIELD(timeout),
           FIELD(parallel))
  PINEBOX_WALKS(UpdateStatement)
};

// The fields of UpdateStatement, under a type of its own.
struct UpsertStatement {
  bool only = false;
  Values what;
  std::optional<Data> data;
  std::optional<Cond> cond;
  std::optional<Output> output;
  std::optional<Timeout> timeout;
  bool parallel = false;
  DESCRIBE(UpsertStatement, FIELD(only), FIELD(what), FIELD(data), FIELD(cond), FIELD(output), FIELD(timeout),
           FIELD(parallel))
  PINEBOX_WALKS(UpsertStatement)
};

struct DeleteStatement {
  bool only = false;
  Values what;
  std::optional<Cond> cond;
  std::optional<Output> output;
  std::optional<Timeout> timeout;
  bool parallel = false;
  DESCRIBE_REVISION(2)
  DESCRIBE(DeleteStatement, FIELD(only).since(2), FIELD(what), FIELD(cond), FIELD(output), FIELD(timeout),
           FIELD(parallel))
  PINEBOX_WALKS(DeleteStatement)
};

// `into` is a table or a parameter; `update` is ON DUPLICATE KEY UPDATE.
struct InsertStatement {
  std::optional<Value> into;
  Data data;
  bool ignore = false;
  std::optional<Data> update;
  std::optional<Output> output;
  std::optional<Timeout> timeout;
  bool parallel = false;
  bool relation = false;
  std::optional<Version> version;
  DESCRIBE_REVISION(3)
  DESCRIBE(InsertStatement, FIELD(into), FIELD(data), FIELD(ignore), FIELD(update), FIELD(output),
           FIELD(timeout), FIELD(parallel), FIELD(relation).since(2), FIELD(version).since(3))
  PINEBOX_WALKS(InsertStatement)
};

// Edges of table `kind` from `from` to `with`, whichever arrows were written.
struct RelateStatement {
  bool only = false;
  Value kind;
  Value from;
  Value with;
  bool uniq = false;
  std::optional<Data> data;
  std::optional<Output> output;
  std::optional<Timeout> timeout;
  bool parallel = false;
  DESCRIBE_REVISION(2)
  DESCRIBE(RelateStatement, FIELD(only).since(2), FIELD(kind), FIELD(from), FIELD(with), FIELD(uniq), FIELD(data),
           FIELD(output), FIELD(timeout), FIELD(parallel))
  PINEBOX_WALKS(RelateStatement)
};

// LIVE SELECT; DIFF is an empty `expr` without the VALUE flag. `diff` is
// kept in memory only: the stored form knows DIFF by the empty `expr`.
struct LiveStatement {
  Uuid id;
  Uuid node;
  Fields expr;
  Value what;
  std::optional<Cond> cond;
  std::optional<Fetchs> fetch;
  std::optional<Auth> auth;
  std::optional<Value> session;
  bool diff = false;
  DESCRIBE(LiveStatement, FIELD(id), FIELD(node), FIELD(expr), FIELD(what), FIELD(cond), FIELD(fetch),
           FIELD(auth), FIELD(session), FIELD(diff).skip())
  PINEBOX_WALKS(LiveStatement)
};

// `id` is a UUID or a parameter.
struct KillStatement {
  Value id;
  DESCRIBE(KillStatement, FIELD(id))
  PINEBOX_WALKS(KillStatement)
};

}  // namespace engine::sql
