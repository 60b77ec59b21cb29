#pragma once
// Where each statement may stand and how each is parsed, generated from the
// one table in statements.def, for the three places that read statements.
#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/sql/statement/statement.h"
#include "engine/syn/grammar.h"
#include "engine/syn/stmt_steps.h"

namespace engine::syn {

// The table's columns.
enum class StatementPlace : std::uint8_t { Query, Block, Group, Reserved };

constexpr bool stands_in(StatementPlace place, Keyword k) {
  const auto at = static_cast<std::size_t>(place);
  switch (k) {
#define STMT(kw, alt, step, query, block, group, reserved) \
  case Keyword::kw:                                        \
    return std::array<bool, 4>{query, block, group, reserved}[at];
#include "engine/syn/statements.def"
#undef STMT
    default:
      return false;
  }
}

constexpr bool stands_in(StatementPlace place, TokenKind k) {
  return k.tag == TokenTag::Keyword && stands_in(place, Keyword(k.payload));
}

// Reads the statement that the peeked keyword `k` starts into `out`, an
// sql::Statement, sql::BlockEntry or sql::Subquery, when the table lets it
// stand in `Place` (one of the first three); false, with nothing read,
// otherwise. The statement is built in place, never moved into the list
// that holds it.
template <StatementPlace Place, class Out>
PResult<bool> parse_listed_statement(Parser& p, Keyword k, Out& out) {
  constexpr auto at = static_cast<std::size_t>(Place);
  switch (k) {
#define STMT(kw, alt, step, query, block, group, reserved)               \
  case Keyword::kw:                                                      \
    if constexpr (std::array<bool, 4>{query, block, group, reserved}[at]) { \
      p.pop_peek();                                                      \
      out.v.template emplace<typename Out::alt>(TRY(step(p)));           \
      return true;                                                       \
    }                                                                    \
    return false;
#include "engine/syn/statements.def"
#undef STMT
    default:
      return false;
  }
}

}  // namespace engine::syn
