#pragma once
// The snippet commands: reads by id, by list and of the whole table, the
// writes with their tag step, and the search.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/client.h"
#include "app/records.h"
#include "app/reply_text.h"

namespace app {

// Takes the lock itself: call it without holding it.
sdk::Result<std::optional<Snippet>> get_snippet_by_id(SharedClient& c, const engine::sql::Thing& id);
// The reply's JSON text: one read, and one hold of the lock, per id, each
// snippet written as it is read (null for none), within the ceilings of a
// query; one failure fails all.
sdk::Result<ReplyText> get_multiple_snippets(SharedClient& c, const std::vector<engine::sql::Thing>& ids);
// The reply's JSON text: the rows read as snippets, in their order, each
// written as the query makes it, within the query's ceilings.
sdk::Result<ReplyText> get_all_snippets(SharedClient& c);

// Each answers with the snippet as read back from the store. A write makes
// the tags it names that no tag has yet, each once, in the same transaction
// as the snippet and its read back: a command that fails leaves neither.
sdk::Result<std::optional<Snippet>> create_snippet(SharedClient& c, const Snippet& s);
sdk::Result<std::optional<Snippet>> update_snippet(SharedClient& c, const engine::sql::Thing& id, const Snippet& s);
// `key` is the record key as given, never parsed as a record id. Answers the
// snippet as it was, null when none had that key.
sdk::Result<std::optional<Snippet>> delete_snippet(SharedClient& c, const std::string& key);

// The characters of a search text the query sees: a pasted page would make
// every similarity score over every snippet cost its length; a search box
// needs far fewer.
inline constexpr std::size_t kSearchTextChars = 256;
// The first kSearchTextChars characters of `q` (all of it when shorter).
std::string_view bounded_search_text(std::string_view q);

// The reply's JSON text, as get_all_snippets gives it. The search text is
// bounded first.
sdk::Result<ReplyText> search_snippets(SharedClient& c, const std::string& q);

}  // namespace app
