#pragma once
// Where the snippet manager keeps its store.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace app {

// `HOME` as given (an empty value included), else the user database's home
// for the real user id; none when neither answers.
std::optional<std::string> home_folder();

// Adds "/" between the parts only when the text so far is not empty and does
// not already end in one.
std::string join(std::string path, std::string_view part);

// `home`/.pinebox/super
std::string data_folder(const std::string& home);

// Creates `path` and its missing parents with mode 0700; an existing folder
// is no error. The error text is the system's.
std::expected<void, std::string> create_folders(const std::string& path);

// Sets an existing folder's mode to 0700; nothing for a path that is no
// folder. The error text is the system's.
std::expected<void, std::string> make_private(const std::string& path);

}  // namespace app
