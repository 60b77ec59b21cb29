#include "app/records_io.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "base/memory_account.h"
#include "engine/sql/memory.h"
#include "engine/sql/value.h"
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

namespace {

using engine::sql::Value;
using namespace std::string_view_literals;

// The room an item's text keeps for the next one: a long snippet's is
// given back.
constexpr std::size_t kKeptItem = std::size_t(1) << 20;

// The longest item text a list keeps as it was made. A longer one is
// copied into the reply's blocks, each judged against the ceiling before
// it is made: its copy costs little beside its making, and a reply of
// long snippets stays in a few full blocks.
constexpr std::size_t kKeptAsMade = ReplyText::kFirstBlock;

// A text field: only a string is written here; what else reads as text
// takes the long way.
const std::string* plain_text(const Value* v) { return v != nullptr && v->is_strand() ? &v->as_strand() : nullptr; }

// An optional time: absent, NONE or NULL is null, a string or a datetime
// its text. False for anything else.
bool write_time(std::string& out, const Value* v) {
  if (v == nullptr || v->is_nullish()) {
    out += "null"sv;
    return true;
  }
  if (v->is_strand()) {
    sdk::json::append_string(out, v->as_strand());
    return true;
  }
  if (v->kind() == engine::sql::ValueKind::Datetime) {
    // The text holds digits and punctuation only: nothing to escape.
    out.push_back('"');
    v->as_datetime().append_rfc3339(out);
    out.push_back('"');
    return true;
  }
  return false;
}

bool write_id(std::string& out, const Value* v) {
  if (v == nullptr || v->is_nullish()) {
    out += "null"sv;
    return true;
  }
  if (!v->is_thing()) return false;
  const engine::sql::Thing& t = v->get<engine::sql::Thing>();
  // The writer's form of a record id, without its walk over the id's kinds.
  if (const auto* key = std::get_if<std::string>(&t.id.v)) {
    out += "{\"tb\":"sv;
    sdk::json::append_string(out, t.tb);
    out += ",\"id\":{\"String\":"sv;
    sdk::json::append_string(out, *key);
  } else if (const auto* n = std::get_if<std::int64_t>(&t.id.v)) {
    out += "{\"tb\":"sv;
    sdk::json::append_string(out, t.tb);
    out += ",\"id\":{\"Number\":"sv;
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, *n).ptr);
  } else {
    return false;
  }
  out += "}}"sv;
  return true;
}

// One row as json_write writes the snippet read from it; false, with `out`
// to be dropped, where the row is not of the plain shape.
bool write_row(std::string& out, const Value& row) {
  if (!row.is_object()) return false;
  const Value *id = nullptr, *title = nullptr, *content = nullptr, *language = nullptr, *tags = nullptr,
              *created = nullptr, *updated = nullptr;
  // By length first: a search row holds as many other fields.
  for (const auto& [k, v] : row.as_object()) {
    const std::string_view key(k);
    switch (key.size()) {
      case 2: if (key == "id"sv) id = &v; break;
      case 4: if (key == "tags"sv) tags = &v; break;
      case 5: if (key == "title"sv) title = &v; break;
      case 7: if (key == "content"sv) content = &v; break;
      case 8: if (key == "language"sv) language = &v; break;
      case 10:
        if (key == "created_at"sv) created = &v;
        else if (key == "updated_at"sv) updated = &v;
        break;
      default: break;
    }
  }
  const std::string* t = plain_text(title);
  const std::string* c = plain_text(content);
  if (t == nullptr || c == nullptr || language == nullptr || !language->is_object() || tags == nullptr ||
      !tags->is_array())
    return false;
  const auto& lang = language->as_object();
  auto name_at = lang.find("name");
  auto key_at = lang.find("lang_id");
  const std::string* name = name_at == lang.end() ? nullptr : plain_text(&name_at->second);
  const std::string* key = key_at == lang.end() ? nullptr : plain_text(&key_at->second);
  if (name == nullptr || key == nullptr) return false;
  // A short text is made in one block near its length (the fields' names,
  // an id of a generated key and two times take about 240 bytes; escapes
  // are few in most snippets): a list keeps it as it is made.
  std::size_t want = t->size() + c->size() + name->size() + key->size() + 288;
  for (const Value& tag : tags->as_array()) {
    if (!tag.is_strand()) return false;
    want += tag.as_strand().size() + 3;
  }
  // A long one, copied into the list, grows as it is written, as the
  // reply's blocks do.
  if (want < kKeptAsMade) out.reserve(out.size() + want + want / 16);
  out += "{\"id\":"sv;
  if (!write_id(out, id)) return false;
  out += ",\"title\":"sv;
  sdk::json::append_string(out, *t);
  out += ",\"content\":"sv;
  sdk::json::append_string(out, *c);
  out += ",\"language\":{\"name\":"sv;
  sdk::json::append_string(out, *name);
  out += ",\"lang_id\":"sv;
  sdk::json::append_string(out, *key);
  out += "},\"tags\":["sv;
  bool first = true;
  for (const Value& tag : tags->as_array()) {
    if (!first) out.push_back(',');
    first = false;
    sdk::json::append_string(out, tag.as_strand());
  }
  out += "],\"created_at\":"sv;
  if (!write_time(out, created)) return false;
  out += ",\"updated_at\":"sv;
  if (!write_time(out, updated)) return false;
  out.push_back('}');
  return true;
}

}  // namespace

SnippetListWriter::SnippetListWriter() { out_.push_back('['); }

sdk::Result<void> SnippetListWriter::row(engine::sql::Value row) {
  item_.clear();
  if (auto w = write_item(item_, std::move(row)); !w) return w;
  return append_item(item_);
}

sdk::Result<std::string> SnippetListWriter::item(engine::sql::Value row) {
  std::string out;
  if (auto w = write_item(out, std::move(row)); !w) return std::unexpected(std::move(w.error()));
  out.push_back(',');
  // A list keeps a short text as it is: room it will not use goes now, on
  // the thread that made it.
  if (out.size() < kKeptAsMade && out.capacity() - out.size() > out.size() / 8 + 64) out.shrink_to_fit();
  return out;
}

sdk::Result<void> SnippetListWriter::item_text(std::string text) {
  // Copied without the comma it ends with, which the copy adds.
  if (text.size() >= kKeptAsMade) return append_item(std::string_view(text).substr(0, text.size() - 1));
  // The text is held already; past the ceiling the list stops here, as
  // it would before a block of its own.
  if (const auto o = base::memory::would_pass_here(0); o != base::memory::Over::None)
    return std::unexpected(sdk::Error(engine::sql::memory::refused(o, out_.size() + text.size(), "a reply")));
  first_ = false;
  out_.adopt(std::move(text));
  return {};
}

sdk::Result<void> SnippetListWriter::write_item(std::string& out, engine::sql::Value row) {
  if (write_row(out, row)) return {};
  out.clear();
  auto s = read_snippet(std::move(row));
  if (!s) return std::unexpected(std::move(s.error()));
  return json_write(out, *s);
}

sdk::Result<void> SnippetListWriter::snippet(const std::optional<Snippet>& s) {
  item_.clear();
  if (!s) item_ = "null";
  else if (auto w = json_write(item_, *s); !w) return w;
  return append_item(item_);
}

sdk::Result<void> SnippetListWriter::append_item(std::string_view item) {
  const std::size_t more = item.size() + 1;
  // The blocks the item takes, counted before they are made.
  if (std::size_t room = out_.blocks().back().capacity() - out_.blocks().back().size(); more > room) {
    std::size_t blocks = 0;
    for (std::size_t next = out_.next_block(); more > room; next = std::min(next * 2, ReplyText::kLastBlock)) {
      room += next;
      blocks += next;
    }
    if (const auto o = base::memory::would_pass_here(blocks); o != base::memory::Over::None)
      return std::unexpected(sdk::Error(engine::sql::memory::refused(o, out_.size() + more, "a reply")));
  }
  first_ = false;
  out_.append(item);
  out_.push_back(',');
  // What a long item took goes with it, rather than stay for the short
  // ones after it.
  if (item_.capacity() > kKeptItem) std::string().swap(item_);
  return {};
}

ReplyText SnippetListWriter::finish() && {
  // Each item ends with its comma; the last one's closes the list.
  if (!first_) out_.pop_back();
  out_.push_back(']');
  return std::move(out_);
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
