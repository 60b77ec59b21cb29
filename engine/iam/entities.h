#pragma once
// Text forms of the identity vocabulary, the reading of role names and the
// actors of system users. Names are shown as given, never escaped: these
// texts are for messages, not for reading back.
#include <string>
#include <string_view>

#include "engine/iam/error.h"
#include "engine/sql/statement/auth.h"

namespace engine::sql {
struct DefineUserStatement;
}

namespace engine::iam {

// "No", "/", "/ns:a/", "/ns:a/db:b/", "/ns:a/db:b/id:c/".
void display(std::string& out, const sql::Level& level);
// "Any" ... "Actor"; the config kind as "Config::GraphQL".
void display(std::string& out, const sql::ResourceKind& kind);
void display(std::string& out, sql::ConfigKind kind);
void display(std::string& out, sql::Role role);
void display(std::string& out, sql::Action action);
// Level, kind, ":" and the id in double quotes: /ns:a/db:b/Table:"".
void display(std::string& out, const sql::Resource& resource);
// "Actor::Anonymous" at level No; else level, kind, "::", id and the roles
// in parentheses: /Actor::root(Owner).
void display(std::string& out, const sql::Actor& actor);

template <class T>
std::string display(const T& v) {
  std::string out;
  display(out, v);
  return out;
}

// "viewer", "editor", "owner" in any ASCII letter case; InvalidRole with the
// name as given otherwise.
IamResult<sql::Role> parse_role(std::string_view name);

// The authentication of a system user at `level`: the user's name as an
// identifier text, its roles read in order (the first that is no role
// fails with InvalidRole).
IamResult<sql::Auth> auth_from_user(const sql::DefineUserStatement& user, sql::Level level);

// The actor of a session nobody signed in to.
const sql::Actor& anonymous();
// The engine itself: "system_auth", Editor at the root.
sql::Actor system_actor();

}  // namespace engine::iam
