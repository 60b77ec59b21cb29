#pragma once
#include <optional>
#include <string>

// The text `json read <type>` shows for a JSON text, or nothing when no
// reader has that name.
std::optional<std::string> json_read_typed(const std::string& type, const std::string& text);
