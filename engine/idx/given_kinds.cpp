#include "engine/idx/given_kinds.h"

#include <algorithm>
#include <variant>

#include "engine/key/index.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/statement/clauses.h"
#include "engine/sql/statement/define.h"

namespace engine::idx {

namespace {

using VK = sql::ValueKind;

bool flattened_path(const sql::Idiom& path) {
  return !path.parts.empty() && std::holds_alternative<sql::Part::Flatten>(path.parts.back().v);
}

// Kinds whose values hold others than themselves: a text its parts, an
// object its keys, a geometry, a range and a uuid what lies within them.
bool holds_others(const sql::Value& v) {
  switch (v.kind()) {
    case VK::Strand:
    case VK::Uuid:
    case VK::Object:
    case VK::Geometry:
    case VK::Range:
      return true;
    default:
      return false;
  }
}

void add_table(rev::GivenKinds& g, const std::string& tb) {
  if (g.more_tables || std::ranges::find(g.tables, tb) != g.tables.end()) return;
  if (g.tables.size() >= kMostGivenTables) {
    g.more_tables = true;
    return;
  }
  g.tables.push_back(tb);
}

void add_entry(rev::GivenKinds& g, const sql::Value& v) {
  g.entries |= kind_bit(v);
  if (v.is(VK::Thing)) add_table(g, v.get<sql::Thing>().tb);
}

}  // namespace

std::uint64_t kind_bit(const sql::Value& v) {
  if (v.is_number()) {
    const sql::Number& n = v.as_number();
    if (n.is_float()) return std::uint64_t{1} << kFloatBit;
    if (n.is_decimal()) return std::uint64_t{1} << kDecimalBit;
  }
  return kind_bit(v.kind());
}

rev::GivenKinds given_by(const std::vector<sql::Value>& values, const sql::Idioms& cols) {
  rev::GivenKinds g;
  const std::size_t n = std::min(values.size(), cols.v.size());
  for (std::size_t i = 0; i < n; ++i) {
    const sql::Value& v = values[i];
    const bool elements = v.is_array() && !flattened_path(cols.v[i]);
    if (i != 0) {
      g.later_arrays = g.later_arrays || elements;
      continue;
    }
    g.arrays = elements;
    if (!elements) {
      add_entry(g, v);
      g.containers = holds_others(v);
    } else if (v.as_array().empty()) {
      // An empty array's one entry is NULL.
      g.entries |= kind_bit(VK::Null);
    } else {
      for (const sql::Value& e : v.as_array()) add_entry(g, e);
    }
  }
  return g;
}

bool holds_given(const rev::GivenKinds& kept, const rev::GivenKinds& more) {
  if ((more.entries & ~kept.entries) != 0) return false;
  if ((more.arrays && !kept.arrays) || (more.later_arrays && !kept.later_arrays)) return false;
  if ((more.containers && !kept.containers) || (more.more_tables && !kept.more_tables)) return false;
  if (kept.more_tables) return true;
  return std::ranges::all_of(more.tables, [&](const std::string& t) { return std::ranges::find(kept.tables, t) != kept.tables.end(); });
}

bool add_given(rev::GivenKinds& into, const rev::GivenKinds& more) {
  if (holds_given(into, more)) return false;
  into.entries |= more.entries;
  into.arrays = into.arrays || more.arrays;
  into.later_arrays = into.later_arrays || more.later_arrays;
  into.containers = into.containers || more.containers;
  into.more_tables = into.more_tables || more.more_tables;
  for (const std::string& t : more.tables) add_table(into, t);
  return true;
}

namespace {

// The kinds of entry values whose keys lie in the order of the values,
// the kinds in their order: within each kind but the numbers, whose
// integers and floats lie apart (each in order), and decimals by their text.
bool entries_in_order(std::uint64_t entries) {
  constexpr std::uint64_t kOrdered = kind_bit(VK::None) | kind_bit(VK::Null) | kind_bit(VK::Bool) |
                                     kind_bit(VK::Number) | (std::uint64_t{1} << kFloatBit) | kind_bit(VK::Strand) |
                                     kind_bit(VK::Duration) | kind_bit(VK::Uuid);
  const std::uint64_t numbers = kind_bit(VK::Number) | (std::uint64_t{1} << kFloatBit);
  return (entries & ~kOrdered) == 0 && (entries & numbers) != numbers;
}

Result<std::optional<rev::GivenKinds>> read_given(kvs::Transaction& tx, key::Name ns, key::Name db,
                                                  const sql::DefineIndexStatement& ix) {
  auto stored = TRY(tx.get(key::index::given_kinds(ns, db, ix.what, ix.name)));
  if (!stored) return std::nullopt;
  return TRY(rev::from_stored_value<rev::GivenKinds>(*stored));
}

}  // namespace

Result<IndexShape> read_shape(kvs::Transaction& tx, key::Name ns, key::Name db, const sql::DefineIndexStatement& ix) {
  IndexShape s;
  const bool unique = std::holds_alternative<sql::Index::Uniq>(ix.index.v);
  if (!unique && !std::holds_alternative<sql::Index::Idx>(ix.index.v)) {
    s.no_arrays = true;
    s.one_entry_a_value = true;
    s.every_record = true;
    return s;
  }
  if (const std::optional<rev::GivenKinds> given = TRY(read_given(tx, ns, db, ix))) {
    s.no_arrays = !given->arrays && !given->later_arrays;
    s.one_entry_a_value = !given->later_arrays;
    s.key_ordered = entries_in_order(given->entries);
    s.regexes = (given->entries & kind_bit(VK::Regex)) != 0;
    s.containers = given->containers;
    if ((given->entries & ~kind_bit(VK::Thing)) == 0 && !given->more_tables) s.link_tables = given->tables;
  }
  // Unique indexes defined before they kept NONE and NULL have no mark.
  s.every_record = !unique || TRY(tx.get(key::index::keeps_nullish(ns, db, ix.what, ix.name))).has_value();
  return s;
}

Result<void> note_given(kvs::Transactor& tr, key::Name ns, key::Name db, const sql::DefineIndexStatement& ix,
                        const rev::GivenKinds& given) {
  const kvs::Transactor::KeptNames names{ns, db, ix.what, ix.name};
  auto make_key = [&] { return key::index::given_kinds(ns, db, ix.what, ix.name); };
  // Read once a transaction: a write that gives nothing new reads and
  // writes nothing more. One that does writes it, so that of two writers
  // adding to it at once, the later to commit fails and runs again.
  auto kept = TRY(tr.get_kept<rev::GivenKinds>(names, make_key));
  if (!kept || holds_given(*kept, given)) return {};
  rev::GivenKinds grown = *kept;
  add_given(grown, given);
  return tr.set_kept(names, make_key, std::move(grown));
}

Result<void> begin_entries(kvs::Transaction& tx, key::Name ns, key::Name db, const sql::DefineIndexStatement& ix) {
  const bool unique = std::holds_alternative<sql::Index::Uniq>(ix.index.v);
  if (!unique && !std::holds_alternative<sql::Index::Idx>(ix.index.v)) return {};
  TRY(tx.set(key::index::given_kinds(ns, db, ix.what, ix.name), rev::GivenKinds{}));
  if (unique) TRY(tx.set(key::index::keeps_nullish(ns, db, ix.what, ix.name), kvs::Val{}));
  return {};
}

}  // namespace engine::idx
