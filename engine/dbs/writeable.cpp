// Whether a statement or a value may write.
#include <type_traits>
#include <variant>

#include "engine/dbs/statement.h"
#include "engine/sql/clause.h"
#include "engine/sql/search.h"
#include "engine/sql/statement/statement.h"

namespace engine::dbs {

namespace {

// A statement that writes, whatever it holds (the table's effect column);
// any other, the value alternative among them, writes only through what it
// holds.
template <class W>
constexpr bool writes_itself() {
  if constexpr (std::is_same_v<typename W::payload_type, sql::Value>) return false;
  else return W::effect == sql::StatementEffect::Writes;
}

// Where a search for a write stops: a statement that writes itself, and a
// call that may do anything (a stored function or a script).
sql::Look look_for_write(const auto& x) {
  using T = std::remove_cvref_t<decltype(x)>;
  if constexpr (sql::StatementAlternative<T>) {
    return writes_itself<T>() ? sql::Look::Found : sql::Look::Descend;
  } else if constexpr (std::is_same_v<T, sql::Function>) {
    const bool anything =
        std::holds_alternative<sql::Function::Custom>(x.v) || std::holds_alternative<sql::Function::Script>(x.v);
    return anything ? sql::Look::Found : sql::Look::Descend;
  } else {
    return sql::Look::Descend;
  }
}

// One type for every search, so that every root shares one instantiation of
// the walk over the grammar (a lambda in `run` would be a type per root).
struct LookForWrite {
  sql::Look operator()(const auto& x) const { return look_for_write(x); }
};

template <class T>
bool run(const T& root) {
  return sql::search(root, LookForWrite{});
}

}  // namespace

bool writeable(const sql::Value& v) { return run(v); }

bool writeable(const sql::Statement& s) {
  return std::visit(
      [](const auto& wrapped) {
        using W = std::remove_cvref_t<decltype(wrapped)>;
        using P = typename W::payload_type;
        const P& x = sql::payload(wrapped);
        if constexpr (writes_itself<W>()) return true;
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
