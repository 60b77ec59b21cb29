#pragma once
// The fixed texts the commands send, kept as data files under app/text/ and
// compiled in unchanged.
#include <array>
#include <string_view>
#include <vector>

#include "app/records.h"

namespace app::texts {

// The snippet table, its fields and its five full-text indexes: one request.
std::string_view schema();
// The analyzer, then the content and title indexes again: one request of
// three texts.
const std::array<std::string_view, 3>& analyzer_and_indexes();
// Every snippet with its language fetched and its tag names.
std::string_view all_snippets();
// The ranked, highlighted search over `$q`.
std::string_view search();
// The languages a fresh store is seeded with, in creation order.
const std::vector<Language>& seed_languages();

}  // namespace app::texts
