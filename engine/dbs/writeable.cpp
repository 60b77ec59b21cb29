// Whether a statement or a value may write. Values nest as deeply as the
// input allows, so nested values wait on a work list instead of recursing.
#include <type_traits>
#include <variant>
#include <vector>

#include "base/describe.h"
#include "engine/dbs/statement.h"
#include "engine/sql/box.h"
#include "engine/sql/each_part.h"
#include "engine/sql/clause.h"

namespace engine::dbs {

namespace {

template <class P>
constexpr bool kWrites =
    std::is_same_v<P, sql::CreateStatement> || std::is_same_v<P, sql::UpdateStatement> ||
    std::is_same_v<P, sql::DeleteStatement> || std::is_same_v<P, sql::RelateStatement> ||
    std::is_same_v<P, sql::InsertStatement> || std::is_same_v<P, sql::DefineStatement> ||
    std::is_same_v<P, sql::RemoveStatement> || std::is_same_v<P, sql::RebuildStatement> ||
    std::is_same_v<P, sql::UpsertStatement> || std::is_same_v<P, sql::AlterStatement> ||
    std::is_same_v<P, sql::KillStatement> || std::is_same_v<P, sql::LiveStatement> ||
    std::is_same_v<P, sql::AccessStatement>;

struct Walk {
  std::vector<const sql::Value*> work;
  bool found = false;
};

template <class T>
void field(const T& x, Walk& w);

template <class E>
void statement(const E& s, Walk& w) {
  std::visit(
      [&](const auto& wrapped) {
        using P = typename std::remove_cvref_t<decltype(wrapped)>::payload_type;
        const P& x = sql::payload(wrapped);
        if constexpr (kWrites<P>) w.found = true;
        else field(x, w);
      },
      s.v);
}

template <class T>
void field(const T& x, Walk& w) {
  if (w.found) return;
  if constexpr (std::is_same_v<T, sql::Value>) {
    w.work.push_back(&x);
  } else if constexpr (std::is_same_v<T, sql::Statement> || std::is_same_v<T, sql::Subquery> ||
                       std::is_same_v<T, sql::BlockEntry>) {
    statement(x, w);
  } else if constexpr (std::is_same_v<T, sql::Function>) {
    // A stored function or a script may do anything.
    if (std::holds_alternative<sql::Function::Custom>(x.v) || std::holds_alternative<sql::Function::Script>(x.v))
      w.found = true;
    else
      field(x.v, w);
  } else {
    sql::each_part(x, [&](const auto& p) { field(p, w); });
  }
}

template <class T>
bool run(const T& root) {
  Walk w;
  field(root, w);
  while (!w.found && !w.work.empty()) {
    const sql::Value* v = w.work.back();
    w.work.pop_back();
    field(v->variant(), w);
  }
  return w.found;
}

}  // namespace

bool writeable(const sql::Value& v) { return run(v); }

bool writeable(const sql::Statement& s) {
  return std::visit(
      [](const auto& wrapped) {
        using P = typename std::remove_cvref_t<decltype(wrapped)>::payload_type;
        const P& x = sql::payload(wrapped);
        if constexpr (kWrites<P>) return true;
        else if constexpr (std::is_same_v<P, sql::Value>) return run(x);
        else if constexpr (std::is_same_v<P, sql::SetStatement>) return run(x.what);
        else if constexpr (std::is_same_v<P, sql::OutputStatement>) return run(x.what);
        else if constexpr (std::is_same_v<P, sql::IfelseStatement>) return run(x.exprs) || run(x.close);
        else if constexpr (std::is_same_v<P, sql::ForeachStatement>) return run(x.range) || run(x.block);
        else if constexpr (std::is_same_v<P, sql::SelectStatement>)
          return run(x.expr) || run(x.what) || run(x.cond);
        else return false;
      },
      s.v);
}

}  // namespace engine::dbs
