#include "app/setup.h"

#include <cstdlib>
#include <ostream>

#include "app/home.h"
#include "base/memory_give_back.h"
#include "sdk/endpoint.h"

namespace app {

namespace {

[[noreturn]] void fatal(std::ostream& err, const std::string& text) {
  err << text << '\n';
  err.flush();
  std::_Exit(1);
}

}  // namespace

std::shared_ptr<SharedClient> setup(std::ostream& out, std::ostream& err, const SetupOptions& options) {
  auto home = home_folder();
  if (!home) fatal(err, "Could not get homepath");
  const std::string folder = data_folder(*home);
  if (auto made = create_folders(folder); !made) fatal(err, "Create folder for app: " + made.error());
  const std::string store = join(folder, "main.db");
  const std::string mappers = join(folder, "mappers");
  // One user's data, closed to others, also where an earlier run left the
  // folders open. The analyzers' mapper files come from one folder of the
  // app's own unless the engine's setting names another: a query may name
  // any path, and a mapper's errors quote the file.
  (void)create_folders(mappers);
  for (const std::string& f : {join(*home, ".pinebox"), folder, store, mappers}) (void)make_private(f);
  auto endpoint = sdk::Endpoint::parse(sdk::rocksdb_endpoint(store));
  if (endpoint && !std::getenv("MARQUEE_MAPPER_DIRECTORY")) endpoint->config.mapper_directory = mappers;
  auto client = sdk::Marquee::connect(std::move(endpoint));
  if (!client) fatal(err, "Failed to connect to ZodadazOR: " + client.error().message());

  auto shared = std::make_shared<SharedClient>(std::move(*client));
  std::expected<void, sdk::Error> used;
  {
    auto guard = shared->lock();
    if (!guard) used = std::unexpected(guard.error());
    else if (options.fail_selection) used = std::unexpected(sdk::api::InternalError("selection refused by the test hook"));
    else used = guard->client().use_ns_db("main", "main");
  }
  if (!used) {
    err << "Failed to use namespace and database: " << used.error().message() << '\n';
    return nullptr;
  }
  // Opening the store read its definitions; what that freed goes back now
  // rather than staying with the allocator for good.
  base::memory::give_back_soon();
  out << "Database initialized\n";
  out.flush();
  return shared;
}

}  // namespace app
