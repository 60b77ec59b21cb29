#pragma once
// The three forms of the application records: JSON text for replies, read
// from a JSON argument, read from an engine result.
#include <string>
#include <vector>

#include "app/records.h"
#include "sdk/error.h"
#include "sdk/json/read.h"

namespace engine::sql {
class Value;
}

namespace app {

class ReplyPool;

// Appends the record's JSON text; fails only with the writer's depth error.
sdk::Result<void> json_write(std::string& out, const Snippet& s);
sdk::Result<void> json_write(std::string& out, const Project& p);
sdk::Result<void> json_write(std::string& out, const Tag& t);
sdk::Result<void> json_write(std::string& out, const Language& l);
// "[", the snippets through json_write separated by ",", "]", in a buffer
// of 128 bytes to start with.
sdk::Result<std::string> json_write_list(const std::vector<Snippet>& list);

// The JSON text json_write_list gives of the rows read_snippet_list reads,
// written from the rows themselves where they hold the plain shapes the
// snippet queries give (texts, a language object, tag names, a record id
// of a text or integer key, times); any other row sends the whole list the
// long way, through the records, so that the text or the error is theirs.
// With `pool`, a long list is written in parts on its threads.
sdk::Result<std::string> snippet_rows_json(const engine::sql::Value& rows, ReplyPool* pool = nullptr);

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
