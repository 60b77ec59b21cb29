#pragma once
// The structure objects INFO ... STRUCTURE shows: one object per catalogue
// definition, parts that are code as their MarqueeQL text, optional parts
// left out, durations and GraphQL settings always there (NONE when unset).
#include <memory>
#include <vector>

#include "engine/sql/value.h"

namespace engine::kvs {
struct Node;
}
namespace engine::sql {
struct DefineNamespaceStatement;
struct DefineDatabaseStatement;
struct DefineUserStatement;
struct DefineAccessStatement;
struct DefineAnalyzerStatement;
struct DefineFunctionStatement;
struct DefineModelStatement;
struct DefineParamStatement;
struct DefineTableStatement;
struct DefineConfigStatement;
struct DefineEventStatement;
struct DefineFieldStatement;
struct DefineIndexStatement;
struct LiveStatement;
struct JwtAccess;
struct Permissions;
struct TableConfig;
}  // namespace engine::sql

namespace engine::dbs::stmt {

sql::Value to_structure_object(const sql::DefineNamespaceStatement& d);
sql::Value to_structure_object(const sql::DefineDatabaseStatement& d);
// The hash reads "[REDACTED]"; the code is never shown.
sql::Value to_structure_object(const sql::DefineUserStatement& d);
// Of a redacted copy, so secrets show as they do there.
sql::Value to_structure_object(const sql::DefineAccessStatement& d);
sql::Value to_structure_object(const kvs::Node& n);
sql::Value to_structure_object(const sql::DefineAnalyzerStatement& d);
sql::Value to_structure_object(const sql::DefineFunctionStatement& d);
sql::Value to_structure_object(const sql::DefineModelStatement& d);
sql::Value to_structure_object(const sql::DefineParamStatement& d);
sql::Value to_structure_object(const sql::DefineTableStatement& d);
sql::Value to_structure_object(const sql::DefineConfigStatement& d);
sql::Value to_structure_object(const sql::DefineEventStatement& d);
sql::Value to_structure_object(const sql::DefineFieldStatement& d);
sql::Value to_structure_object(const sql::DefineIndexStatement& d);
sql::Value to_structure_object(const sql::LiveStatement& d);
sql::Value to_structure_object(const sql::JwtAccess& j);
sql::Value to_structure_object(const sql::Permissions& p);
sql::Value to_structure_object(const std::vector<sql::TableConfig>& tables);

// A copy whose symmetric verification keys and issuer keys read
// "[REDACTED]"; public keys and JWKS URLs stay.
sql::DefineAccessStatement redacted(const sql::DefineAccessStatement& d);

// One object per definition, in the list's order.
template <class T>
sql::Value structure_array(const std::shared_ptr<const std::vector<T>>& list) {
  sql::Array out;
  out.reserve(list->size());
  for (const T& d : *list) out.push_back(to_structure_object(d));
  return sql::Value(std::move(out));
}

}  // namespace engine::dbs::stmt
