#include "app/snippets.h"

#include <unordered_set>

#include "app/command_util.h"
#include "app/records_io.h"
#include "app/tags.h"
#include "app/texts.h"
#include "base/try.h"
#include "sdk/client.h"
#include "sdk/content/value.h"

namespace app {

using engine::sql::Value;

namespace {

constexpr std::string_view kSnippetById = "SELECT *, language.name, language.lang_id, tags.*.name AS tags FROM $id";
// A snippet's tags are stored in the order the page gave their names, each
// name's first place in the list ordering its records: the tag table's own
// order is that of its generated keys. The clock is read once, so that a new
// snippet's two times are equal.
constexpr std::string_view kInsertSnippet =
    "LET $now = time::now();\n"
    "INSERT INTO snippets { title: $title, content: $content, language: (SELECT id FROM languages WHERE lang_id = "
    "$language)[0].id, tags: (SELECT id, array::find_index($tags, name) AS at FROM tags WHERE name IN $tags ORDER BY "
    "at).id, created_at: $now,updated_at: $now};";
constexpr std::size_t kInsertStatement = 1;
constexpr std::string_view kUpdateSnippet =
    "UPDATE snippets SET title = $title, content = $content, language = (SELECT id FROM languages WHERE lang_id = "
    "$lang_id)[0].id, tags = (SELECT id, array::find_index($tags, name) AS at FROM tags WHERE name IN $tags ORDER BY "
    "at).id, updated_at = time::now() WHERE id = $id";
constexpr std::string_view kTagsNamed = "SELECT name FROM tags WHERE name IN $names";

Value text_list(const std::vector<std::string>& names) {
  engine::sql::Array a;
  a.reserve(names.size());
  for (const auto& n : names) a.emplace_back(std::string_view(n));
  return Value(std::move(a));
}

// Statement 0 as one optional row, read as a snippet.
sdk::Result<std::optional<Snippet>> take_snippet(sdk::Response& resp) {
  auto row = TRY(resp.take<std::optional<Value>>(0));
  if (!row) return std::optional<Snippet>();
  return std::optional<Snippet>(TRY(read_snippet(std::move(*row))));
}

sdk::Result<std::optional<Snippet>> read_snippet_held(const sdk::Marquee& db, const engine::sql::Thing& id) {
  auto resp = TRY(noted("Failed to get snippet: ", db.query(kSnippetById).bind(Binding{"id", Value(id)}).await()));
  return take_snippet(resp);
}

// The rows of statement 0 (none, one, or an array of them), to be read as
// snippets.
sdk::Result<Value> take_rows(sdk::Response& resp) {
  return Value(engine::sql::Array(TRY(resp.take<std::vector<Value>>(0))));
}

// The reply's JSON text; the rows go after it, on the releaser's thread.
sdk::Result<std::string> reply_rows(SharedClient& c, Value rows) {
  auto json = snippet_rows_json(rows, &c.replies());
  c.replies().release(std::move(rows));
  return json;
}

}  // namespace

sdk::Result<std::optional<Snippet>> get_snippet_by_id(SharedClient& c, const engine::sql::Thing& id) {
  auto held = TRY(c.lock());
  return read_snippet_held(held.client(), id);
}

sdk::Result<std::vector<std::optional<Snippet>>> get_multiple_snippets(SharedClient& c,
                                                                       const std::vector<engine::sql::Thing>& ids) {
  std::vector<std::optional<Snippet>> out;
  out.reserve(ids.size());
  for (const auto& id : ids) {
    out.push_back(TRY(get_snippet_by_id(c, id)));
  }
  return out;
}

sdk::Result<std::string> get_all_snippets(SharedClient& c) {
  sdk::Result<Value> rows;
  {
    auto held = TRY(c.lock());
    auto resp = TRY(held.client().query(texts::all_snippets()).await());
    rows = take_rows(resp);
  }
  return reply_rows(c, TRY(std::move(rows)));
}

sdk::Result<std::vector<std::string>> ensure_tags(SharedClient& c, const std::vector<std::string>& names) {
  std::unordered_set<std::string> missing(names.begin(), names.end());
  std::vector<std::string> inserted;
  if (missing.empty()) return inserted;
  auto held = TRY(c.lock());
  const sdk::Marquee& db = held.client();
  {
    const std::vector<std::string> wanted(missing.begin(), missing.end());
    auto resp = TRY(db.query(kTagsNamed).bind(Binding{"names", text_list(wanted)}).await());
    auto rows = TRY(resp.take<std::vector<Value>>(0));
    for (const Tag& t : TRY(read_tag_list(Value(engine::sql::Array(std::move(rows)))))) missing.erase(t.name);
  }
  for (const std::string& name : missing) {
    TRY(insert_tag_held(db, name));
    inserted.push_back(name);
  }
  return inserted;
}

sdk::Result<std::optional<Snippet>> create_snippet(SharedClient& c, const Snippet& s) {
  TRY(ensure_tags(c, s.tags));
  sdk::Result<std::optional<Value>> row;
  {
    auto held = TRY(c.lock());
    auto request = held.client()
                       .query(kInsertSnippet)
                       .bind(Binding{"title", Value(s.title)})
                       .bind(Binding{"content", Value(s.content)})
                       .bind(Binding{"language", Value(s.language.lang_id)})
                       .bind(Binding{"tags", text_list(s.tags)});
    auto resp = TRY(noted("Failed to create snippet: ", request.await()));
    row = resp.take<std::optional<Value>>(kInsertStatement);
  }
  auto inserted = TRY(std::move(row));
  if (!inserted) return std::optional<Snippet>();
  auto stored = TRY(sdk::content::from_value<SnippetInertResponse>(std::move(*inserted)));
  if (!stored.id) return std::optional<Snippet>();
  return get_snippet_by_id(c, *stored.id);
}

sdk::Result<std::optional<Snippet>> update_snippet(SharedClient& c, const engine::sql::Thing& id, const Snippet& s) {
  TRY(ensure_tags(c, s.tags));
  {
    auto held = TRY(c.lock());
    auto request = held.client()
                       .query(kUpdateSnippet)
                       .bind(Binding{"title", Value(s.title)})
                       .bind(Binding{"content", Value(s.content)})
                       .bind(Binding{"lang_id", Value(s.language.lang_id)})
                       .bind(Binding{"tags", text_list(s.tags)})
                       .bind(Binding{"id", Value(id)});
    auto resp = TRY(noted("Failed to update snippet: ", request.await()));
    // A refused update would otherwise read back as the unchanged snippet.
    if (auto* r = resp.results.find(0); r && !r->result) return sdk::fail(std::move(r->result.error()));
  }
  auto after = get_snippet_by_id(c, id);
  if (!after) note_failure("Failed to get updated snippet: ", after.error());
  return after;
}

sdk::Result<std::optional<Snippet>> delete_snippet(SharedClient& c, const std::string& key) {
  const engine::sql::Thing id{"snippets", engine::sql::Id(key)};
  auto held = TRY(c.lock());
  // Read first, in the reply's shape: the deleted record itself holds record
  // ids where a snippet holds names. A snippet that does not read is kept.
  auto before = read_snippet_held(held.client(), id);
  if (!before || !*before) return before;
  TRY(held.client().delete_<Value>(id));
  return before;
}

std::string_view bounded_search_text(std::string_view q) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < kSearchTextChars && at < q.size(); ++n) {
    // Past a lead byte, over its continuation bytes.
    ++at;
    while (at < q.size() && (static_cast<unsigned char>(q[at]) & 0xC0) == 0x80) ++at;
  }
  return q.substr(0, at);
}

sdk::Result<std::string> search_snippets(SharedClient& c, const std::string& q) {
  sdk::Result<Value> rows;
  {
    auto held = TRY(c.lock());
    auto request = held.client().query(texts::search()).bind(Binding{"q", Value(std::string(bounded_search_text(q)))});
    auto resp = TRY(noted("Failed to search snippets: ", request.await()));
    rows = take_rows(resp);
  }
  return reply_rows(c, TRY(std::move(rows)));
}

}  // namespace app
