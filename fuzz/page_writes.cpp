// The page's writing commands on a store prepared as the application
// prepares one: the input chooses a sequence of commands and their
// arguments (create, update and delete a snippet, create a tag, create a
// project, update the settings with their tree of collections), and after
// each the store holds what a model of the commands says. The model is a
// few lists: the snippets with their fields, how many tag records each
// name has, the projects, the settings. Each command's reply is held to
// it, and then the store is read back through the page's reading commands
// (every snippet, every tag, every project, the settings; and once the
// sequence is done, the snippets by id, deleted ones included).
//
// What the model says of each command:
// - A text holding a NUL cannot be sent to the engine as a bound value:
//   the command fails and changes nothing. A project, whose record is made
//   from its content as the page sent it, keeps it.
// - create_snippet stores the snippet with its language's name and the
//   tags it names, each name that no tag has yet made once; the snippet
//   lists, for each name in the order first given, every tag record of
//   that name. Both times are set and equal. With a language that does not
//   exist the command fails and leaves neither snippet nor tag.
// - update_snippet replaces the title, content, language and tags of the
//   snippet the id names and sets its update time anew (its creation time
//   stays); with an id that names none it answers null and makes no tag;
//   with a language that does not exist it fails and changes nothing.
// - delete_snippet answers the snippet as it was and removes it; a key
//   that names none answers null.
// - create_tag adds one tag record of the name, a name given before too.
// - create_project answers and stores the project as sent.
// - update_settings answers and stores the settings as sent, the tree of
//   collections replaced whole; before the first, get_settings fails.
//
// Input: each command is one byte (its kind) and the bytes after it (its
// arguments); past the input's end every byte reads 0.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/records_io.h"
#include "app/settings.h"
#include "fuzz/page_store.h"
#include "sdk/json/read.h"
#include "sdk/json/write.h"

namespace {

using app::Snippet;
using page_store::json_string;

// Texts the page, the analyzer and the highlighter treat with care.
constexpr std::string_view kTexts[] = {
    "",          "json",   "Async worker", "Parse JSON reader <b>&co</b>", "Grüße ✓ 日本語", "<mark class='bg-orange-400'>x</mark>",
    "quote's \"home\" & mark", "  spaced  ", "async",        "ümlaut",       "threads",     "a\\b\n\tc",
};
constexpr std::size_t kMostCommands = 12;

class Bytes {
 public:
  Bytes(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
  bool done() const { return at_ >= n_; }
  std::uint8_t next() { return at_ < n_ ? d_[at_++] : 0; }
  // One of kTexts, or up to 31 bytes of the input as the page would send
  // them.
  std::string text() {
    const std::uint8_t b = next();
    if (b < 0xE0) return std::string(kTexts[b % std::size(kTexts)]);
    std::string raw;
    for (std::size_t n = b & 0x1F; n > 0 && !done(); --n) raw.push_back(static_cast<char>(next()));
    return base::lossy_utf8(raw);
  }

 private:
  const std::uint8_t* d_;
  std::size_t n_, at_ = 0;
};

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

template <class T>
std::string json_of(const T& v) {
  std::string out;
  if (!sdk::json::json_write(out, v)) page_store::stop("page_writes: an argument cannot be written as JSON");
  return out;
}

std::string key_of(const engine::sql::Thing& id) {
  const auto* key = std::get_if<std::string>(&id.id.v);
  if (!key) page_store::stop("page_writes: a snippet's id has no text key: " + id.to_string());
  return *key;
}

// What the store holds, as the commands made it.
struct Model {
  std::vector<Snippet> snippets;
  std::map<std::string, std::size_t> tags;
  std::vector<app::Project> projects;
  std::optional<app::Settings> settings;
  std::vector<engine::sql::Thing> deleted;

  // The tags a write gives a snippet, once the names it gives have tags.
  std::vector<std::string> resolve(const std::vector<std::string>& names) {
    for (const std::string& n : names) tags.try_emplace(n, 1);
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const std::string& n : names)
      if (seen.insert(n).second) out.insert(out.end(), tags[n], n);
    return out;
  }
};

class Run {
 public:
  Run(page_store::Page& page, const std::vector<app::Language>& languages, Bytes& in)
      : page_(page), languages_(languages), in_(in) {
    model_.snippets = page.snippets();
    for (const Snippet& s : model_.snippets)
      for (const std::string& t : s.tags) model_.tags[t] = 1;
  }

  bool wrote() const { return wrote_; }

  void step() {
    switch (in_.next() % 6) {
      case 0: create_snippet(); break;
      case 1: update_snippet(); break;
      case 2: delete_snippet(); break;
      case 3: create_tag(); break;
      case 4: create_project(); break;
      default: update_settings(); break;
    }
    read_back();
  }

 private:
  [[noreturn]] void fail(const std::string& why) {
    std::string all = "page_writes: " + why + "\n  after:";
    for (const std::string& c : log_) all += "\n    " + c.substr(0, 400);
    page_store::stop(all);
  }

  app::Reply call(std::string_view name, const std::string& args) {
    log_.push_back(std::string(name) + " " + args);
    auto r = page_.call(name, args);
    if (!r) fail("the arguments of " + std::string(name) + " do not parse");
    return std::move(*r);
  }

  sdk::json::Json tree(const app::Reply& r, std::string_view name) {
    if (!r.ok) fail(std::string(name) + " failed: " + r.json.str().substr(0, 300));
    auto t = sdk::json::parse(r.json.str());
    if (!t) fail(std::string(name) + " answered no JSON: " + r.json.str().substr(0, 300));
    return std::move(*t);
  }

  Snippet snippet_of(const sdk::json::Json& j, std::string_view name) {
    auto s = app::read_snippet_json(j);
    if (!s) fail(std::string(name) + " answered no snippet: " + sdk::json::to_text(j).substr(0, 300));
    return std::move(*s);
  }

  void refused(const app::Reply& r, std::string_view name, std::string_view why) {
    if (r.ok) fail(std::string(name) + " succeeded " + std::string(why) + ": " + r.json.str().substr(0, 300));
  }

  // A snippet as the page sends it: title, content, a language (now and
  // then one that does not exist) and up to three tags.
  Snippet sent_snippet(bool& known_language) {
    Snippet s;
    s.title = in_.text();
    s.content = in_.text();
    const std::uint8_t l = in_.next();
    known_language = l < 0xF0;
    s.language = known_language ? languages_[l % languages_.size()] : app::Language{"Cobol", "cobol"};
    for (std::size_t n = in_.next() % 4; n > 0; --n) s.tags.push_back(in_.text());
    return s;
  }

  static bool nul_in(const Snippet& s) {
    return has_nul(s.title) || has_nul(s.content) || std::ranges::any_of(s.tags, has_nul);
  }

  // The snippet the command meant, or a deleted one or one that never was.
  std::optional<std::size_t> target(engine::sql::Thing& id) {
    const std::uint8_t b = in_.next();
    if (b < 0xE0 && !model_.snippets.empty()) {
      const std::size_t i = b % model_.snippets.size();
      id = *model_.snippets[i].id;
      return i;
    }
    if (b % 2 && !model_.deleted.empty()) id = model_.deleted[b % model_.deleted.size()];
    else id = engine::sql::Thing{"snippets", engine::sql::Id(std::string("nosuchsnippet"))};
    return std::nullopt;
  }

  void create_snippet() {
    bool known = false;
    Snippet s = sent_snippet(known);
    const auto r = call("create_snippet", "{\"snippet\":" + json_of(s) + "}");
    if (nul_in(s)) return refused(r, "create_snippet", "with a NUL in a text");
    if (!known) return refused(r, "create_snippet", "with a language that does not exist");
    Snippet got = snippet_of(tree(r, "create_snippet"), "create_snippet");
    s.tags = model_.resolve(s.tags);
    if (!got.id || !got.created_at || got.created_at != got.updated_at)
      fail("a new snippet has no id, or its times differ: " + r.json.str().substr(0, 300));
    for (const Snippet& o : model_.snippets)
      if (o.id == got.id) fail("a new snippet has the id of another: " + r.json.str().substr(0, 300));
    s.id = got.id;
    s.created_at = got.created_at;
    s.updated_at = got.updated_at;
    if (!(got == s)) fail("create_snippet answered " + r.json.str().substr(0, 300) + "\n  the model: " + json_of(s));
    model_.snippets.push_back(std::move(s));
    wrote_ = true;
  }

  void update_snippet() {
    engine::sql::Thing id;
    const auto at = target(id);
    bool known = false;
    Snippet s = sent_snippet(known);
    const auto r = call("update_snippet", "{\"id\":" + json_of(id) + ",\"snippet\":" + json_of(s) + "}");
    if (nul_in(s)) return refused(r, "update_snippet", "with a NUL in a text");
    if (!at) {
      if (!r.ok || r.json != "null") fail("update_snippet of a snippet that is not there answered " + r.json.str().substr(0, 300));
      return;
    }
    if (!known) return refused(r, "update_snippet", "with a language that does not exist");
    Snippet got = snippet_of(tree(r, "update_snippet"), "update_snippet");
    Snippet& was = model_.snippets[*at];
    s.tags = model_.resolve(s.tags);
    s.id = was.id;
    s.created_at = was.created_at;
    s.updated_at = got.updated_at;
    if (!got.updated_at) fail("an updated snippet has no update time: " + r.json.str().substr(0, 300));
    if (!(got == s)) fail("update_snippet answered " + r.json.str().substr(0, 300) + "\n  the model: " + json_of(s));
    was = std::move(s);
    wrote_ = true;
  }

  void delete_snippet() {
    engine::sql::Thing id;
    const auto at = target(id);
    // Now and then a key of the input's own, which names no snippet.
    const std::string key = in_.next() < 0xF0 ? key_of(id) : in_.text();
    const auto r = call("delete_snippet", "{\"id\":" + json_string(key) + "}");
    if (has_nul(key)) return refused(r, "delete_snippet", "with a NUL in the key");
    if (!at || key != key_of(id)) {
      if (!r.ok || r.json != "null") fail("delete_snippet of a snippet that is not there answered " + r.json.str().substr(0, 300));
      return;
    }
    const auto t = tree(r, "delete_snippet");
    if (t.is_null() || !(snippet_of(t, "delete_snippet") == model_.snippets[*at]))
      fail("delete_snippet answered " + r.json.str().substr(0, 300) + "\n  the model: " + json_of(model_.snippets[*at]));
    model_.deleted.push_back(id);
    model_.snippets.erase(model_.snippets.begin() + static_cast<std::ptrdiff_t>(*at));
    wrote_ = true;
  }

  void create_tag() {
    const std::string name = in_.text();
    const auto r = call("create_tag", "{\"tag\":" + json_string(name) + "}");
    if (has_nul(name)) return refused(r, "create_tag", "with a NUL in the name");
    if (!r.ok || r.json != "null") fail("create_tag answered " + r.json.str().substr(0, 300));
    ++model_.tags[name];
    wrote_ = true;
  }

  void create_project() {
    app::Project p;
    p.title = in_.text();
    p.content = in_.text();
    for (std::size_t n = in_.next() % 3; n > 0 && !model_.snippets.empty(); --n)
      p.snippets.push_back(model_.snippets[in_.next() % model_.snippets.size()]);
    if (in_.next() % 2) {
      p.tags.emplace();
      for (std::size_t n = in_.next() % 3; n > 0; --n) p.tags->push_back(in_.text());
    }
    p.created_at = in_.text();
    const auto r = call("create_project", "{\"project\":" + json_of(p) + "}");
    auto got = app::read_project_json(tree(r, "create_project"));
    if (!got || !(*got == p)) fail("create_project answered " + r.json.str().substr(0, 300) + "\n  the model: " + json_of(p));
    model_.projects.push_back(std::move(p));
    wrote_ = true;
  }

  std::vector<app::FolderItem> folders(std::size_t depth, bool& nul) {
    std::vector<app::FolderItem> out;
    for (std::size_t n = in_.next() % (depth ? 3 : 4); n > 0; --n) {
      app::FolderItem f;
      f.id = in_.text();
      f.title = in_.text();
      const std::uint8_t b = in_.next();
      if (b % 3) f.expanded = b % 3 == 1;
      if (depth < 2 && b & 0x10) f.children = folders(depth + 1, nul);
      if (b & 0x20) f.parent_id = in_.text();
      nul = nul || has_nul(f.id) || has_nul(f.title) || (f.parent_id && has_nul(*f.parent_id));
      out.push_back(std::move(f));
    }
    return out;
  }

  void update_settings() {
    app::Settings s;
    s.theme = static_cast<app::Theme>(in_.next() % 3);
    bool nul = false;
    s.folders = folders(0, nul);
    const auto r = call("update_settings", "{\"settings\":" + json_of(s) + "}");
    if (nul) return refused(r, "update_settings", "with a NUL in a text");
    auto got = sdk::json::read<app::Settings>(tree(r, "update_settings"));
    if (!got || !(*got == s)) fail("update_settings answered " + r.json.str().substr(0, 300) + "\n  the model: " + json_of(s));
    model_.settings = std::move(s);
    wrote_ = true;
  }

  // The store through the reading commands, against the model: every
  // snippet, every tag, every project, the settings.
  void read_back() {
    const auto all = tree(call("get_all_snippets", "{}"), "get_all_snippets");
    if (!all.is_array() || all.as_array().size() != model_.snippets.size())
      fail("get_all_snippets answered " + sdk::json::to_text(all).substr(0, 300) + "\n  the model has " +
           std::to_string(model_.snippets.size()) + " snippets");
    for (const auto& row : all.as_array()) {
      const Snippet got = snippet_of(row, "get_all_snippets");
      const auto it = std::ranges::find_if(model_.snippets, [&](const Snippet& s) { return s.id == got.id; });
      if (it == model_.snippets.end() || !(*it == got))
        fail("get_all_snippets lists " + sdk::json::to_text(row).substr(0, 300) + "\n  the model: " +
             (it == model_.snippets.end() ? std::string("no such snippet") : json_of(*it)));
    }

    const auto tags = tree(call("get_all_tags", "{}"), "get_all_tags");
    std::map<std::string, std::size_t> names;
    if (tags.is_array())
      for (const auto& t : tags.as_array())
        if (const auto* n = t.is_object() ? t.as_object().find("name") : nullptr; n && n->is_string())
          ++names[n->as_string()];
    if (names != model_.tags) fail("get_all_tags answered " + sdk::json::to_text(tags).substr(0, 300));

    const auto projects = tree(call("get_all_projects", "{}"), "get_all_projects");
    std::vector<std::string> got, want;
    if (projects.is_array())
      for (const auto& p : projects.as_array())
        if (auto read = app::read_project_json(p)) got.push_back(json_of(*read));
    for (const app::Project& p : model_.projects) want.push_back(json_of(p));
    std::ranges::sort(got);
    std::ranges::sort(want);
    if (got != want) fail("get_all_projects answered " + sdk::json::to_text(projects).substr(0, 300));

    const auto settings = call("get_settings", "{}");
    if (!model_.settings) {
      if (settings.ok || settings.json.str().find("Failed to get settings") == std::string::npos)
        fail("get_settings before any update answered " + settings.json.str().substr(0, 300));
    } else {
      auto read = sdk::json::read<app::Settings>(tree(settings, "get_settings"));
      if (!read || !(*read == *model_.settings))
        fail("get_settings answered " + settings.json.str().substr(0, 300) + "\n  the model: " + json_of(*model_.settings));
    }
  }

 public:
  // Each snippet by its id, deleted ones too: once an input, as the
  // command reads them one by one.
  void read_by_id() {
    std::vector<engine::sql::Thing> ids;
    for (const Snippet& s : model_.snippets) ids.push_back(*s.id);
    ids.insert(ids.end(), model_.deleted.begin(), model_.deleted.end());
    const auto some = tree(call("get_multiple_snippets", "{\"ids\":" + json_of(ids) + "}"), "get_multiple_snippets");
    if (!some.is_array() || some.as_array().size() != ids.size())
      fail("get_multiple_snippets answered " + sdk::json::to_text(some).substr(0, 300));
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const auto& e = some.as_array()[i];
      const bool here = i < model_.snippets.size();
      if (here ? e.is_null() || !(snippet_of(e, "get_multiple_snippets") == model_.snippets[i]) : !e.is_null())
        fail("get_multiple_snippets answers " + sdk::json::to_text(e).substr(0, 300) + " for " + ids[i].to_string());
    }
  }

 private:
  page_store::Page& page_;
  const std::vector<app::Language>& languages_;
  Bytes& in_;
  Model model_;
  std::vector<std::string> log_;
  bool wrote_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  page_store::Page& page = *page_store::Page::get();
  static const std::vector<app::Language> languages = [&] {
    auto r = page.call("get_all_languages", "{}");
    std::vector<app::Language> out;
    if (!r || !r->ok) page_store::stop("page_writes: get_all_languages failed");
    auto t = sdk::json::parse(r->json.str());
    if (t && t->is_array())
      for (const auto& l : t->as_array())
        if (auto read = app::read_language_json(l)) out.push_back(std::move(*read));
    if (out.empty()) page_store::stop("page_writes: the store has no languages");
    return out;
  }();
  Bytes in(data, size);
  Run run(page, languages, in);
  for (std::size_t n = 0; n < kMostCommands && !in.done(); ++n) run.step();
  run.read_by_id();
  if (run.wrote()) page.refill();
  return 0;
}
