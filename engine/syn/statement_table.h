#pragma once
// Where each statement may stand and how each is parsed, generated from the
// table of statement kinds (engine/sql/statement/table.h), for the three
// places that read statements.
#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/sql/statement/statement.h"
#include "engine/sql/statement/table.h"
#include "engine/syn/grammar.h"
#include "engine/syn/stmt_steps.h"

namespace engine::syn {

// Where a statement may stand: in a query, in a block, inside parentheses as
// a subquery, inside parentheses refused as a reserved keyword, or wherever
// a value is read, without parentheses, as a subquery.
enum class StatementPlace : std::uint8_t { Query, Block, Group, Reserved, Value };

constexpr bool stands_in(StatementPlace place, Keyword k) {
  const auto at = static_cast<std::size_t>(place);
  switch (k) {
#define PINEBOX_STMT_PLACES_(name, payload, kw, step, s, e, q, since, group, reserved, effect, value) \
  case Keyword::kw:                                                                                  \
    return std::array<bool, 5>{s != 0, e != 0, group != 0, reserved != 0, value != 0}[at];
    PINEBOX_STATEMENTS(PINEBOX_STMT_PLACES_)
#undef PINEBOX_STMT_PLACES_
    default:
      return false;
  }
}

constexpr bool stands_in(StatementPlace place, TokenKind k) {
  return k.tag == TokenTag::Keyword && stands_in(place, Keyword(k.payload));
}

// Reads the statement that the peeked keyword `k` starts into `out`, an
// sql::Statement, sql::BlockEntry or sql::Subquery, when the table lets it
// stand in `Place` (any but Reserved; a subquery for Group and Value);
// false, with nothing read, otherwise. The statement is built in place,
// never moved into the list that holds it.
template <StatementPlace Place, class Out>
PResult<bool> parse_listed_statement(Parser& p, Keyword k, Out& out) {
  switch (k) {
#define PINEBOX_STMT_PARSE_(name, payload, kw, step, s, e, q, since, group, reserved, effect, value) \
  case Keyword::kw:                                                                                 \
    if constexpr (stands_in(Place, Keyword::kw)) {                                                  \
      p.pop_peek();                                                                                 \
      out.v.template emplace<typename Out::name>(TRY(step(p)));                                     \
      return true;                                                                                  \
    }                                                                                               \
    return false;
    PINEBOX_STATEMENTS(PINEBOX_STMT_PARSE_)
#undef PINEBOX_STMT_PARSE_
    default:
      return false;
  }
}

}  // namespace engine::syn
