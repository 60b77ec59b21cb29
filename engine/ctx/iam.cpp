/*
 * Decides whether an actor may view or edit a resource. The actor's level must first cover the
 * resource's, and only then do its roles count, with the resource's kind narrowing what an Editor
 * may change. A refusal becomes an error naming the actor, the action and the resource.
 */
#include "engine/ctx/iam.h"

#include "base/describe_debug.h"

#include <algorithm>

namespace engine::ctx::iam {

namespace {

bool has_role(const sql::Actor& a, sql::Role r) { return std::ranges::find(a.roles, r) != a.roles.end(); }

// Whether the resource's level is the actor's level or lies below it.
bool within(const sql::Level& resource, const sql::Level& actor) {
  using L = sql::Level;
  if (std::holds_alternative<L::Root>(actor.v)) return !std::holds_alternative<L::No>(resource.v);
  // Levels above the actor's fall through to false: an actor of namespace `a` covers database `b`
  // in `a`, but not the root or another namespace.
  if (const auto* a = std::get_if<L::Namespace>(&actor.v)) {
    if (const auto* r = std::get_if<L::Namespace>(&resource.v)) return r->ns == a->ns;
    if (const auto* r = std::get_if<L::Database>(&resource.v)) return r->ns == a->ns;
    if (const auto* r = std::get_if<L::Record>(&resource.v)) return r->ns == a->ns;
    return false;
  }
  if (const auto* a = std::get_if<L::Database>(&actor.v)) {
    // Both names are compared, because two namespaces can each have a database of the same name.
    if (const auto* r = std::get_if<L::Database>(&resource.v)) return r->ns == a->ns && r->db == a->db;
    if (const auto* r = std::get_if<L::Record>(&resource.v)) return r->ns == a->ns && r->db == a->db;
    return false;
  }
  // A record actor's level has no resource below it that a request names.
  if (const auto* a = std::get_if<L::Record>(&actor.v)) {
    const auto* r = std::get_if<L::Record>(&resource.v);
    return r != nullptr && r->ns == a->ns && r->db == a->db && r->id == a->id;
  }
  return false;
}

// The kinds an Editor may change: everything but the IAM and model kinds.
bool editor_may_edit(const sql::ResourceKind& k) {
  using K = sql::ResourceKind;
  // The kind is tested by type against a list of permitted ones, so a kind added later is closed
  // to Editors until it is listed here.
  return std::visit(
      [](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        return std::is_same_v<T, K::Namespace> || std::is_same_v<T, K::Database> || std::is_same_v<T, K::Record> ||
               std::is_same_v<T, K::Table> || std::is_same_v<T, K::Document> || std::is_same_v<T, K::Option> ||
               std::is_same_v<T, K::Function> || std::is_same_v<T, K::Analyzer> ||
               std::is_same_v<T, K::Parameter> || std::is_same_v<T, K::Event> || std::is_same_v<T, K::Field> ||
               std::is_same_v<T, K::Index>;
      },
      k.v);
}

}  // namespace

Result<void> is_allowed(const sql::Actor& actor, sql::Action action, const sql::Resource& resource) {
  bool permit = false;
  if (within(resource.level, actor.res.level)) {
    // Viewing needs any one of the three roles and ignores the kind; editing without the Owner
    // role depends on it.
    if (action == sql::Action::View)
      permit = has_role(actor, sql::Role::Viewer) || has_role(actor, sql::Role::Editor) ||
               has_role(actor, sql::Role::Owner);
    else
      permit = has_role(actor, sql::Role::Owner) || (has_role(actor, sql::Role::Editor) && editor_may_edit(resource.kind));
  }
  if (permit) return {};
  return fail(err::IamError(err::iam_not_allowed(actor.res.id, action == sql::Action::View ? "View" : "Edit",
                                                  base::debug_text(resource))));
}

// Built once, on first use, and valid until the program ends, so callers may keep the reference.
// Having no roles, it is refused by `is_allowed` for every action.
const sql::Actor& anonymous() {
  static const sql::Actor actor{sql::Resource{"", sql::ResourceKind{sql::ResourceKind::Actor{}}, sql::Level{}}, {}};
  return actor;
}

}  // namespace engine::ctx::iam
