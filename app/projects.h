#pragma once
// Projects in the schemaless table `project`: created from their JSON tree,
// listed, and found by title as a raw query's text.
namespace app {

class Dispatcher;

// Sets the bodies of `create_project`, `get_project` and `get_all_projects`.
void add_project_bodies(Dispatcher& d);

}  // namespace app
