#pragma once
// Tags: the one insert that every tag goes through, and the tag commands.
#include <string>
#include <vector>

#include "app/client.h"
#include "app/records.h"

namespace app {

// Takes the lock itself. Fails with the request's error or the INSERT
// statement's own.
sdk::Result<void> insert_tag(SharedClient& c, const std::string& name);
// The same, for a caller that holds the lock.
sdk::Result<void> insert_tag_held(const sdk::Marquee& db, const std::string& name);

// Stores a tag of that name even when one exists.
sdk::Result<void> create_tag(SharedClient& c, const std::string& name);
sdk::Result<std::vector<Tag>> get_all_tags(SharedClient& c);

}  // namespace app
