#pragma once
// What a text's DEFINE statements define, read with the engine's parser and
// named as the engine's INFO lists each definition, so that a client can
// tell which of them a store holds already.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/err/kinds.h"
#include "engine/sql/statement/statement.h"
#include "sdk/error.h"
#include "sdk/marquee.h"

namespace sdk {

// The statements of the text, parsed as a query's are; its parse error
// otherwise.
Result<std::vector<engine::sql::Statement>> parse(std::string_view text);

// One definition: the INFO that lists it (FOR ROOT, FOR NS, FOR DB, or FOR
// TABLE `table`), its kind's list there ("tables", "fields", "events", ...)
// and its key in that list.
struct Defined {
  enum class In : std::uint8_t { Root, Namespace, Database, Table };
  In in = In::Database;
  std::string table;
  std::string_view list;
  std::string name;
  // The engine's refusal of a plain DEFINE of it that exists.
  engine::err::Kind exists{};
  friend bool operator==(const Defined&, const Defined&) = default;
};

// What the statement defines; none for a statement that is no DEFINE, or
// one of a user or access method on a scope, which INFO lists nowhere.
std::optional<Defined> defined_by(const engine::sql::Statement& s);

// Whether `e` refused a plain DEFINE of `d` because it exists.
inline bool refused_as_existing(const Defined& d, const Error& e) { return e.is(d.exists); }

// For each of `wanted`, whether the store holds it: read in one request of
// the INFO statements they need, in the handle's namespace and database.
// The request's error, or that of one of its statements.
Result<std::vector<bool>> held(const Marquee& db, std::span<const Defined> wanted);

}  // namespace sdk
