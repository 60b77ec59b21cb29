#pragma once
// The records the commands exchange with the page and the engine. Each is
// described once; its JSON text, its reading from JSON and from engine
// results all follow the description's field order.
#include <optional>
#include <string>
#include <vector>

#include "base/describe.h"
#include "engine/sql/ids.h"

namespace app {

struct Language {
  std::string name;     // display name, "JavaScript"
  std::string lang_id;  // editor key, "javascript"
  friend bool operator==(const Language&, const Language&) = default;
  DESCRIBE(Language, FIELD(name), FIELD(lang_id))
};

struct Snippet {
  // Absent until the snippet is stored; always of table "snippets".
  std::optional<engine::sql::Thing> id;
  std::string title;
  std::string content;
  Language language;
  std::vector<std::string> tags;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
  friend bool operator==(const Snippet&, const Snippet&) = default;
  DESCRIBE(Snippet, FIELD(id), FIELD(title), FIELD(content), FIELD(language), FIELD(tags), FIELD(created_at),
           FIELD(updated_at))
};

struct Tag {
  std::string name;
  friend bool operator==(const Tag&, const Tag&) = default;
  DESCRIBE(Tag, FIELD(name))
};

// The engine's own id of a stored project is not a field: reading skips it.
struct Project {
  std::string title;
  std::string content;
  std::vector<Snippet> snippets;
  std::optional<std::vector<std::string>> tags;
  std::string created_at;
  friend bool operator==(const Project&, const Project&) = default;
  DESCRIBE(Project, FIELD(title), FIELD(content), FIELD(snippets), FIELD(tags), FIELD(created_at))
};

// The record a snippet's INSERT answers with, as stored: only its id is
// used.
struct SnippetInertResponse {
  std::optional<engine::sql::Thing> id;
  std::string title;
  std::string content;
  engine::sql::Thing language;
  std::vector<engine::sql::Thing> tags;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
  DESCRIBE(SnippetInertResponse, FIELD(id), FIELD(title), FIELD(content), FIELD(language), FIELD(tags),
           FIELD(created_at), FIELD(updated_at))
};

}  // namespace app
