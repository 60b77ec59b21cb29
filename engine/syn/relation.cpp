/*
 * Reads the two sides of a relation in either order, each through the shared table list reader,
 * then an optional ENFORCED, which ends the schema.
 */
#include "engine/syn/relation.h"

namespace engine::syn {

PResult<sql::Kind> parse_relation_tables(Parser& p) {
  sql::Kind::Record record;
  do {
    record.tables.push_back(sql::Table{TRY(p.parse_ident())});
  } while (p.eat(TokenTag::Vert));
  sql::Kind k;
  k.v = std::move(record);
  return k;
}

PResult<sql::Relation> parse_relation_schema(Parser& p) {
  sql::Relation r;
  while (true) {
    if (p.eat(Keyword::From) || p.eat(Keyword::In)) {
      // A repeated side replaces the earlier one: `FROM a FROM b` keeps only b.
      r.from = TRY(parse_relation_tables(p));
    } else if (p.eat(Keyword::To) || p.eat(Keyword::Out)) {
      r.to = TRY(parse_relation_tables(p));
    } else {
      break;
    }
  }
  r.enforced = p.eat(Keyword::Enforced);
  return r;
}

}  // namespace engine::syn
