/*
 * Turns levels, kinds, roles, actions, resources and actors into message text, and builds the
 * actors of system users. The display overloads append to the caller's string and build on one
 * another: a resource or an actor starts with the text of its level, then that of its kind.
 * auth_from_user passes each role name through parse_role before it fills in the identity. The
 * anonymous and engine actors are fixed values.
 */
#include "engine/iam/entities.h"

#include "engine/sql/escape.h"
#include "engine/sql/statement/define.h"

namespace engine::iam {

void display(std::string& out, const sql::Level& level) {
  using L = sql::Level;
  // Every text but "No" ends in a slash, so a kind can follow directly. The last branch takes
  // whatever alternative is left and needs ns, db and id from it.
  std::visit(
      [&](const auto& l) {
        using T = std::decay_t<decltype(l)>;
        if constexpr (std::is_same_v<T, L::No>) {
          out += "No";
        } else if constexpr (std::is_same_v<T, L::Root>) {
          out += "/";
        } else if constexpr (std::is_same_v<T, L::Namespace>) {
          out += "/ns:" + l.ns + "/";
        } else if constexpr (std::is_same_v<T, L::Database>) {
          out += "/ns:" + l.ns + "/db:" + l.db + "/";
        } else {
          out += "/ns:" + l.ns + "/db:" + l.db + "/id:" + l.id + "/";
        }
      },
      level.v);
}

void display(std::string& out, sql::ConfigKind) { out += "GraphQL"; }

void display(std::string& out, const sql::ResourceKind& kind) {
  // The variant's index picks the name, so the order here must follow the order of the
  // alternatives; the assertion below compares only the counts.
  static constexpr std::string_view kNames[] = {
      "Any",   "Namespace", "Database", "Record", "Table", "Document", "Option", "Function", "Analyzer",
      "Parameter", "Model", "Event",    "Field",  "Index", "Access",   "Config", "Actor"};
  static_assert(std::size(kNames) == std::variant_size_v<decltype(sql::ResourceKind::v)>);
  out += kNames[kind.v.index()];
  if (const auto* c = std::get_if<sql::ResourceKind::Config>(&kind.v)) {
    out += "::";
    display(out, c->v);
  }
}

void display(std::string& out, sql::Role role) {
  out += role == sql::Role::Viewer ? "Viewer" : role == sql::Role::Editor ? "Editor" : "Owner";
}

void display(std::string& out, sql::Action action) { out += action == sql::Action::View ? "View" : "Edit"; }

void display(std::string& out, const sql::Resource& resource) {
  display(out, resource.level);
  display(out, resource.kind);
  out += ":\"" + resource.id + "\"";
}

void display(std::string& out, const sql::Actor& actor) {
  // Level No decides alone: the id and roles are not shown, even if the actor has some.
  if (std::holds_alternative<sql::Level::No>(actor.res.level.v)) {
    out += "Actor::Anonymous";
    return;
  }
  display(out, actor.res.level);
  display(out, actor.res.kind);
  out += "::" + actor.res.id + "(";
  for (std::size_t i = 0; i < actor.roles.size(); ++i) {
    if (i) out += ", ";
    display(out, actor.roles[i]);
  }
  out += ")";
}

// Only the bytes A to Z are folded, whatever the locale: "vIeWeR" becomes "viewer". Nothing is
// trimmed, so "editor " is no role.
IamResult<sql::Role> parse_role(std::string_view name) {
  std::string folded(name);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (folded == "viewer") return sql::Role::Viewer;
  if (folded == "editor") return sql::Role::Editor;
  if (folded == "owner") return sql::Role::Owner;
  return std::unexpected(Error{Error::InvalidRole{std::string(name)}});
}

IamResult<sql::Auth> auth_from_user(const sql::DefineUserStatement& user, sql::Level level) {
  sql::Auth auth;
  // Order and duplicates are kept. The first bad name returns at once, and the roles gathered so
  // far are dropped with auth.
  for (const auto& name : user.roles) {
    auto role = parse_role(name);
    if (!role) return std::unexpected(std::move(role.error()));
    auth.actor.roles.push_back(*role);
  }
  // An empty name skips the escaping and stays an empty id; a name such as my-user becomes the id
  // `my-user` with its backticks.
  auth.actor.res.id = user.name.empty() ? std::string() : sql::escape::ident_text(user.name);
  auth.actor.res.kind = sql::ResourceKind{sql::ResourceKind::Actor{}};
  auth.actor.res.level = std::move(level);
  return auth;
}

// Built once, on the first call, and shared by all callers through the reference. Its default
// level is the one shown as "No".
const sql::Actor& anonymous() {
  static const sql::Actor actor{sql::Resource{"", sql::ResourceKind{sql::ResourceKind::Actor{}}, sql::Level{}}, {}};
  return actor;
}

sql::Actor system_actor() {
  return sql::Actor{sql::Resource{"system_auth", sql::ResourceKind{sql::ResourceKind::Actor{}},
                                  sql::Level{sql::Level::Root{}}},
                    {sql::Role::Editor}};
}

}  // namespace engine::iam
