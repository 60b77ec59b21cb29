#include "app/bodies.h"

#include "app/commands.h"
#include "app/languages.h"
#include "app/records_io.h"
#include "app/schema.h"
#include "app/snippets.h"
#include "app/tags.h"

namespace app {

namespace {

using BodyReply = std::expected<std::string, sdk::Error>;

BodyReply null_reply(const sdk::Result<void>& r) {
  if (!r) return std::unexpected(r.error());
  return "null";
}

sdk::Result<void> append_snippet(std::string& out, const std::optional<Snippet>& s) {
  if (!s) {
    out += "null";
    return {};
  }
  return json_write(out, *s);
}

BodyReply optional_reply(const sdk::Result<std::optional<Snippet>>& r) {
  if (!r) return std::unexpected(r.error());
  std::string out;
  if (auto w = append_snippet(out, *r); !w) return std::unexpected(w.error());
  return out;
}

sdk::Result<void> append_item(std::string& out, const std::optional<Snippet>& s) { return append_snippet(out, s); }
sdk::Result<void> append_item(std::string& out, const Tag& t) { return json_write(out, t); }
sdk::Result<void> append_item(std::string& out, const Language& l) { return json_write(out, l); }

template <class T>
BodyReply list_reply(const sdk::Result<std::vector<T>>& r) {
  if (!r) return std::unexpected(r.error());
  std::string out;
  out.reserve(128);
  out.push_back('[');
  for (std::size_t i = 0; i < r->size(); ++i) {
    if (i) out.push_back(',');
    if (auto w = append_item(out, (*r)[i]); !w) return std::unexpected(w.error());
  }
  out.push_back(']');
  return out;
}


}  // namespace

void register_data_bodies(Dispatcher& d) {
  d.set_body(Command::init_db, [](SharedClient& c, Args&) { return null_reply(init_db(c)); });
  d.set_body(Command::search, [](SharedClient& c, Args& a) { return search_snippets(c, a.text); });
  d.set_body(Command::create_snippet,
             [](SharedClient& c, Args& a) { return optional_reply(create_snippet(c, *a.snippet)); });
  d.set_body(Command::get_snippet, [](SharedClient& c, Args& a) { return optional_reply(get_snippet_by_id(c, *a.id)); });
  d.set_body(Command::update_snippet,
             [](SharedClient& c, Args& a) { return optional_reply(update_snippet(c, *a.id, *a.snippet)); });
  d.set_body(Command::delete_snippet, [](SharedClient& c, Args& a) { return optional_reply(delete_snippet(c, a.text)); });
  d.set_body(Command::get_all_snippets, [](SharedClient& c, Args&) { return get_all_snippets(c); });
  d.set_body(Command::get_multiple_snippets,
             [](SharedClient& c, Args& a) { return list_reply(get_multiple_snippets(c, a.ids)); });
  d.set_body(Command::create_tag, [](SharedClient& c, Args& a) { return null_reply(create_tag(c, a.text)); });
  d.set_body(Command::get_all_tags, [](SharedClient& c, Args&) { return list_reply(get_all_tags(c)); });
  d.set_body(Command::initialize_languages, [](SharedClient& c, Args&) { return null_reply(initialize_languages(c)); });
  d.set_body(Command::get_all_languages, [](SharedClient& c, Args&) { return list_reply(get_all_languages(c)); });
  d.set_body(Command::delete_all_languages, [](SharedClient& c, Args&) { return null_reply(delete_all_languages(c)); });
}

}  // namespace app
