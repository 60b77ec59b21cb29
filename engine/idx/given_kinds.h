#pragma once
// What a plain or unique index has been given (rev::GivenKinds), the one
// thing a plan may rely on about the values its entries came from: a
// field's defined type does not hold for records stored before it. Kept
// under the index beside its entries and written by the change that adds
// to it, in that change's transaction, so that a rollback takes it back
// with the entries. It only grows, until the entries are emptied (REMOVE,
// OVERWRITE, REBUILD, a background build started again) and it begins
// again from nothing. An index whose entries began under a version that
// kept none has none: it may hold anything.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/key/catalogue.h"
#include "engine/rev/index_state.h"
#include "engine/sql/value.h"

namespace engine::sql {
struct DefineIndexStatement;
struct Idioms;
}  // namespace engine::sql
namespace engine::kvs {
class Transaction;
class Transactor;
}  // namespace engine::kvs

namespace engine::idx {

// The bits of GivenKinds::entries past the value kinds: numbers are
// integers under the kind's own bit, floats and decimals here.
inline constexpr unsigned kFloatBit = 30;
inline constexpr unsigned kDecimalBit = 31;
// Past this many tables of record ids the index keeps only that there were
// more.
inline constexpr std::size_t kMostGivenTables = 8;

// The bit of a value's kind in GivenKinds::entries.
std::uint64_t kind_bit(const sql::Value& v);
// The bit of a value kind (for a number: its integers).
constexpr std::uint64_t kind_bit(sql::ValueKind k) { return std::uint64_t{1} << static_cast<unsigned>(k); }

// What one record's values of the columns give the index: each column is
// as the entries are made of it, an array element by element unless the
// column is flattened.
rev::GivenKinds given_by(const std::vector<sql::Value>& values, const sql::Idioms& cols);
// Whether `kept` holds all of `more` already.
bool holds_given(const rev::GivenKinds& kept, const rev::GivenKinds& more);
// Adds `more` to `into`; whether that changed it.
bool add_given(rev::GivenKinds& into, const rev::GivenKinds& more);

// What a plan may rely on about an index's entries: all it is told of
// them, so that a rule about what an index holds is read here alone. What
// a plain or unique index keeps of nothing tells nothing: every field then
// holds its "may hold anything" value.
struct IndexShape {
  // No column was given an array, so every record has one entry.
  bool no_arrays = false;
  // No column after the first was given an array: a value of the first
  // column that has one key is a record's key once at most.
  bool one_entry_a_value = false;
  // The first column's keys are in the order of its values.
  bool key_ordered = false;
  // Every record has an entry, NONE and NULL alone included: a plain index,
  // or a unique one defined since unique indexes keep them.
  bool every_record = false;
  // The first column may hold a regular expression, alone or in an array:
  // one equals every text, uuid and record id it matches.
  bool regexes = true;
  // The first column may hold a value that holds others (a text, an
  // object, a geometry, a range, a uuid), which a containment looks into.
  bool containers = true;
  // The tables of the record ids the first column's entries are, where
  // they are all record ids (of a few tables): none where it may hold
  // anything else, which a path through it reads no linked record of.
  std::optional<std::vector<std::string>> link_tables;
};

// The shape of `ix`'s entries, from what it was given and whether it keeps
// NONE and NULL; a full-text or vector index answers each record once. The
// errors of the reads and of the stored form.
Result<IndexShape> read_shape(kvs::Transaction& tx, key::Name ns, key::Name db, const sql::DefineIndexStatement& ix);
// Adds what a record gives to what the index keeps, where it keeps any,
// writing only when that grows: through the transaction's lock, as the
// entries are.
Result<void> note_given(kvs::Transactor& tr, key::Name ns, key::Name db, const sql::DefineIndexStatement& ix,
                        const rev::GivenKinds& given);
// What an index whose entries are (again) empty begins with: a plain or a
// unique index has been given nothing, and a unique one gives entries to
// NONE and NULL alone.
Result<void> begin_entries(kvs::Transaction& tx, key::Name ns, key::Name db, const sql::DefineIndexStatement& ix);

}  // namespace engine::idx
