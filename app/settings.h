#pragma once
// The page's settings: its colour theme and its tree of collections, kept in
// the one record settings:global and read and written as the other records
// are, by their descriptions.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/body.h"
#include "base/describe.h"
#include "sdk/json/read.h"

namespace app {

enum class Theme : std::uint8_t { Light, Dark, System };
DESCRIBE_ENUM(Theme, ENUMERATOR_AS("light", Light, 0), ENUMERATOR_AS("dark", Dark, 1),
              ENUMERATOR_AS("system", System, 2))

// One node of the tree; the back end keeps whatever nodes the page sends.
struct FolderItem {
  std::string id;
  std::string title;
  std::optional<bool> expanded;
  std::optional<std::vector<FolderItem>> children;
  std::optional<std::string> parent_id;
  friend bool operator==(const FolderItem&, const FolderItem&) = default;
  DESCRIBE(FolderItem, FIELD(id), FIELD(title), FIELD(expanded), FIELD(children), FIELD(parent_id))
};

struct Settings {
  Theme theme = Theme::Light;
  std::vector<FolderItem> folders;
  friend bool operator==(const Settings&, const Settings&) = default;
  DESCRIBE(Settings, FIELD(theme), FIELD(folders))
};

// The `update_settings` argument, read before any body runs.
sdk::json::Read<Settings> read_settings_json(const sdk::json::Json& j);

namespace bodies {
BodyReply get_settings(SharedClient& shared, Args& args);
BodyReply update_settings(SharedClient& shared, Args& args);
}  // namespace bodies

}  // namespace app
