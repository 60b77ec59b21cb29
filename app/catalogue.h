#pragma once
// The command catalogue: every command's name, effect, body and arguments,
// one line each. A line names its body, so a command without one does not
// compile.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/body.h"

namespace app {

enum class ArgKind : std::uint8_t { None, Text, RecordId, RecordIds, Snippet, Project, Settings };

struct ArgDesc {
  std::string_view key;
  ArgKind kind = ArgKind::None;
};

// What a command may do to the store, and so which handle of the shared
// client its body gets (SharedClient::reading, writing): one that reads
// sends no request that may write; one that writes makes at most one
// commit (more than one statement to write go through a Transaction); one
// that runs the page's text writes as that text says. The refusal driver
// holds every command of the catalogue to it.
enum class Effect : std::uint8_t { Reads, Writes, RunsPageText };

// A body on the shared client, or one that needs none and is answered at
// once.
struct CommandBody {
  using OnClient = BodyReply (*)(SharedClient&, Args&);
  using Alone = BodyReply (*)();
  constexpr CommandBody(OnClient f) : on_client(f) {}
  constexpr CommandBody(Alone f) : alone(f) {}
  OnClient on_client = nullptr;
  Alone alone = nullptr;
};

// How long a command's body may run: past its deadline its requests end
// with the timeout's error, having written nothing, and the page shows
// the error (the README names the three).
enum class Deadline : std::uint8_t {
  // A few records: a snippet read, a tag, the settings, the languages, a
  // project.
  Few,
  // Work that grows with the store or with what the page sends: the
  // listing, the search, a collection's snippets, the projects, a
  // snippet's save or delete, whose content each search index reads.
  Growing,
  // The schema's start, which builds its indexes over the stored
  // snippets, and a text the page runs.
  Long,
};
std::chrono::milliseconds duration_of(Deadline d);

struct CommandDesc {
  std::string_view name;
  Effect effect;
  Deadline deadline;
  CommandBody body;
  std::array<ArgDesc, 2> args;
  // Takes the shared client.
  constexpr bool state() const { return body.on_client != nullptr; }
};

// Every command once, in catalogue order: its name, its effect, its
// deadline, its body (app/bodies.h, projects.h, queries.h, settings.h) and
// its arguments in the order they are read (`kState` fills a place no
// argument takes). The enumeration and the catalogue are both made from
// it.
#define PINEBOX_COMMANDS(X)                                                                                            \
  X(init_db, Effect::Writes, Deadline::Long, bodies::init_db)                                                          \
  X(run_query, Effect::RunsPageText, Deadline::Long, bodies::run_query, arg("query", ArgKind::Text), kState)           \
  X(search, Effect::Reads, Deadline::Growing, bodies::search, arg("query", ArgKind::Text), kState)                     \
  X(get_os, Effect::Reads, Deadline::Few, bodies::get_os)                                                              \
  X(get_settings, Effect::Reads, Deadline::Few, bodies::get_settings)                                                  \
  X(update_settings, Effect::Writes, Deadline::Few, bodies::update_settings, arg("settings", ArgKind::Settings),       \
    kState)                                                                                                            \
  X(create_snippet, Effect::Writes, Deadline::Growing, bodies::create_snippet, arg("snippet", ArgKind::Snippet),       \
    kState)                                                                                                            \
  X(get_snippet, Effect::Reads, Deadline::Few, bodies::get_snippet, arg("id", ArgKind::RecordId), kState)              \
  X(update_snippet, Effect::Writes, Deadline::Growing, bodies::update_snippet, arg("id", ArgKind::RecordId),           \
    arg("snippet", ArgKind::Snippet))                                                                                  \
  X(delete_snippet, Effect::Writes, Deadline::Growing, bodies::delete_snippet, arg("id", ArgKind::Text), kState)       \
  X(get_all_snippets, Effect::Reads, Deadline::Growing, bodies::get_all_snippets)                                      \
  X(get_multiple_snippets, Effect::Reads, Deadline::Growing, bodies::get_multiple_snippets,                            \
    arg("ids", ArgKind::RecordIds), kState)                                                                            \
  X(create_project, Effect::Writes, Deadline::Few, bodies::create_project, arg("project", ArgKind::Project), kState)   \
  X(get_project, Effect::Reads, Deadline::Few, bodies::get_project, arg("id", ArgKind::Text), kState)                  \
  X(get_all_projects, Effect::Reads, Deadline::Growing, bodies::get_all_projects)                                      \
  X(create_tag, Effect::Writes, Deadline::Few, bodies::create_tag, arg("tag", ArgKind::Text), kState)                  \
  X(get_all_tags, Effect::Reads, Deadline::Few, bodies::get_all_tags)                                                  \
  X(initialize_languages, Effect::Writes, Deadline::Few, bodies::initialize_languages)                                 \
  X(get_all_languages, Effect::Reads, Deadline::Few, bodies::get_all_languages)                                        \
  X(delete_all_languages, Effect::Writes, Deadline::Few, bodies::delete_all_languages)

enum class Command : std::uint8_t {
#define PINEBOX_COMMAND_NAME(name, ...) name,
  PINEBOX_COMMANDS(PINEBOX_COMMAND_NAME)
#undef PINEBOX_COMMAND_NAME
};
inline constexpr std::size_t kCommandCount = [] {
  std::size_t n = 0;
#define PINEBOX_COMMAND_COUNT(name, ...) ++n;
  PINEBOX_COMMANDS(PINEBOX_COMMAND_COUNT)
#undef PINEBOX_COMMAND_COUNT
  return n;
}();

extern const std::array<CommandDesc, kCommandCount> kCatalogue;

// The catalogue entry of exactly that name.
std::optional<Command> find_command(std::string_view name);

}  // namespace app
