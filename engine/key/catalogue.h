#pragma once
// Catalogue keys: the level prefixes of the store (root, namespace,
// database, table, index, access method) and the key of every catalogue
// entry, with the bounds that list all entries of one kind.
//
// A key is the concatenation of its fields: punctuation and tag letters as
// their bytes, names as UTF-8 and 0x00. The bounds of a kind whose last
// field is a name are the kind's head followed by 0x00 (prefix) and 0xFF
// (suffix). Every builder fails, with the key encoding error, only for a name
// that holds 0x00 (KeyWriter::name).
#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "engine/key/writer.h"
#include "engine/sql/value.h"

namespace engine::key {

using Name = std::string_view;
using Uuid = sql::Uuid;

// A level of the store, written as its prefix.
struct Level {
  enum class Of : std::uint8_t { Root, Namespace, Database, Table, RootAccess, NamespaceAccess, DatabaseAccess };
  Of of = Of::Root;
  Name ns, db, tb, ac;

  static Level root() { return {Of::Root, {}, {}, {}, {}}; }
  static Level in_namespace(Name ns) { return {Of::Namespace, ns, {}, {}, {}}; }
  static Level in_database(Name ns, Name db) { return {Of::Database, ns, db, {}, {}}; }
  static Level in_table(Name ns, Name db, Name tb) { return {Of::Table, ns, db, tb, {}}; }
  static Level root_access(Name ac) { return {Of::RootAccess, {}, {}, {}, ac}; }
  static Level ns_access(Name ns, Name ac) { return {Of::NamespaceAccess, ns, {}, {}, ac}; }
  static Level db_access(Name ns, Name db, Name ac) { return {Of::DatabaseAccess, ns, db, {}, ac}; }

  // Appends the prefix: /, then * and a name per level, & and the access
  // method's name for an access level.
  [[nodiscard]] Result<void> write(KeyWriter& w) const;
  Result<Key> encode() const;
};

// The level prefixes. Removing a namespace, database, table or access
// method deletes every key that begins with its prefix.
Key root_prefix();                                         // /
Result<Key> namespace_prefix(Name ns);                     // / * NS
Result<Key> database_prefix(Name ns, Name db);             // / * NS * DB
Result<Key> table_prefix(Name ns, Name db, Name tb);       // / * NS * DB * TB
Result<Key> root_access_prefix(Name ac);                   // / & AC
Result<Key> namespace_access_prefix(Name ns, Name ac);     // / * NS & AC
Result<Key> database_access_prefix(Name ns, Name db, Name ac);  // / * NS * DB & AC

// What a catalogue entry's key names: the level whose prefix it starts
// with and the two letters after its "!" (0 where the key ends sooner).
struct CatalogueEntry {
  Level::Of level = Level::Of::Root;
  char tag[2] = {0, 0};

  bool is(Level::Of l, const char (&t)[3]) const { return level == l && tag[0] == t[0] && tag[1] == t[1]; }
};

// The entry the key is, when it is one: a level prefix followed by "!" (a
// definition, a node, a live query, a sequence's state). Record, graph,
// index and change-feed keys are none.
std::optional<CatalogueEntry> catalogue_entry(std::span<const std::uint8_t> key);

// What a key is, read in one pass: the entry it is, if any, and the
// namespace, database and table (views into the key) of a record's key
// (/ * NS * DB * TB * ID) or of a table's definition (/ * NS * DB ! tb TB);
// neither for any other key.
struct KeyPlace {
  std::optional<CatalogueEntry> entry;
  std::optional<std::array<Name, 3>> table;
};
KeyPlace place_of(std::span<const std::uint8_t> key);

// The key of an entry with the tag's two letters: level ! tag NAME.
[[nodiscard]] Result<void> write_entry(KeyWriter& w, const Level& l, const char (&tag)[3], Name name);
// level ! tag followed by 0x00 or 0xFF.
Result<Key> entry_bound(const Level& l, const char (&tag)[3], std::uint8_t last);


// / ! ns NAME: a namespace
namespace root::ns {
Result<Key> encode(Name name);
Result<Key> prefix();
Result<Key> suffix();
}

// / ! us NAME: a root user
namespace root::us {
Result<Key> encode(Name name);
Result<Key> prefix();
Result<Key> suffix();
}

// / ! ac NAME: a root access method
namespace root::ac {
Result<Key> encode(Name name);
Result<Key> prefix();
Result<Key> suffix();
}

// / & AC ! gr GRANT: a grant of a root access method
namespace root::access::gr {
Result<Key> encode(Name ac, Name grant);
Result<Key> prefix(Name ac);
Result<Key> suffix(Name ac);
}

// / * NS ! db NAME: a database
namespace namespace_::db {
Result<Key> encode(Name ns, Name name);
Result<Key> prefix(Name ns);
Result<Key> suffix(Name ns);
}

// / * NS ! us NAME: a namespace user
namespace namespace_::us {
Result<Key> encode(Name ns, Name name);
Result<Key> prefix(Name ns);
Result<Key> suffix(Name ns);
}

// / * NS ! ac NAME: a namespace access method
namespace namespace_::ac {
Result<Key> encode(Name ns, Name name);
Result<Key> prefix(Name ns);
Result<Key> suffix(Name ns);
}

// / * NS & AC ! gr GRANT
namespace namespace_::access::gr {
Result<Key> encode(Name ns, Name ac, Name grant);
Result<Key> prefix(Name ns, Name ac);
Result<Key> suffix(Name ns, Name ac);
}

// / * NS * DB ! tb NAME: a table
namespace database::tb {
Result<Key> encode(Name ns, Name db, Name name);
Result<Key> prefix(Name ns, Name db);
Result<Key> suffix(Name ns, Name db);
}

// / * NS * DB ! az NAME: an analyzer
namespace database::az {
Result<Key> encode(Name ns, Name db, Name name);
Result<Key> prefix(Name ns, Name db);
Result<Key> suffix(Name ns, Name db);
}

// / * NS * DB ! fn NAME: a function (tag fn)
namespace database::fc {
Result<Key> encode(Name ns, Name db, Name name);
Result<Key> prefix(Name ns, Name db);
Result<Key> suffix(Name ns, Name db);
}

// / * NS * DB ! pa NAME: a parameter
namespace database::pa {
Result<Key> encode(Name ns, Name db, Name name);
Result<Key> prefix(Name ns, Name db);
Result<Key> suffix(Name ns, Name db);
}

// / * NS * DB ! us NAME: a database user
namespace database::us {
Result<Key> encode(Name ns, Name db, Name name);
Result<Key> prefix(Name ns, Name db);
Result<Key> suffix(Name ns, Name db);
}

// / * NS * DB ! ac NAME: a database access method
namespace database::ac {
Result<Key> encode(Name ns, Name db, Name name);
Result<Key> prefix(Name ns, Name db);
Result<Key> suffix(Name ns, Name db);
}

// / * NS * DB ! cg NAME: a configuration by its kind ("graphql")
namespace database::cg {
Result<Key> encode(Name ns, Name db, Name name);
Result<Key> prefix(Name ns, Name db);
Result<Key> suffix(Name ns, Name db);
}

// / * NS * DB & AC ! gr GRANT
namespace database::access::gr {
Result<Key> encode(Name ns, Name db, Name ac, Name grant);
Result<Key> prefix(Name ns, Name db, Name ac);
Result<Key> suffix(Name ns, Name db, Name ac);
}

// / * NS * DB * TB ! fd NAME: a field, by its name as text
namespace table::fd {
Result<Key> encode(Name ns, Name db, Name tb, Name name);
Result<Key> prefix(Name ns, Name db, Name tb);
Result<Key> suffix(Name ns, Name db, Name tb);
}

// / * NS * DB * TB ! ev NAME: an event
namespace table::ev {
Result<Key> encode(Name ns, Name db, Name tb, Name name);
Result<Key> prefix(Name ns, Name db, Name tb);
Result<Key> suffix(Name ns, Name db, Name tb);
}

// / * NS * DB * TB ! ft NAME: the view table NAME that reads from TB
namespace table::ft {
Result<Key> encode(Name ns, Name db, Name tb, Name name);
Result<Key> prefix(Name ns, Name db, Name tb);
Result<Key> suffix(Name ns, Name db, Name tb);
}

// / * NS * DB * TB ! ix NAME: an index definition
namespace table::ix {
Result<Key> encode(Name ns, Name db, Name tb, Name name);
Result<Key> prefix(Name ns, Name db, Name tb);
Result<Key> suffix(Name ns, Name db, Name tb);
}

// / * NS * DB ! ml NAME VERSION: a model version. The bounds cover every
// model and every version.
namespace database::ml {
Result<Key> encode(Name ns, Name db, Name name, Name version);
Result<Key> prefix(Name ns, Name db);
Result<Key> suffix(Name ns, Name db);
}

// / * NS * DB * TB ! lq ID16: a live query on TB. The suffix ends in sixteen
// 0xFF bytes and 0x00, so that an id of sixteen 0xFF bytes is still inside.
namespace table::lq {
Result<Key> encode(Name ns, Name db, Name tb, const Uuid& lq);
Result<Key> prefix(Name ns, Name db, Name tb);
Result<Key> suffix(Name ns, Name db, Name tb);
}

}  // namespace engine::key
