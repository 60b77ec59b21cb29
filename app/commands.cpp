/*
 * Takes a command from its name to its one reply. dispatch looks the name up through
 * invoke_handler, which answers a body without a client on the spot and queues the others in a
 * lane. A lane's worker then calls run, which reads the arguments, picks the client handle by the
 * command's effect and runs the body under a memory account and a deadline. Argument errors go
 * back as JSON strings, a body's errors as the object rejection_json makes.
 */
#include "app/commands.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "app/records_io.h"
#include "app/settings.h"
#include "base/memory_account.h"
#include "engine/sql/memory.h"
#include "sdk/json/read.h"

namespace app {

std::string rejection_json(const sdk::Error& e) {
  return sdk::json::to_text(e.to_json());
}

Dispatcher::Dispatcher(std::shared_ptr<SharedClient> client, DispatcherLimits limits)
    : client_(std::move(client)),
      limits_(limits),
      // The workers' stacks hold a query run directly on them.
      ordered_(std::make_unique<CommandLane>(1, limits.queue, limits.wait, base::thread::kQueryCallerStack)),
      queries_(std::make_unique<CommandLane>(std::max<std::size_t>(1, limits.queries), limits.queue, limits.wait,
                                             base::thread::kQueryCallerStack)) {
  // A body that needs no client leaves its place empty; invoke_handler answers such a command
  // before bodies_ is looked at.
  for (std::size_t i = 0; i < kCommandCount; ++i)
    if (kCatalogue[i].body.on_client) bodies_[i] = kCatalogue[i].body.on_client;
}

Dispatcher::~Dispatcher() {
  // Queued tasks call run through `this`, so both lanes end here, while the client, the bodies and
  // the limits still live.
  queries_.reset();
  ordered_.reset();
}

bool Dispatcher::invoke_handler(Invocation& inv) {
  const auto c = find_command(inv.name);
  if (!c) return false;
  const CommandDesc& d = kCatalogue[static_cast<std::size_t>(*c)];
  if (d.body.alone) {
    auto result = d.body.alone();
    inv.responder.send(result ? Reply{true, std::move(*result)} : Reply{false, rejection_json(result.error())});
    return true;
  }
  // Moved only once the name is known, since dispatch still needs a declined invocation for its
  // error. It is shared because the task, its expiry and the refusal below each may have to answer
  // it.
  auto task = std::make_shared<Invocation>(std::move(inv));
  const std::string name(d.name);
  const auto ms = limits_.wait.count();
  // A wait of 20000 ms reads "20 s", one of 1500 ms "1500 ms".
  const std::string waited = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
  CommandLane& lane = d.effect == Effect::RunsPageText ? *queries_ : *ordered_;
  auto expire = [task, name, waited] {
    task->responder.send({false, rejection_json(sdk::api::Query("Command " + name + " was not run: it waited " + waited +
                                                                " behind commands still running; try again"))});
  };
  // A task the lane refuses is answered here, so the page isn't left without a reply.
  if (!lane.submit({[this, c = *c, task] { run(c, *task); }, expire}))
    task->responder.send({false, rejection_json(sdk::api::Query("Command " + name +
                                                                " was not run: the back end is stopping or too many commands wait"))});
  return true;
}

void Dispatcher::dispatch(Invocation inv) {
  if (invoke_handler(inv)) return;
  inv.responder.send({false, string_json("Command " + inv.name + " not found")});
}

namespace {

// For key `id` of get_snippet the text starts "invalid args `id` for command `get_snippet`: ".
std::string arg_error(std::string_view key, std::string_view command, std::string_view inner) {
  std::string s = "invalid args `";
  s.append(key).append("` for command `").append(command).append("`: ").append(inner);
  return s;
}

// Reads one argument into `args`; the error is the inner text.
std::expected<void, std::string> read_arg(const ArgDesc& a, const sdk::json::Json& v, Args& args) {
  using sdk::json::read;
  auto fail = [](const auto& e) { return std::unexpected(e.message); };
  switch (a.kind) {
    case ArgKind::Text: {
      auto r = read<std::string>(v);
      if (!r) return fail(r.error());
      args.text = std::move(*r);
      return {};
    }
    case ArgKind::RecordId: {
      auto r = sdk::json::read_record_id(v, "snippets");
      if (!r) return fail(r.error());
      args.id = std::move(*r);
      return {};
    }
    case ArgKind::RecordIds: {
      if (!v.is_array()) {
        // A value that is no array goes through the general list reader for the text of its error.
        auto r = read<std::vector<engine::sql::Thing>>(v);
        if (!r) return fail(r.error());
      }
      for (const auto& e : v.as_array()) {
        // The first bad id rejects the whole list; good ones keep their order, duplicates
        // included.
        auto r = sdk::json::read_record_id(e, "snippets");
        if (!r) return fail(r.error());
        args.ids.push_back(std::move(*r));
      }
      return {};
    }
    case ArgKind::Snippet: {
      // The commands taking a snippet never use its own id, so it is not
      // held to the snippets table: the developer page's samples name
      // another one there.
      auto r = sdk::json::read<Snippet>(v);
      if (!r) return fail(r.error());
      args.snippet = std::move(*r);
      return {};
    }
    case ArgKind::Project: {
      auto r = read_project_json(v);
      if (!r) return fail(r.error());
      args.project = std::move(*r);
      return {};
    }
    case ArgKind::Settings: {
      // Read here only to check it, so that bad settings are rejected before the body runs; the
      // body gets the JSON itself.
      if (auto r = read_settings_json(v); !r) return fail(r.error());
      args.settings = v;
      return {};
    }
    case ArgKind::None: return {};
  }
  return {};
}

}  // namespace

std::expected<Args, std::string> read_args(Command c, const Payload& payload) {
  const CommandDesc& d = kCatalogue[static_cast<std::size_t>(c)];
  Args args;
  for (const ArgDesc& a : d.args) {
    // The first empty place ends the arguments. A command that takes none therefore never looks at
    // its payload and accepts any, bytes included.
    if (a.kind == ArgKind::None) break;
    const auto* json = std::get_if<sdk::json::Json>(&payload);
    if (!json) {
      std::string inner = "command ";
      inner.append(d.name).append(" expected a value for key ").append(a.key).append(" but the IPC call used a bytes payload");
      return std::unexpected(arg_error(a.key, d.name, inner));
    }
    // A payload that is JSON but no object is answered like one whose key is missing.
    const sdk::json::Json* v = json->is_object() ? json->as_object().find(a.key) : nullptr;
    if (!v) {
      std::string inner = "command ";
      inner.append(d.name).append(" missing required key ").append(a.key);
      return std::unexpected(arg_error(a.key, d.name, inner));
    }
    if (auto r = read_arg(a, *v, args); !r) return std::unexpected(arg_error(a.key, d.name, r.error()));
  }
  return args;
}

// Runs on a lane's worker. Each way out sends one reply, so a new early return must send its own.
void Dispatcher::run(Command c, Invocation& inv) {
  const CommandDesc& d = kCatalogue[static_cast<std::size_t>(c)];
  auto reject = [&](std::string text) { inv.responder.send({false, string_json(text)}); };
  if (!client_) return reject(arg_error("state", d.name, "the database is not available"));
  auto args = read_args(c, inv.payload);
  if (!args) return reject(std::move(args.error()));
  // The narrowed views make the client itself refuse what the effect rules out; only a command
  // that runs the page's text gets the full handle.
  SharedClient& client = d.effect == Effect::Reads    ? client_->reading()
                         : d.effect == Effect::Writes ? client_->writing()
                                                      : *client_;
  // The body runs within the ceilings of one query, and its reply, what
  // it wrote and what its queries wrote for it, stays under the same
  // account until it is let go (sent, or given up with its connection):
  // the replies being sent count against the ceiling for all running
  // queries beside the queries that run.
  const base::memory::AccountRef account = engine::sql::memory::query_account();
  // The lambda bounds the charging and the deadline to the body: both have ended before the reply
  // is sent.
  BodyReply result = [&] {
    const base::memory::Charging charging(account);
    // The scale is a fraction or a multiple: a Few command has 10000 ms, so a scale of 0.5 gives
    // it 5 s. The time starts here, so waiting in the lane doesn't use it up.
    const auto lasts = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double, std::milli>(duration_of(d.deadline).count() * limits_.deadline_scale));
    const CommandDeadline deadline(CommandDeadline::Clock::now() + lasts);
    return bodies_[static_cast<std::size_t>(c)](client, *args);
  }();
  if (!result) {
    inv.responder.send({false, rejection_json(result.error())});
    return;
  }
  // Must come before the move below, which gives the text to the responder.
  result->hold_under(account);
  inv.responder.send({true, std::move(*result)});
}

}  // namespace app
