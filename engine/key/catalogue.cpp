/*
 * Builds the byte keys of the catalogue and reads a key back as far as its place in the store. To
 * build, a Level writes its prefix into a KeyWriter, tag adds "!" and two letters, and a name or a
 * bound byte closes the key; apart from ml and lq, the functions per kind differ just in level and
 * letters. place_of walks the same layout from the front, so it has to change together with
 * Level::write and tag. A name that can't be encoded ends the build through TRY, and the
 * half-written key is dropped with its writer.
 */
#include "engine/key/catalogue.h"

#include <algorithm>

namespace engine::key {

// The two root levels finish inside the switch. The others share "*" and the namespace's name and
// then leave at their own depth, so the tests must stay in the order of the fields.
// in_database("a", "b") gives / * a 00 * b 00, seven bytes. The 0x00 after each name keeps the
// prefix of namespace "a" from also matching the keys of namespace "ab".
Result<void> Level::write(KeyWriter& w) const {
  w.byte('/');
  switch (of) {
    case Of::Root:
      return {};
    case Of::RootAccess:
      w.byte('&');
      return w.name(ac);
    default:
      break;
  }
  w.byte('*');
  TRY(w.name(ns));
  if (of == Of::Namespace) return {};
  if (of == Of::NamespaceAccess) {
    w.byte('&');
    return w.name(ac);
  }
  w.byte('*');
  TRY(w.name(db));
  if (of == Of::Database) return {};
  if (of == Of::DatabaseAccess) {
    w.byte('&');
    return w.name(ac);
  }
  // Table is the one level that gets this far, so it needs no test.
  w.byte('*');
  return w.name(tb);
}

Result<Key> Level::encode() const {
  KeyWriter w;
  TRY(write(w));
  return w.take();
}

// Follows / * a 00 * b 00 ! t b p 00 like this: "*" at 1 takes "a" and moves to 4, "*" at 4 takes
// "b" and moves to 7, and "!" at 7 with two names read means a Database entry. Its tag is tb, so
// the name from 10 up to the 0x00 at 11 becomes the table "p". The names are views, so the key's
// bytes must outlive the result.
KeyPlace place_of(std::span<const std::uint8_t> key) {
  if (key.empty() || key[0] != '/') return {};
  static constexpr Level::Of kNamed[] = {Level::Of::Root, Level::Of::Namespace, Level::Of::Database, Level::Of::Table};
  static constexpr Level::Of kAccess[] = {Level::Of::RootAccess, Level::Of::NamespaceAccess, Level::Of::DatabaseAccess};
  // Up to three named levels (namespace, database, table), or an access
  // method's after at most two; a fourth "*" starts a record id.
  std::array<Name, 3> names;
  // Counts the names read so far and serves as the index into kNamed and kAccess. It stops at 3,
  // and at 2 once an access method was seen, which keeps both lookups inside their arrays.
  std::size_t named = 0;
  bool access = false;
  // At the top of each round, at stands on a punctuation byte, just past the 0x00 that closed the
  // previous name.
  for (std::size_t at = 1; at < key.size();) {
    const std::uint8_t b = key[at];
    if (b == '!') {
      CatalogueEntry e{access ? kAccess[named] : kNamed[named], {}};
      // A key that ends right after "!" or after one letter is still an entry; the letters it
      // lacks stay 0 in the tag.
      for (std::size_t i = 0; i < 2 && at + 1 + i < key.size(); ++i) e.tag[i] = static_cast<char>(key[at + 1 + i]);
      if (!e.is(Level::Of::Database, "tb") || at + 3 >= key.size()) return {e, std::nullopt};
      // A table's definition: its name follows the tag.
      const auto end = std::find(key.begin() + static_cast<std::ptrdiff_t>(at) + 3, key.end(), 0);
      // With no closing 0x00, as in the 0xFF bound of the tables, there is no whole name to
      // report, so the entry goes out alone.
      if (end == key.end()) return {e, std::nullopt};
      const std::size_t stop = static_cast<std::size_t>(end - key.begin());
      names[2] = Name(reinterpret_cast<const char*>(key.data()) + at + 3, stop - at - 3);
      return {e, names};
    }
    // The record id is not looked at: three names and a "*" are enough. This test has to come
    // before the next one, which turns away whatever else follows a third name.
    if (named == 3 && !access && b == '*') return {std::nullopt, names};
    // After an access method's name nothing but "!" may follow, and a table has no access methods,
    // so "&" after three names is refused as well.
    if (access || named == 3 || (b != '*' && b != '&')) return {};
    // The end is found by the 0x00 and not by the next punctuation, because a name may itself hold
    // "*", "&" or "!".
    const auto end = std::find(key.begin() + static_cast<std::ptrdiff_t>(at) + 1, key.end(), 0);
    if (end == key.end()) return {};
    const std::size_t stop = static_cast<std::size_t>(end - key.begin());
    if (b == '&') {
      // The access method's name is stepped over without being kept, since KeyPlace has no field
      // for it.
      access = true;
    } else {
      names[named] = Name(reinterpret_cast<const char*>(key.data()) + at + 1, stop - at - 1);
      ++named;
    }
    at = stop + 1;
  }
  // The bytes ran out on a bare level prefix, such as the result of table_prefix, which is neither
  // an entry nor a record.
  return {};
}

std::optional<CatalogueEntry> catalogue_entry(std::span<const std::uint8_t> key) { return place_of(key).entry; }

// Holds no name, so it can't fail and needs no Result. It must equal what Level::root() writes.
Key root_prefix() { return Key{'/'}; }
// Going through Level gives this prefix and the entry keys below it the same bytes, which a delete
// by prefix relies on.
Result<Key> namespace_prefix(Name ns) { return Level::in_namespace(ns).encode(); }
Result<Key> database_prefix(Name ns, Name db) { return Level::in_database(ns, db).encode(); }
Result<Key> table_prefix(Name ns, Name db, Name tb) { return Level::in_table(ns, db, tb).encode(); }
Result<Key> root_access_prefix(Name ac) { return Level::root_access(ac).encode(); }
Result<Key> namespace_access_prefix(Name ns, Name ac) { return Level::ns_access(ns, ac).encode(); }
Result<Key> database_access_prefix(Name ns, Name db, Name ac) { return Level::db_access(ns, db, ac).encode(); }

// The array type admits just two letters and their terminator, and the terminator is not written:
// the name follows the letters directly.
static void tag(KeyWriter& w, const char (&t)[3]) {
  w.byte('!');
  w.byte(static_cast<std::uint8_t>(t[0]));
  w.byte(static_cast<std::uint8_t>(t[1]));
}

// Leaves the writer open after the name, so that a kind with a further field, such as the version
// of database::ml, can append it.
Result<void> write_entry(KeyWriter& w, const Level& l, const char (&t)[3], Name name) {
  TRY(l.write(w));
  tag(w, t);
  return w.name(name);
}

// Works for names because 0xFF never occurs in UTF-8. For the tag ns, / ! n s 00 sorts before / !
// n s a 00, and / ! n s FF sorts after every name. A kind that ends in raw bytes needs a longer
// upper bound, as in table::lq.
Result<Key> entry_bound(const Level& l, const char (&t)[3], std::uint8_t last) {
  KeyWriter w;
  TRY(l.write(w));
  tag(w, t);
  w.byte(last);
  return w.take();
}

namespace {
Result<Key> entry(const Level& l, const char (&t)[3], Name name) {
  KeyWriter w;
  TRY(write_entry(w, l, t, name));
  return w.take();
}
}  // namespace

namespace root::ns {
// encode("app") gives / ! n s a p p 00, eight bytes. The letters must be the same in all three
// functions, or a listing would miss the entries.
Result<Key> encode(Name name) { return entry(Level::root(), "ns", name); }
Result<Key> prefix() { return entry_bound(Level::root(), "ns", 0x00); }
Result<Key> suffix() { return entry_bound(Level::root(), "ns", 0xFF); }
}

namespace root::us {
Result<Key> encode(Name name) { return entry(Level::root(), "us", name); }
Result<Key> prefix() { return entry_bound(Level::root(), "us", 0x00); }
Result<Key> suffix() { return entry_bound(Level::root(), "us", 0xFF); }
}

namespace root::ac {
Result<Key> encode(Name name) { return entry(Level::root(), "ac", name); }
Result<Key> prefix() { return entry_bound(Level::root(), "ac", 0x00); }
Result<Key> suffix() { return entry_bound(Level::root(), "ac", 0xFF); }
}

namespace root::access::gr {
// The grants begin with root_access_prefix(ac), but the method's own definition, / ! ac NAME, does
// not. Deleting by that prefix therefore leaves the definition in place, and the namespace and
// database access methods work the same way.
Result<Key> encode(Name ac, Name grant) { return entry(Level::root_access(ac), "gr", grant); }
Result<Key> prefix(Name ac) { return entry_bound(Level::root_access(ac), "gr", 0x00); }
Result<Key> suffix(Name ac) { return entry_bound(Level::root_access(ac), "gr", 0xFF); }
}

namespace namespace_::db {
Result<Key> encode(Name ns, Name name) { return entry(Level::in_namespace(ns), "db", name); }
Result<Key> prefix(Name ns) { return entry_bound(Level::in_namespace(ns), "db", 0x00); }
Result<Key> suffix(Name ns) { return entry_bound(Level::in_namespace(ns), "db", 0xFF); }
}

namespace namespace_::us {
// The letters us and ac recur at root, namespace and database level. The prefix before "!" keeps
// them apart, which is why CatalogueEntry::is compares the level too.
Result<Key> encode(Name ns, Name name) { return entry(Level::in_namespace(ns), "us", name); }
Result<Key> prefix(Name ns) { return entry_bound(Level::in_namespace(ns), "us", 0x00); }
Result<Key> suffix(Name ns) { return entry_bound(Level::in_namespace(ns), "us", 0xFF); }
}

namespace namespace_::ac {
Result<Key> encode(Name ns, Name name) { return entry(Level::in_namespace(ns), "ac", name); }
Result<Key> prefix(Name ns) { return entry_bound(Level::in_namespace(ns), "ac", 0x00); }
Result<Key> suffix(Name ns) { return entry_bound(Level::in_namespace(ns), "ac", 0xFF); }
}

namespace namespace_::access::gr {
Result<Key> encode(Name ns, Name ac, Name grant) { return entry(Level::ns_access(ns, ac), "gr", grant); }
Result<Key> prefix(Name ns, Name ac) { return entry_bound(Level::ns_access(ns, ac), "gr", 0x00); }
Result<Key> suffix(Name ns, Name ac) { return entry_bound(Level::ns_access(ns, ac), "gr", 0xFF); }
}

namespace database::tb {
// place_of looks for this very level and tag to report a table's name, so a change here has to be
// made there as well.
Result<Key> encode(Name ns, Name db, Name name) { return entry(Level::in_database(ns, db), "tb", name); }
Result<Key> prefix(Name ns, Name db) { return entry_bound(Level::in_database(ns, db), "tb", 0x00); }
Result<Key> suffix(Name ns, Name db) { return entry_bound(Level::in_database(ns, db), "tb", 0xFF); }
}

namespace database::az {
Result<Key> encode(Name ns, Name db, Name name) { return entry(Level::in_database(ns, db), "az", name); }
Result<Key> prefix(Name ns, Name db) { return entry_bound(Level::in_database(ns, db), "az", 0x00); }
Result<Key> suffix(Name ns, Name db) { return entry_bound(Level::in_database(ns, db), "az", 0xFF); }
}

namespace database::fc {
// The stored letters are fn although the namespace is called fc; code that matches on the tag has
// to use fn.
Result<Key> encode(Name ns, Name db, Name name) { return entry(Level::in_database(ns, db), "fn", name); }
Result<Key> prefix(Name ns, Name db) { return entry_bound(Level::in_database(ns, db), "fn", 0x00); }
Result<Key> suffix(Name ns, Name db) { return entry_bound(Level::in_database(ns, db), "fn", 0xFF); }
}

namespace database::pa {
Result<Key> encode(Name ns, Name db, Name name) { return entry(Level::in_database(ns, db), "pa", name); }
Result<Key> prefix(Name ns, Name db) { return entry_bound(Level::in_database(ns, db), "pa", 0x00); }
Result<Key> suffix(Name ns, Name db) { return entry_bound(Level::in_database(ns, db), "pa", 0xFF); }
}

namespace database::us {
Result<Key> encode(Name ns, Name db, Name name) { return entry(Level::in_database(ns, db), "us", name); }
Result<Key> prefix(Name ns, Name db) { return entry_bound(Level::in_database(ns, db), "us", 0x00); }
Result<Key> suffix(Name ns, Name db) { return entry_bound(Level::in_database(ns, db), "us", 0xFF); }
}

namespace database::ac {
Result<Key> encode(Name ns, Name db, Name name) { return entry(Level::in_database(ns, db), "ac", name); }
Result<Key> prefix(Name ns, Name db) { return entry_bound(Level::in_database(ns, db), "ac", 0x00); }
Result<Key> suffix(Name ns, Name db) { return entry_bound(Level::in_database(ns, db), "ac", 0xFF); }
}

namespace database::cg {
Result<Key> encode(Name ns, Name db, Name name) { return entry(Level::in_database(ns, db), "cg", name); }
Result<Key> prefix(Name ns, Name db) { return entry_bound(Level::in_database(ns, db), "cg", 0x00); }
Result<Key> suffix(Name ns, Name db) { return entry_bound(Level::in_database(ns, db), "cg", 0xFF); }
}

namespace database::access::gr {
Result<Key> encode(Name ns, Name db, Name ac, Name grant) { return entry(Level::db_access(ns, db, ac), "gr", grant); }
Result<Key> prefix(Name ns, Name db, Name ac) { return entry_bound(Level::db_access(ns, db, ac), "gr", 0x00); }
Result<Key> suffix(Name ns, Name db, Name ac) { return entry_bound(Level::db_access(ns, db, ac), "gr", 0xFF); }
}

namespace table::fd {
// Field, event, view and index entries sit below table_prefix and go when it is deleted. The
// table's definition sits at database level, outside that prefix.
Result<Key> encode(Name ns, Name db, Name tb, Name name) { return entry(Level::in_table(ns, db, tb), "fd", name); }
Result<Key> prefix(Name ns, Name db, Name tb) { return entry_bound(Level::in_table(ns, db, tb), "fd", 0x00); }
Result<Key> suffix(Name ns, Name db, Name tb) { return entry_bound(Level::in_table(ns, db, tb), "fd", 0xFF); }
}

namespace table::ev {
Result<Key> encode(Name ns, Name db, Name tb, Name name) { return entry(Level::in_table(ns, db, tb), "ev", name); }
Result<Key> prefix(Name ns, Name db, Name tb) { return entry_bound(Level::in_table(ns, db, tb), "ev", 0x00); }
Result<Key> suffix(Name ns, Name db, Name tb) { return entry_bound(Level::in_table(ns, db, tb), "ev", 0xFF); }
}

namespace table::ft {
Result<Key> encode(Name ns, Name db, Name tb, Name name) { return entry(Level::in_table(ns, db, tb), "ft", name); }
Result<Key> prefix(Name ns, Name db, Name tb) { return entry_bound(Level::in_table(ns, db, tb), "ft", 0x00); }
Result<Key> suffix(Name ns, Name db, Name tb) { return entry_bound(Level::in_table(ns, db, tb), "ft", 0xFF); }
}

namespace table::ix {
Result<Key> encode(Name ns, Name db, Name tb, Name name) { return entry(Level::in_table(ns, db, tb), "ix", name); }
Result<Key> prefix(Name ns, Name db, Name tb) { return entry_bound(Level::in_table(ns, db, tb), "ix", 0x00); }
Result<Key> suffix(Name ns, Name db, Name tb) { return entry_bound(Level::in_table(ns, db, tb), "ix", 0xFF); }
}

namespace database::ml {
// The 0x00 after the name separates it from the version, so the versions of one model lie side by
// side: model "m", version "1" ends in ! m l m 00 1 00.
Result<Key> encode(Name ns, Name db, Name name, Name version) {
  KeyWriter w;
  TRY(write_entry(w, Level::in_database(ns, db), "ml", name));
  TRY(w.name(version));
  return w.take();
}
Result<Key> prefix(Name ns, Name db) { return entry_bound(Level::in_database(ns, db), "ml", 0x00); }
Result<Key> suffix(Name ns, Name db) { return entry_bound(Level::in_database(ns, db), "ml", 0xFF); }
}  // namespace database::ml

namespace table::lq {
Result<Key> encode(Name ns, Name db, Name tb, const Uuid& lq) {
  KeyWriter w;
  TRY(Level::in_table(ns, db, tb).write(w));
  tag(w, "lq");
  // The id has a fixed length and may hold 0x00, so it goes in raw and without a terminator.
  w.raw(lq.bytes());
  return w.take();
}
Result<Key> prefix(Name ns, Name db, Name tb) { return entry_bound(Level::in_table(ns, db, tb), "lq", 0x00); }
Result<Key> suffix(Name ns, Name db, Name tb) {
  auto k = TRY(entry_bound(Level::in_table(ns, db, tb), "lq", 0xFF));
  // entry_bound has already written one 0xFF, and these fifteen make sixteen. With the single byte
  // alone, an id that starts with 0xFF would sort above the bound and drop out of the listing.
  k.insert(k.end(), 15, 0xFF);
  k.push_back(0x00);
  return k;
}
}  // namespace table::lq

}  // namespace engine::key
