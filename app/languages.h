#pragma once
// The language list: seeded once, listed, cleared.
#include <vector>

#include "app/client.h"
#include "app/records.h"

namespace app {

// Seeds the fixed languages when the table holds none, under one hold of
// the lock; otherwise prints the skip line and changes nothing.
sdk::Result<void> initialize_languages(SharedClient& c);
sdk::Result<std::vector<Language>> get_all_languages(SharedClient& c);
// Refused while any snippet exists: each refers to a language.
sdk::Result<void> delete_all_languages(SharedClient& c);

}  // namespace app
