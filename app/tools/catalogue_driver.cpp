// Prints the command catalogue as JSON, for the page's check of its own
// command table: `[{"name": ..., "args": [[key, kind], ...]}, ...]`, in
// catalogue order, each command's arguments in the order they are read.
#include <iostream>
#include <string>
#include <string_view>

#include "app/commands.h"

namespace {

// No default: a new kind without its name here is a compiler warning.
std::string_view kind_name(app::ArgKind kind) {
  switch (kind) {
    case app::ArgKind::None: return "None";
    case app::ArgKind::Text: return "Text";
    case app::ArgKind::RecordId: return "RecordId";
    case app::ArgKind::RecordIds: return "RecordIds";
    case app::ArgKind::Snippet: return "Snippet";
    case app::ArgKind::Project: return "Project";
    case app::ArgKind::Settings: return "Settings";
  }
  return "?";
}

}  // namespace

int main() {
  std::string out = "[";
  for (const app::CommandDesc& c : app::kCatalogue) {
    if (out.size() > 1) out += ",";
    out.append("\n{\"name\":").append(app::string_json(c.name)).append(",\"args\":[");
    bool first = true;
    for (const app::ArgDesc& a : c.args) {
      if (a.kind == app::ArgKind::None) break;
      if (!first) out += ",";
      first = false;
      out.append("[").append(app::string_json(a.key)).append(",");
      out.append(app::string_json(kind_name(a.kind))).append("]");
    }
    out += "]}";
  }
  out += "\n]\n";
  std::cout << out;
  return std::cout ? 0 : 1;
}
