// The search box's text through the search command, on a store prepared as
// the application prepares one, with a few snippets. Every text is answered
// with a list of snippets as JSON; each row is a snippet of the store, once,
// with its fields as stored, but its title marked: with the marks taken out
// and the HTML entities the highlighter writes read back, the title is the
// stored one, and nothing of it that the page would read as markup is left
// raw. A text whose searched part holds a NUL is refused, as a value with
// one cannot be sent to the engine.
//
// Input: the search text.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "app/snippets.h"
#include "fuzz/page_store.h"

namespace {

constexpr std::string_view kOpen = "<mark class='bg-orange-400'>", kClose = "</mark>";

// The title without its marks, its entities read back; nullopt when the
// marks do not pair, or a character that must be an entity stands raw.
std::optional<std::string> unmarked(std::string_view t) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  std::string out;
  bool open = false;
  for (std::size_t i = 0; i < t.size();) {
    if (t.substr(i).starts_with(kOpen)) {
      if (open) return std::nullopt;
      open = true;
      i += kOpen.size();
      continue;
    }
    if (t.substr(i).starts_with(kClose)) {
      if (!open) return std::nullopt;
      open = false;
      i += kClose.size();
      continue;
    }
    const char c = t[i];
    if (c == '<' || c == '>' || c == '"' || c == '\'') return std::nullopt;
    if (c != '&') {
      out.push_back(c);
      ++i;
      continue;
    }
    bool known = false;
    for (const auto& [entity, ch] : kEntities)
      if (t.substr(i).starts_with(entity)) {
        out.push_back(ch);
        i += entity.size();
        known = true;
        break;
      }
    if (!known) return std::nullopt;
  }
  if (open) return std::nullopt;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using page_store::stop;
  page_store::Page& page = *page_store::Page::get();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto reply = page.call("search", "{\"query\":" + page_store::json_string(text) + "}");
  if (!reply) stop("search_text: the arguments do not parse");
  // The text is bound as a value, whose form for the engine holds no NUL: a
  // text with one in its bounded part fails as a request, with that error.
  const std::string sent = base::lossy_utf8(text);
  if (app::bounded_search_text(sent).find('\0') != std::string_view::npos) {
    if (reply->ok || reply->json.find("contained NUL byte") == std::string::npos)
      stop("search_text: a text with a NUL is not refused for it: " + reply->json.substr(0, 300));
    return 0;
  }
  if (!reply->ok) stop("search_text: the search failed: " + reply->json.substr(0, 300));
  const auto rows = sdk::json::parse(reply->json);
  if (!rows || !rows->is_array()) stop("search_text: the answer is no list: " + reply->json.substr(0, 300));
  std::set<const app::Snippet*> seen;
  for (const auto& row : rows->as_array()) {
    auto got = app::read_snippet_json(row);
    if (!got || !got->id) stop("search_text: a row is no snippet: " + sdk::json::to_text(row).substr(0, 300));
    const app::Snippet* stored = nullptr;
    for (const app::Snippet& s : page.snippets())
      if (s.id == got->id) stored = &s;
    const std::string row_text = sdk::json::to_text(row).substr(0, 300);
    if (!stored) stop("search_text: a row is no snippet of the store: " + row_text);
    if (!seen.insert(stored).second) stop("search_text: a snippet comes twice: " + row_text);
    const auto title = unmarked(got->title);
    if (!title) stop("search_text: a title's marks or entities are not well formed: " + row_text);
    if (*title != stored->title) stop("search_text: a title without its marks is not the stored one: " + row_text);
    app::Snippet same = *got;
    same.title = stored->title;
    if (!(same == *stored)) stop("search_text: a row's fields are not the stored ones: " + row_text);
  }
  return 0;
}
