#include "app/snippets.h"

#include <mutex>
#include <unordered_set>

#include "app/command_util.h"
#include "app/records_io.h"
#include "app/transaction.h"
#include "app/texts.h"
#include "base/memory_account.h"
#include "base/try.h"
#include "engine/sql/memory.h"
#include "sdk/client.h"
#include "sdk/content/value.h"

namespace app {

using engine::sql::Value;

namespace {

constexpr std::string_view kSnippetById = "SELECT *, language.name, language.lang_id, tags.*.name AS tags FROM $id";
// The tag step: the names of $names that no tag has yet, each inserted once.
// It runs in the snippet's own transaction, so a write that fails leaves no
// tag behind and two commands never insert one name twice.
constexpr std::string_view kEnsureTags =
    "LET $new_tags = array::complement($names, (SELECT VALUE name FROM tags WHERE name IN $names));\n"
    "FOR $name IN $new_tags { INSERT INTO tags { name: $name } };";
// Before a save's tag step: it makes nothing when no snippet has the id (one
// deleted in another window), so that the save answers null and leaves no
// tag behind.
constexpr std::string_view kOnlyForASnippet =
    "LET $names = IF record::exists($id) AND record::tb($id) = 'snippets' { $names } ELSE { [] };";
// A snippet's tags are stored in the order the page gave their names, each
// name's first place in the list ordering its records: the tag table's own
// order is that of its generated keys. The clock is read once, so that a new
// snippet's two times are equal. The inserted record, its id as $id; then
// the snippet is read back in the reply's shape inside the same
// transaction, so that a read that fails takes the write back with it.
constexpr std::string_view kInsertSnippet =
    "LET $now = time::now();\n"
    "LET $made = (INSERT INTO snippets { title: $title, content: $content, language: (SELECT id FROM languages WHERE "
    "lang_id = $language)[0].id, tags: (SELECT id, array::find_index($tags, name) AS at FROM tags WHERE name IN $tags "
    "ORDER BY at).id, created_at: $now,updated_at: $now});\n"
    "LET $id = $made.id;\n"
    "$made;";
constexpr std::string_view kUpdateSnippet =
    "UPDATE snippets SET title = $title, content = $content, language = (SELECT id FROM languages WHERE lang_id = "
    "$lang_id)[0].id, tags = (SELECT id, array::find_index($tags, name) AS at FROM tags WHERE name IN $tags ORDER BY "
    "at).id, updated_at = time::now() WHERE id = $id;";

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

// The reply of a list query's statement 0: its rows written as snippets
// as the engine makes them, each row's text made where the row is made
// (on the pool's workers when the scan runs there) and placed in the list
// on the query's thread, within its ceilings, a short one as it was made,
// so that no row is held once written and most texts are not copied
// again. `note` prefixes a failed request's note.
sdk::Result<ReplyText> listed(sdk::QueryRequest request, std::string_view note) {
  SnippetListWriter list;
  // A row that does not read as a snippet ends the query; the command
  // answers why, as the row's reading said it (the first such row where
  // several threads read them).
  std::mutex mu;
  std::optional<sdk::Error> unread;
  auto ends = [&](sdk::Error e) {
    const std::lock_guard lock(mu);
    if (!unread) unread = std::move(e);
    return engine::fail(engine::err::QueryCancelled());
  };
  engine::dbs::RowSink sink;
  sink.shape = [&](Value row) -> engine::Result<Value> {
    auto text = SnippetListWriter::item(std::move(row));
    if (!text) return ends(std::move(text.error()));
    return Value(std::move(*text));
  };
  sink.take = [&](Value item) -> engine::Result<void> {
    auto placed = list.item_text(std::move(item.as_strand()));
    if (!placed) return ends(std::move(placed.error()));
    return {};
  };
  request.stream(0, std::move(sink));
  auto sent = request.await();
  if (!note.empty()) sent = noted(note, std::move(sent));
  auto resp = TRY(std::move(sent));
  auto ended = resp.take<std::optional<Value>>(0);
  if (unread) return sdk::fail(std::move(*unread));
  TRY(std::move(ended));
  return std::move(list).finish();
}

}  // namespace

sdk::Result<std::optional<Snippet>> get_snippet_by_id(SharedClient& c, const engine::sql::Thing& id) {
  auto held = TRY(c.lock());
  return read_snippet_held(held.client(), id);
}

sdk::Result<ReplyText> get_multiple_snippets(SharedClient& c, const std::vector<engine::sql::Thing>& ids) {
  // Each snippet is read by a query of its own and held, until it is
  // written, under the command's account, as the text it is written into.
  SnippetListWriter list;
  for (const auto& id : ids) TRY(list.snippet(TRY(get_snippet_by_id(c, id))));
  return std::move(list).finish();
}

sdk::Result<ReplyText> get_all_snippets(SharedClient& c) {
  auto held = TRY(c.lock());
  return listed(held.client().query(texts::all_snippets()), {});
}

namespace {

// The answers a write reads.
constexpr std::string_view kInserted = "inserted", kReadBack = "read back";

// The tag step first when the snippet names tags, after `guard` when one is
// given, bound as $names (each name once); $tags as the page gave them.
Transaction& with_tags(Transaction& tx, std::string_view guard, const std::vector<std::string>& tags) {
  if (!tags.empty()) {
    const std::unordered_set<std::string> names(tags.begin(), tags.end());
    if (!guard.empty()) tx.add(guard);
    tx.add(kEnsureTags).bind(Binding{"names", text_list({names.begin(), names.end()})});
  }
  return tx.bind(Binding{"tags", text_list(tags)});
}

}  // namespace

sdk::Result<std::optional<Snippet>> create_snippet(SharedClient& c, const Snippet& s) {
  sdk::Result<std::optional<Value>> row, read;
  {
    auto held = TRY(c.lock());
    Transaction tx(held.client());
    with_tags(tx, {}, s.tags)
        .add(kInsertSnippet, kInserted)
        .add(kSnippetById, kReadBack)
        .bind({"title", Value(s.title)})
        .bind({"content", Value(s.content)})
        .bind({"language", Value(s.language.lang_id)});
    auto answers = TRY(std::move(tx).commit(RequestNote{"Failed to create snippet: "}));
    row = answers.take<std::optional<Value>>(kInserted);
    read = answers.take<std::optional<Value>>(kReadBack);
  }
  auto inserted = TRY(std::move(row));
  if (!inserted) return std::optional<Snippet>();
  auto stored = TRY(sdk::content::from_value<SnippetInertResponse>(std::move(*inserted)));
  if (!stored.id) return std::optional<Snippet>();
  auto snippet = TRY(std::move(read));
  if (!snippet) return std::optional<Snippet>();
  return std::optional<Snippet>(TRY(read_snippet(std::move(*snippet))));
}

// An id that no snippet has changes nothing, makes no tag and answers null.
sdk::Result<std::optional<Snippet>> update_snippet(SharedClient& c, const engine::sql::Thing& id, const Snippet& s) {
  sdk::Result<std::optional<Value>> read;
  {
    auto held = TRY(c.lock());
    Transaction tx(held.client());
    with_tags(tx, kOnlyForASnippet, s.tags)
        .add(kUpdateSnippet)
        .add(kSnippetById, kReadBack)
        .bind({"title", Value(s.title)})
        .bind({"content", Value(s.content)})
        .bind({"lang_id", Value(s.language.lang_id)})
        .bind({"id", Value(id)});
    auto answers = TRY(std::move(tx).commit(RequestNote{"Failed to update snippet: "}));
    read = answers.take<std::optional<Value>>(kReadBack);
  }
  auto after = TRY(std::move(read));
  if (!after) return std::optional<Snippet>();
  return std::optional<Snippet>(TRY(read_snippet(std::move(*after))));
}

// The snippet is read in the reply's shape before it goes, in the same
// transaction: the deleted record itself holds record ids where a snippet
// holds names. One that does not read in that shape is deleted all the
// same, and the command answers why it could not read.
sdk::Result<std::optional<Snippet>> delete_snippet(SharedClient& c, const std::string& key) {
  constexpr std::string_view kBefore = "before";
  const engine::sql::Thing id{"snippets", engine::sql::Id(key)};
  sdk::Result<std::optional<Value>> before;
  {
    auto held = TRY(c.lock());
    Transaction tx(held.client());
    tx.add(kSnippetById, kBefore).add("DELETE $id;").bind({"id", Value(id)});
    auto answers = TRY(std::move(tx).commit());
    before = answers.take<std::optional<Value>>(kBefore);
  }
  auto row = TRY(std::move(before));
  if (!row) return std::optional<Snippet>();
  return std::optional<Snippet>(TRY(read_snippet(std::move(*row))));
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

sdk::Result<ReplyText> search_snippets(SharedClient& c, const std::string& q) {
  auto held = TRY(c.lock());
  return listed(held.client().query(texts::search()).bind(Binding{"q", Value(std::string(bounded_search_text(q)))}),
                "Failed to search snippets: ");
}

}  // namespace app
