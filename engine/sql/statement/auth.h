/*
 * Describes who a session acts as and what a permission decision is about. An Auth holds an Actor,
 * which is a Resource with roles, and the resource gives its kind and its level. Levels below Root
 * repeat the names above them, so a Database level carries its namespace too and can be read by
 * itself.
 */
#pragma once
// The identity of a session (as a live query also carries it) and the
// vocabulary of permission decisions: actions, resource kinds, levels, roles.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "base/outline.h"
#include "base/describe.h"

namespace engine::sql {

enum class ConfigKind : std::uint8_t { GraphQL };
DESCRIBE_ENUM(ConfigKind, ENUMERATOR(GraphQL, 0))
static_assert(base::describe::enumerators_of<ConfigKind>.size() == 1);

// Reading, or creating, changing and deleting.
enum class Action : std::uint8_t { View, Edit };
DESCRIBE_ENUM(Action, ENUMERATOR(View, 0), ENUMERATOR(Edit, 1))
static_assert(base::describe::enumerators_of<Action>.size() == 2);

struct ResourceKind {
  struct Any : base::describe::Unit {};
  struct Namespace : base::describe::Unit {};
  struct Database : base::describe::Unit {};
  struct Record : base::describe::Unit {};
  struct Table : base::describe::Unit {};
  struct Document : base::describe::Unit {};
  struct Option : base::describe::Unit {};
  struct Function : base::describe::Unit {};
  struct Analyzer : base::describe::Unit {};
  struct Parameter : base::describe::Unit {};
  struct Model : base::describe::Unit {};
  struct Event : base::describe::Unit {};
  struct Field : base::describe::Unit {};
  struct Index : base::describe::Unit {};
  struct Access : base::describe::Unit {};
  // The one kind that carries data: knowing that a resource is a Config doesn't tell which
  // configuration is meant, so a comparison has to look at `v` too.
  struct Config {
    ConfigKind v = ConfigKind::GraphQL;
    DESCRIBE_TUPLE(Config, FIELD(v))
  };
  struct Actor : base::describe::Unit {};
  std::variant<Any, Namespace, Database, Record, Table, Document, Option, Function, Analyzer, Parameter, Model,
               Event, Field, Index, Access, Config, Actor>
      v;
  // Config is marked since revision 2 although Actor follows it without a mark. Number 15 thus has
  // no meaning in revision 1, and Actor is 16 in both.
  DESCRIBE_REVISION(2)
  DESCRIBE_VARIANTS(ResourceKind, v, ALTERNATIVE(Any, 0), ALTERNATIVE(Namespace, 1), ALTERNATIVE(Database, 2),
                    ALTERNATIVE(Record, 3), ALTERNATIVE(Table, 4), ALTERNATIVE(Document, 5), ALTERNATIVE(Option, 6),
                    ALTERNATIVE(Function, 7), ALTERNATIVE(Analyzer, 8), ALTERNATIVE(Parameter, 9), ALTERNATIVE(Model, 10),
                    ALTERNATIVE(Event, 11), ALTERNATIVE(Field, 12), ALTERNATIVE(Index, 13), ALTERNATIVE(Access, 14),
                    ALTERNATIVE(Config, 15).since(2), ALTERNATIVE(Actor, 16))
};
static_assert(std::variant_size_v<decltype(ResourceKind::v)> == 17);

struct Level {
  struct No : base::describe::Unit {};
  struct Root : base::describe::Unit {};
  struct Namespace {
    std::string ns;
    DESCRIBE_TUPLE(Namespace, FIELD(ns))
  };
  struct Database {
    std::string ns;
    std::string db;
    DESCRIBE_TUPLE(Database, FIELD(ns), FIELD(db))
  };
  struct Record {
    std::string ns;
    std::string db;
    std::string id;
    DESCRIBE_TUPLE(Record, FIELD(ns), FIELD(db), FIELD(id))
  };
  // The variant's own default is No, not Root, so an identity that nobody filled in holds no
  // level.
  std::variant<No, Root, Namespace, Database, Record> v;
  PINEBOX_OUTLINE_VARIANT(Level, v)
  DESCRIBE_VARIANTS(Level, v, ALTERNATIVE(No, 0), ALTERNATIVE(Root, 1), ALTERNATIVE(Namespace, 2),
                    ALTERNATIVE(Database, 3), ALTERNATIVE(Record, 4))
};
static_assert(std::variant_size_v<decltype(Level::v)> == 5);

enum class Role : std::uint8_t { Viewer, Editor, Owner };
DESCRIBE_ENUM(Role, ENUMERATOR(Viewer, 0), ENUMERATOR(Editor, 1), ENUMERATOR(Owner, 2))
static_assert(base::describe::enumerators_of<Role>.size() == 3);

// Described as a tuple, without field names, so the order of id, kind and level is what tells the
// parts apart.
struct Resource {
  std::string id;
  ResourceKind kind;
  Level level;
  DESCRIBE_TUPLE(Resource, FIELD(id), FIELD(kind), FIELD(level))
};

// Not to be confused with ResourceKind::Actor, which is just a tag that `res.kind` can hold. An
// empty `roles` means the actor has no role.
struct Actor {
  Resource res;
  std::vector<Role> roles;
  DESCRIBE(Actor, FIELD(res), FIELD(roles))
};

struct Auth {
  Actor actor;
  DESCRIBE(Auth, FIELD(actor))
};

}  // namespace engine::sql
