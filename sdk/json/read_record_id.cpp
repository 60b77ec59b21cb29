#include "sdk/json/read.h"

#include <variant>

#include "engine/sql/value.h"
#include "sdk/json/read_messages.h"

namespace sdk::json {

Read<engine::sql::Thing> read_record_id(const Json& j, std::string_view table) {
  auto t = read<engine::sql::Thing>(j);
  if (!t) return t;
  // A generator or a range stands for many records, or none yet.
  const auto& id = t->id.v;
  const bool one = !std::holds_alternative<engine::sql::Gen>(id) &&
                   !std::holds_alternative<engine::sql::Box<engine::sql::IdRange>>(id);
  if (t->tb != table || !one) {
    std::string m = "expected a single record id of table `";
    m.append(table).append("`");
    return std::unexpected(msg::text(m));
  }
  return t;
}

}  // namespace sdk::json
