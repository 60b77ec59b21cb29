// A command's arguments as the page sends them: JSON text parsed as the
// fronts parse it, then read as the dispatcher reads each command's
// arguments before its body runs (the snippet, the project, the settings,
// record ids and their lists, texts), and through each reader on its own.
// No crash, hang or leak; and what is accepted holds: a record id names a
// snippet, a snippet, project or settings read back the same from the JSON
// text written of it, the search text is bounded to whole characters, and
// a refusal names the argument.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string>
#include <string_view>

#include "app/commands.h"
#include "app/records_io.h"
#include "app/settings.h"
#include "app/snippets.h"
#include "engine/sql/value.h"
#include "sdk/json/parse.h"
#include "sdk/json/read.h"
#include "sdk/json/write.h"

namespace {

// A broken rule names its line, however the calls were merged.
[[gnu::noinline]] void check(bool holds, std::source_location at = std::source_location::current()) {
  if (holds) return;
  std::fprintf(stderr, "%s:%u: a rule of the target does not hold\n", at.file_name(), static_cast<unsigned>(at.line()));
  std::abort();
}

// The record read again from the JSON text written of it.
template <class T, class Reader>
void reads_back(const T& v, Reader read_again) {
  std::string text;
  if (!app::json_write(text, v)) return;  // too deep to write: no reply either
  auto tree = sdk::json::parse(text);
  check(tree.has_value());
  auto again = read_again(*tree);
  check(again.has_value() && *again == v);
}

void settings_read_back(const app::Settings& s) {
  std::string text;
  if (!sdk::json::json_write(text, s)) return;
  auto tree = sdk::json::parse(text);
  check(tree.has_value());
  auto again = app::read_settings_json(*tree);
  check(again.has_value() && *again == s);
}

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

void bounded(std::string_view text) {
  const std::string_view q = app::bounded_search_text(text);
  check(text.starts_with(q));
  // A character starts at the first byte, whatever it is, and at each byte
  // after it that does not continue one.
  std::size_t characters = q.empty() ? 0 : 1;
  for (const char c : q.substr(q.empty() ? 0 : 1)) characters += !continuation(c);
  check(characters <= app::kSearchTextChars);
  // Cut only where a character starts, and only when it has to be.
  check(q.size() == text.size() || (characters == app::kSearchTextChars && !continuation(text[q.size()])));
}

void snippet_holds(const app::Snippet& s) {
  reads_back(s, [](const sdk::json::Json& j) { return sdk::json::read<app::Snippet>(j); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  bounded(text);
  auto tree = sdk::json::parse(text);
  if (!tree) return 0;

  const app::Payload payload = *tree;
  for (std::size_t i = 0; i < app::kCommandCount; ++i) {
    const auto c = static_cast<app::Command>(i);
    auto args = app::read_args(c, payload);
    const app::CommandDesc& d = app::kCatalogue[i];
    if (!args) {
      check(args.error().starts_with("invalid args `") && d.args[0].kind != app::ArgKind::None);
      continue;
    }
    if (args->id) check(args->id->tb == "snippets");
    for (const auto& id : args->ids) check(id.tb == "snippets");
    if (args->snippet) snippet_holds(*args->snippet);
    if (args->project) reads_back(*args->project, [](const sdk::json::Json& j) { return app::read_project_json(j); });
    if (c == app::Command::update_settings) {
      auto s = app::read_settings_json(args->settings);
      check(s.has_value());
      settings_read_back(*s);
    }
    if (c == app::Command::search) bounded(args->text);
  }
  // A payload of bytes reaches no argument.
  check(!app::read_args(app::Command::search, app::Payload(std::string(text))));

  // Each reader on the whole tree, as an argument nested anywhere reaches it.
  if (auto s = app::read_snippet_json(*tree)) {
    if (s->id) check(s->id->tb == "snippets");
    snippet_holds(*s);
  }
  if (auto p = app::read_project_json(*tree))
    reads_back(*p, [](const sdk::json::Json& j) { return app::read_project_json(j); });
  if (auto l = app::read_language_json(*tree))
    reads_back(*l, [](const sdk::json::Json& j) { return app::read_language_json(j); });
  if (auto s = app::read_settings_json(*tree)) settings_read_back(*s);
  if (auto id = sdk::json::read_record_id(*tree, "snippets")) check(id->tb == "snippets");
  return 0;
}
