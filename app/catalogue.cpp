#include "app/catalogue.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "app/bodies.h"
#include "app/projects.h"
#include "app/queries.h"
#include "app/settings.h"

namespace app {

namespace {

constexpr ArgDesc kState{};
constexpr ArgDesc arg(std::string_view key, ArgKind kind) { return {key, kind}; }

// The body is the line's fifth place and has no default: a line without
// it puts an argument there, or leaves the place empty, and neither builds.
constexpr std::array<CommandDesc, kCommandCount> kCommands{{
#define PINEBOX_COMMAND_ENTRY(name, effect, deadline, body, ...) {#name, effect, deadline, CommandBody(body), {__VA_ARGS__}},
    PINEBOX_COMMANDS(PINEBOX_COMMAND_ENTRY)
#undef PINEBOX_COMMAND_ENTRY
}};

// The shortest and longest names: a name outside them is no command, found
// without a comparison.
constexpr auto kNameLengths = [] {
  std::pair<std::size_t, std::size_t> r{SIZE_MAX, 0};
  for (const CommandDesc& c : kCommands) r = {std::min(r.first, c.name.size()), std::max(r.second, c.name.size())};
  return r;
}();

}  // namespace

const std::array<CommandDesc, kCommandCount> kCatalogue = kCommands;

std::chrono::milliseconds duration_of(Deadline d) {
  switch (d) {
    case Deadline::Few: return std::chrono::seconds(10);
    case Deadline::Growing: return std::chrono::seconds(60);
    case Deadline::Long: return std::chrono::minutes(10);
  }
  return std::chrono::minutes(10);
}

std::optional<Command> find_command(std::string_view name) {
  if (name.size() < kNameLengths.first || name.size() > kNameLengths.second) return std::nullopt;
  for (std::size_t i = 0; i < kCatalogue.size(); ++i)
    if (kCatalogue[i].name == name) return static_cast<Command>(i);
  return std::nullopt;
}

}  // namespace app
