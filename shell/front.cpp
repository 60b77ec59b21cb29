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
  if (name.starts_with("plugin:")) return done(plugin(name, std::string(args_json), caller));
  app::Payload payload;
  if (args_json.empty()) {
    payload = sdk::json::Json(sdk::json::Object{});
  } else {
    auto parsed = sdk::json::parse(args_json);
    if (!parsed) return done(refusal("invalid arguments for command " + name + ": " + parsed.error().message()));
    payload = std::move(*parsed);
  }
  dispatcher_.dispatch(app::Invocation{std::move(name), std::move(payload), app::Responder(std::move(done))});
}

app::Reply Front::plugin(std::string_view name, const std::string& args_json, const Caller& caller) {
  if (auto granted = decide(context_.authority, name, caller); !granted) return refusal(granted.error());
  // The page needs the opener alone; every other plugin command, even one
  // the authority allows, stays out of its reach.
  if (name != "plugin:opener|open_url") return refusal(std::string(name) + " is not available in this program");
  auto parsed = sdk::json::parse(args_json.empty() ? "{}" : args_json);
  if (!parsed || !parsed->is_object()) return refusal("invalid arguments for " + std::string(name));
  const sdk::json::Json* url = parsed->as_object().find("url");
  if (!url || !url->is_string()) return refusal("invalid arguments for " + std::string(name) + ": missing url");
  std::optional<std::string> with;
  if (const sdk::json::Json* a = parsed->as_object().find("with"); a && !a->is_null())
    with = a->is_string() ? a->as_string() : std::string("?");
  if (auto opened = open_url(context_.authority, url->as_string(), with, launch_); !opened)
    return refusal(opened.error());
  return {true, "null"};
}

}  // namespace shell
