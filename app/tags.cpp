/*
 * Writes and reads the tags table through the shared client. Creation ends in one INSERT that
 * expects the lock to be held already, so a caller inside a locked section need not lock again.
 * Listing converts its rows after the lock is released.
 */
#include "app/tags.h"

#include "app/command_util.h"
#include "app/records_io.h"
#include "sdk/client.h"

namespace app {

sdk::Result<void> insert_tag_held(const sdk::Marquee& db, const std::string& name) {
  auto resp = TRY(db.query("INSERT INTO tags { name: $name }").bind(Binding{"name", engine::sql::Value(name)}).await());
  // A request can succeed while its statement fails, so the first statement's own result is
  // checked too.
  if (auto* r = resp.results.find(0); r && !r->result) return sdk::fail(std::move(r->result.error()));
  return {};
}

sdk::Result<void> insert_tag(SharedClient& c, const std::string& name) {
  auto held = TRY(c.lock());
  return insert_tag_held(held.client(), name);
}

sdk::Result<void> create_tag(SharedClient& c, const std::string& name) { return insert_tag(c, name); }

sdk::Result<std::vector<Tag>> get_all_tags(SharedClient& c) {
  sdk::Result<std::vector<engine::sql::Value>> rows;
  {
    auto held = TRY(c.lock());
    rows = held.client().select<engine::sql::Value>("tags");
  }
  return read_tag_list(engine::sql::Value(engine::sql::Array(TRY(std::move(rows)))));
}

}  // namespace app
