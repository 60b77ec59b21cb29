#pragma once
// The three forms of the application records: JSON text for replies, read
// from a JSON argument, read from an engine result.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/records.h"
#include "app/reply_text.h"
#include "sdk/error.h"
#include "sdk/json/read.h"

namespace engine::sql {
class Value;
}

namespace app {

// Appends the record's JSON text; fails only with the writer's depth error.
sdk::Result<void> json_write(std::string& out, const Snippet& s);
sdk::Result<void> json_write(std::string& out, const Project& p);
sdk::Result<void> json_write(std::string& out, const Tag& t);
sdk::Result<void> json_write(std::string& out, const Language& l);
// "[", the snippets through json_write separated by ",", "]", in a buffer
// of 128 bytes to start with.
sdk::Result<std::string> json_write_list(const std::vector<Snippet>& list);

// The JSON text json_write_list gives of a list of snippets, written one
// snippet at a time as each comes, so that none need be held once it is
// written. A row of the snippet queries is written from the row itself
// where it holds the plain shapes those queries give (texts, a language
// object, tag names, a record id of a text or integer key, times); any
// other row the long way, through the record, so that the text or the
// error is the record's.
class SnippetListWriter {
 public:
  SnippetListWriter();
  // Appends the snippet the row reads as. Fails where it does not read as
  // one, and, past the calling thread's query ceiling, with the ceiling's
  // error, before the text takes a block more.
  sdk::Result<void> row(engine::sql::Value row);
  // The two halves of row: the item's text as the list holds it, the
  // comma after it included, made on any thread; and its place in the
  // list, where a short one is kept as it was made, not copied.
  static sdk::Result<std::string> item(engine::sql::Value row);
  sdk::Result<void> item_text(std::string text);
  // Appends a snippet, or null.
  sdk::Result<void> snippet(const std::optional<Snippet>& s);
  // The list's text, closed.
  ReplyText finish() &&;

 private:
  static sdk::Result<void> write_item(std::string& out, engine::sql::Value row);
  sdk::Result<void> append_item(std::string_view item);
  ReplyText out_;
  // The item being written, before it goes into the text.
  std::string item_;
  bool first_ = true;
};

// From a command argument. A snippet's id must name one record of
// "snippets".
sdk::json::Read<Snippet> read_snippet_json(const sdk::json::Json& j);
sdk::json::Read<Project> read_project_json(const sdk::json::Json& j);
sdk::json::Read<Language> read_language_json(const sdk::json::Json& j);

// From an engine result; failures are "Serialization error: " and the
// reader's text.
sdk::Result<Snippet> read_snippet(engine::sql::Value v);
sdk::Result<std::vector<Snippet>> read_snippet_list(engine::sql::Value v);
sdk::Result<Project> read_project(engine::sql::Value v);
sdk::Result<std::vector<Project>> read_project_list(engine::sql::Value v);
sdk::Result<Language> read_language(engine::sql::Value v);
sdk::Result<std::vector<Language>> read_language_list(engine::sql::Value v);
sdk::Result<std::vector<Tag>> read_tag_list(engine::sql::Value v);

}  // namespace app
