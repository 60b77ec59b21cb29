/*
 * Routes one page call: a caller that is not local is refused, a plugin name is answered before
 * this returns, and any other name goes to the dispatcher with its parsed arguments. Each path
 * either calls `done` itself or hands it on, never both.
 */
#include "shell/front.h"

#include "app/commands.h"
#include "sdk/json/parse.h"
#include "shell/context.h"

namespace shell {

namespace {

app::Reply refusal(const std::string& text) { return {false, app::string_json(text)}; }

}  // namespace

void Front::call(std::string name, std::string_view args_json, const Caller& caller,
                 std::function<void(app::Reply)> done) {
  if (!caller.local) return done(refusal("Command " + name + " not allowed from this page"));
  if (name.starts_with("plugin:")) return done(plugin(name, args_json, caller));
  app::Payload payload;
  // Empty text is not valid JSON, so a call without arguments becomes {} instead of a parse error.
  if (args_json.empty()) {
    payload = sdk::json::Json(sdk::json::Object{});
  } else {
    auto parsed = sdk::json::parse(args_json);
    if (!parsed) return done(refusal("invalid arguments for command " + name + ": " + parsed.error().message()));
    payload = std::move(*parsed);
  }
  dispatcher_.dispatch(app::Invocation{std::move(name), std::move(payload), app::Responder(std::move(done))});
}

app::Reply Front::plugin(std::string_view name, std::string_view args_json, const Caller& caller) {
  if (auto done = plugin_call(context_.authority, name, args_json, caller, launch_); !done)
    return refusal(done.error());
  return {true, "null"};
}

}  // namespace shell
