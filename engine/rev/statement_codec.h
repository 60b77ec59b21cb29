#pragma once
// Statement forms that depart from the general walk. Include only in .cpp
// files, after codec.h.
#include "engine/rev/codec.h"

namespace engine::sql {
struct Query;
struct InfoStatement;
}  // namespace engine::sql

namespace engine::rev {

// A query keeps its statement list as a stored type of its own, with a
// revision: Query revision 1, Statements revision 1, then the list.
template <>
struct Codec<sql::Query> {
  static Written write(Out& out, const sql::Query& v);
  static Read<sql::Query> read(Input& in);
};
// INFO numbered its variants differently in each older revision.
template <>
struct Codec<sql::InfoStatement> {
  static Written write(Out& out, const sql::InfoStatement& v);
  static Read<sql::InfoStatement> read(Input& in);
};

}  // namespace engine::rev
