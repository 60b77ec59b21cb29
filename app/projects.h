#pragma once
// Projects in the schemaless table `project`: created from their JSON tree,
// listed, and found by title as a raw query's text.
#include "app/body.h"

namespace app::bodies {

BodyReply create_project(SharedClient& shared, Args& args);
BodyReply get_project(SharedClient& shared, Args& args);
BodyReply get_all_projects(SharedClient& shared, Args& args);

}  // namespace app::bodies
