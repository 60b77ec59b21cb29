/*
 * Turns each command's arguments into a call on the snippet, tag, language or schema functions,
 * and the result into reply JSON. The wrappers in `bodies` work on the client handle the
 * dispatcher passes them. Where a function gives a record, a list or nothing, a helper writes the
 * text and hands a failure on as the client's error.
 */
#include "app/bodies.h"

#include "app/languages.h"
#include "app/records_io.h"
#include "app/schema.h"
#include "app/snippets.h"
#include "app/tags.h"

namespace app {

namespace {

BodyReply null_reply(const sdk::Result<void>& r) {
  if (!r) return std::unexpected(r.error());
  return "null";
}

// A snippet that isn't there is a successful reply of `null`, not an error.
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
  // A failed write drops the text built so far, so no half-written JSON is sent.
  if (auto w = append_snippet(out, *r); !w) return std::unexpected(w.error());
  return out;
}

// list_reply picks the writer by element type through these overloads; another listed type needs
// its own.
sdk::Result<void> append_item(std::string& out, const Tag& t) { return json_write(out, t); }
sdk::Result<void> append_item(std::string& out, const Language& l) { return json_write(out, l); }

template <class T>
BodyReply list_reply(const sdk::Result<std::vector<T>>& r) {
  if (!r) return std::unexpected(r.error());
  std::string out;
  out.reserve(128);
  out.push_back('[');
  for (std::size_t i = 0; i < r->size(); ++i) {
    // Two elements give `[a,b]`, an empty list `[]`.
    if (i) out.push_back(',');
    if (auto w = append_item(out, (*r)[i]); !w) return std::unexpected(w.error());
  }
  out.push_back(']');
  return out;
}

}  // namespace

namespace bodies {

BodyReply init_db(SharedClient& c, Args&) { return null_reply(app::init_db(c)); }
BodyReply search(SharedClient& c, Args& a) { return search_snippets(c, a.text); }
BodyReply get_os() { return string_json("linux"); }
// The optionals are dereferenced unchecked: read_args has filled them, because the command's
// catalogue line names the argument.
BodyReply create_snippet(SharedClient& c, Args& a) { return optional_reply(app::create_snippet(c, *a.snippet)); }
BodyReply get_snippet(SharedClient& c, Args& a) { return optional_reply(get_snippet_by_id(c, *a.id)); }
BodyReply update_snippet(SharedClient& c, Args& a) { return optional_reply(app::update_snippet(c, *a.id, *a.snippet)); }
BodyReply delete_snippet(SharedClient& c, Args& a) { return optional_reply(app::delete_snippet(c, a.text)); }
BodyReply get_all_snippets(SharedClient& c, Args&) { return app::get_all_snippets(c); }
BodyReply get_multiple_snippets(SharedClient& c, Args& a) { return app::get_multiple_snippets(c, a.ids); }
BodyReply create_tag(SharedClient& c, Args& a) { return null_reply(app::create_tag(c, a.text)); }
BodyReply get_all_tags(SharedClient& c, Args&) { return list_reply(app::get_all_tags(c)); }
BodyReply initialize_languages(SharedClient& c, Args&) { return null_reply(app::initialize_languages(c)); }
BodyReply get_all_languages(SharedClient& c, Args&) { return list_reply(app::get_all_languages(c)); }
BodyReply delete_all_languages(SharedClient& c, Args&) { return null_reply(app::delete_all_languages(c)); }

}  // namespace bodies

}  // namespace app
