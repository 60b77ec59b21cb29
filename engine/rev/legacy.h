#pragma once
// Definitions that access methods replaced. They are read only inside the
// first revision of the definition wrapper and never stored again.
#include <optional>
#include <string>

#include "engine/sql/statement/statement.h"

namespace engine::rev {

struct DefineTokenStatement {
  sql::Ident name;
  sql::Base base;
  sql::Algorithm kind = sql::Algorithm::Hs512;
  std::string code;
  std::optional<sql::Strand> comment;
  bool if_not_exists = false;
  DESCRIBE_REVISION(2)
  DESCRIBE(DefineTokenStatement, FIELD(name).ident(), FIELD(base), FIELD(kind), FIELD(code).redact(),
           FIELD(comment).ident(), FIELD(if_not_exists).since(2))
  // A JWT access method verifying with the token's key; tokens last an hour.
  sql::DefineAccessStatement into_access() &&;
};

struct DefineScopeStatement {
  sql::Ident name;
  std::string code;
  std::optional<sql::Duration> session;
  std::optional<sql::Value> signup;
  std::optional<sql::Value> signin;
  std::optional<sql::Strand> comment;
  bool if_not_exists = false;
  DESCRIBE_REVISION(2)
  DESCRIBE(DefineScopeStatement, FIELD(name).ident(), FIELD(code).redact(), FIELD(session), FIELD(signup),
           FIELD(signin), FIELD(comment).ident(), FIELD(if_not_exists).since(2))
  // A record access method at database level signing and verifying with the
  // scope's key (HS512); tokens last an hour, sessions as the scope's did.
  sql::DefineAccessStatement into_access() &&;
};

}  // namespace engine::rev
