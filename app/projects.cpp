/*
 * Creates, finds and lists projects, answering with text for the page. Creating and listing go
 * through typed client calls under the lock and write JSON from the records; finding by title is
 * left to run_raw_query.
 */
#include "app/projects.h"

#include <cstdio>

#include "app/queries.h"
#include "app/records_io.h"
#include "sdk/client.h"
#include "sdk/json/write.h"

namespace app {

namespace {

using ProjectReply = BodyReply;

ProjectReply project_reply(const Project& p) {
  std::string out;
  if (auto w = json_write(out, p); !w) return std::unexpected(std::move(w.error()));
  return out;
}

}  // namespace

// Stored as its JSON tree: the snippets' record ids become plain objects,
// which read back as the same ids.
ProjectReply bodies::create_project(SharedClient& shared, Args& args) {
  // Converted before the lock is taken, so a project that fails here never reaches the store.
  // args.project must be set.
  auto tree = sdk::json::json_value(*args.project);
  if (!tree) return std::unexpected(sdk::Error(std::move(tree.error())));
  auto client = shared.lock();
  if (!client) return std::unexpected(client.error());
  auto created = client->client().create_content<Project>("project", *tree);
  if (!created) {
    std::fprintf(stderr, "Failed to create project: %s\n", created.error().message().c_str());
    return std::unexpected(std::move(created.error()));
  }
  // The call can succeed yet hold no record, which is reported as an insert error. The reply is
  // written from the returned record, not from the arguments.
  if (!*created) return std::unexpected(sdk::Error(engine::err::InsertStatement("")));
  return project_reply(**created);
}

ProjectReply bodies::get_project(SharedClient& shared, Args& args) {
  return run_raw_query(shared, "SELECT * FROM project WHERE title = $title", {"title", engine::sql::Value(args.text)});
}

ProjectReply bodies::get_all_projects(SharedClient& shared, Args&) {
  auto client = shared.lock();
  if (!client) return std::unexpected(client.error());
  auto list = client->client().select<Project>("project");
  if (!list) return std::unexpected(std::move(list.error()));
  std::string out = "[";
  // The comma precedes each project but the first: none gives [], two give [a,b]. One failed write
  // drops the whole list.
  for (std::size_t i = 0; i < list->size(); ++i) {
    if (i) out.push_back(',');
    if (auto w = json_write(out, (*list)[i]); !w) return std::unexpected(std::move(w.error()));
  }
  out.push_back(']');
  return out;
}

}  // namespace app
