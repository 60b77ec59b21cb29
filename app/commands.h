#pragma once
// The command catalogue and its dispatcher. `get_os` is answered at once;
// every other command waits its turn in a lane: its arguments are read in
// catalogue order, then its body runs and its reply goes back once. The
// commands on the shared client run one at a time in the order they came;
// `run_query` runs a page's text, which may take any time, in a lane of
// its own beside them. A command that waits too long is answered with an
// error instead of running.
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/client.h"
#include "app/invocation.h"
#include "app/lane.h"
#include "app/records.h"

namespace app {

enum class ArgKind : std::uint8_t { None, Text, RecordId, RecordIds, Snippet, Project, Settings };

struct ArgDesc {
  std::string_view key;
  ArgKind kind = ArgKind::None;
};

// Whether a command may change the store. One that writes does it in one
// request (through a Transaction where it has more than one statement to
// write); the refusal driver holds every command of the catalogue to it.
enum class Effect : std::uint8_t { Reads, Writes };

struct CommandDesc {
  std::string_view name;
  bool state;  // takes the shared client
  Effect effect;
  std::array<ArgDesc, 2> args;
};

// Every command once, in catalogue order: its name, whether it takes the
// shared client, whether it writes, and its arguments in the order they are
// read (`kState` fills a place no argument takes). The enumeration and the
// catalogue are both made from it.
#define PINEBOX_COMMANDS(X)                                                                               \
  X(init_db, true, Effect::Writes)                                                                        \
  X(run_query, true, Effect::Writes, arg("query", ArgKind::Text), kState)                                 \
  X(search, true, Effect::Reads, arg("query", ArgKind::Text), kState)                                     \
  X(get_os, false, Effect::Reads)                                                                         \
  X(get_settings, true, Effect::Reads)                                                                    \
  X(update_settings, true, Effect::Writes, arg("settings", ArgKind::Settings), kState)                    \
  X(create_snippet, true, Effect::Writes, arg("snippet", ArgKind::Snippet), kState)                       \
  X(get_snippet, true, Effect::Reads, arg("id", ArgKind::RecordId), kState)                               \
  X(update_snippet, true, Effect::Writes, arg("id", ArgKind::RecordId), arg("snippet", ArgKind::Snippet)) \
  X(delete_snippet, true, Effect::Writes, arg("id", ArgKind::Text), kState)                               \
  X(get_all_snippets, true, Effect::Reads)                                                                \
  X(get_multiple_snippets, true, Effect::Reads, arg("ids", ArgKind::RecordIds), kState)                   \
  X(create_project, true, Effect::Writes, arg("project", ArgKind::Project), kState)                       \
  X(get_project, true, Effect::Reads, arg("id", ArgKind::Text), kState)                                   \
  X(get_all_projects, true, Effect::Reads)                                                                \
  X(create_tag, true, Effect::Writes, arg("tag", ArgKind::Text), kState)                                  \
  X(get_all_tags, true, Effect::Reads)                                                                    \
  X(initialize_languages, true, Effect::Writes)                                                           \
  X(get_all_languages, true, Effect::Reads)                                                               \
  X(delete_all_languages, true, Effect::Writes)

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

// The arguments a command's body gets, read from the payload.
struct Args {
  std::string text;                      // "query", "tag", or the string "id"
  std::optional<engine::sql::Thing> id;  // a record-id "id"
  std::vector<engine::sql::Thing> ids;
  std::optional<Snippet> snippet;
  std::optional<Project> project;
  sdk::json::Json settings;  // read into the settings record by its body
};

// The arguments of `c` read from the page's payload by their keys, in
// catalogue order, as its body gets them; needs no store. Fails with the
// text the page is answered: "invalid args `<key>` for command `<name>`: "
// and the reason.
std::expected<Args, std::string> read_args(Command c, const Payload& payload);

// A body returns its result's JSON text or the client's error.
using Body = std::function<std::expected<std::string, sdk::Error>(SharedClient&, Args&)>;

struct DispatcherLimits {
  // The longest a command waits for its turn.
  std::chrono::milliseconds wait = std::chrono::seconds(20);
  // `run_query` commands running at once.
  std::size_t queries = 4;
  // Commands waiting in each lane.
  std::size_t queue = 256;
};

class Dispatcher {
 public:
  // `client` is null after a failed namespace and database selection.
  explicit Dispatcher(std::shared_ptr<SharedClient> client, DispatcherLimits limits = {});
  ~Dispatcher();

  // Whether every worker started.
  bool ready() const { return ordered_->ready() && queries_->ready(); }

  void set_body(Command c, Body body) { bodies_[static_cast<std::size_t>(c)] = std::move(body); }

  // True when the name is a command: its reply then goes (or went) through
  // the invocation's responder. False leaves the invocation untouched.
  bool invoke_handler(Invocation& inv);
  // As the fronts call it: a declined name is rejected with
  // "Command <name> not found".
  void dispatch(Invocation inv);

 private:
  void run(Command c, Invocation& inv);
  std::shared_ptr<SharedClient> client_;
  std::array<Body, kCommandCount> bodies_;
  DispatcherLimits limits_;
  // Last: they go first, so queued commands finish while the bodies live.
  std::unique_ptr<CommandLane> ordered_;
  std::unique_ptr<CommandLane> queries_;
};

// The rejection value of a failed body: {"Db": text} or {"Api": text}.
std::string rejection_json(const sdk::Error& e);
// A JSON string value.
std::string string_json(std::string_view s);

}  // namespace app
