#pragma once
// What a command's body gets and gives: the arguments read from the page's
// payload, and the reply's JSON text or the client's error.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/client.h"
#include "app/records.h"
#include "app/reply_text.h"
#include "sdk/error.h"
#include "sdk/json/json.h"

namespace app {

// The arguments a command's body gets, read from the payload.
struct Args {
  std::string text;                      // "query", "tag", or the string "id"
  std::optional<engine::sql::Thing> id;  // a record-id "id"
  std::vector<engine::sql::Thing> ids;
  std::optional<Snippet> snippet;
  std::optional<Project> project;
  sdk::json::Json settings;  // read into the settings record by its body
};

// A body returns its result's JSON text or the client's error.
using BodyReply = std::expected<ReplyText, sdk::Error>;

// A JSON string value.
std::string string_json(std::string_view s);

}  // namespace app
