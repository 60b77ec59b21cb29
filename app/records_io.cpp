#include "app/records_io.h"

#include "sdk/content/value.h"
#include "sdk/json/read_walk.h"
#include "sdk/json/write.h"

namespace app {

namespace {

template <class T>
sdk::Result<void> write_one(std::string& out, const T& v) {
  auto r = sdk::json::json_write(out, v);
  if (!r) return std::unexpected(sdk::Error(std::move(r.error())));
  return {};
}

template <class T>
sdk::Result<T> from_engine(engine::sql::Value v) {
  auto r = sdk::content::from_value<T>(std::move(v));
  if (!r) return std::unexpected(sdk::Error(std::move(r.error())));
  return std::move(*r);
}

}  // namespace

sdk::Result<void> json_write(std::string& out, const Snippet& s) { return write_one(out, s); }
sdk::Result<void> json_write(std::string& out, const Project& p) { return write_one(out, p); }
sdk::Result<void> json_write(std::string& out, const Tag& t) { return write_one(out, t); }
sdk::Result<void> json_write(std::string& out, const Language& l) { return write_one(out, l); }

sdk::Result<std::string> json_write_list(const std::vector<Snippet>& list) {
  std::string out;
  out.reserve(128);
  out.push_back('[');
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out.push_back(',');
    if (auto r = json_write(out, list[i]); !r) return std::unexpected(std::move(r.error()));
  }
  out.push_back(']');
  return out;
}

sdk::json::Read<Snippet> read_snippet_json(const sdk::json::Json& j) {
  auto s = sdk::json::read<Snippet>(j);
  if (!s || !s->id) return s;
  // The id again through the guard: another table's id or a range would
  // reach records that are no snippet.
  const sdk::json::Json* id = j.is_object() ? j.as_object().find("id") : &j.as_array()[0];
  if (auto guarded = sdk::json::read_record_id(*id, "snippets"); !guarded)
    return std::unexpected(std::move(guarded.error()));
  return s;
}
sdk::json::Read<Project> read_project_json(const sdk::json::Json& j) {
  auto p = sdk::json::read<Project>(j);
  if (!p) return p;
  for (std::size_t i = 0; i < p->snippets.size(); ++i) {
    if (!p->snippets[i].id) continue;
    const sdk::json::Json& list = j.is_object() ? *j.as_object().find("snippets") : j.as_array()[2];
    if (auto s = read_snippet_json(list.as_array()[i]); !s) return std::unexpected(std::move(s.error()));
  }
  return p;
}
sdk::json::Read<Language> read_language_json(const sdk::json::Json& j) { return sdk::json::read<Language>(j); }

sdk::Result<Snippet> read_snippet(engine::sql::Value v) { return from_engine<Snippet>(std::move(v)); }
sdk::Result<std::vector<Snippet>> read_snippet_list(engine::sql::Value v) {
  return from_engine<std::vector<Snippet>>(std::move(v));
}
sdk::Result<Project> read_project(engine::sql::Value v) { return from_engine<Project>(std::move(v)); }
sdk::Result<std::vector<Project>> read_project_list(engine::sql::Value v) {
  return from_engine<std::vector<Project>>(std::move(v));
}
sdk::Result<Language> read_language(engine::sql::Value v) { return from_engine<Language>(std::move(v)); }
sdk::Result<std::vector<Language>> read_language_list(engine::sql::Value v) {
  return from_engine<std::vector<Language>>(std::move(v));
}
sdk::Result<std::vector<Tag>> read_tag_list(engine::sql::Value v) { return from_engine<std::vector<Tag>>(std::move(v)); }

}  // namespace app

namespace sdk::json {
template Read<app::Snippet> read<app::Snippet>(const Json&);
template Read<app::Project> read<app::Project>(const Json&);
template Read<app::Language> read<app::Language>(const Json&);
}  // namespace sdk::json
namespace sdk::json {
template Read<std::string> read<std::string>(const Json&);
template Read<std::vector<engine::sql::Thing>> read<std::vector<engine::sql::Thing>>(const Json&);
}  // namespace sdk::json
