#pragma once
// The bodies of the schema, tag, language, snippet and search commands, as
// the dispatcher runs them: arguments in, reply JSON text out.
namespace app {

class Dispatcher;

void register_data_bodies(Dispatcher& d);

}  // namespace app
