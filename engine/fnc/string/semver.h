#pragma once
// Semantic versions 2.0.0: the strict reader, the order (build metadata
// included) and the bodies of the `string::semver::*` functions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/sql/value.h"

namespace engine::fnc::string {

struct Semver {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre, build;  // the dot-separated texts as given, "" when absent
  std::string to_string() const;
};

// The version the whole text spells, or nothing.
std::optional<Semver> parse_semver(std::string_view text);
// −1, 0 or 1: numbers, then pre-release precedence, then build metadata.
int compare_semver(const Semver& a, const Semver& b);

// The bodies. An unreadable version fails with InvalidArguments: "Invalid
// semantic version" (compare names its left or right argument). A number
// above the signed 64-bit range cannot be read back, and an increment past
// the largest one cannot be written: both fail rather than read as negative
// or wrap.
Result<sql::Value> semver_compare(std::string_view a, std::string_view b);
Result<sql::Value> semver_major(std::string_view v);
Result<sql::Value> semver_minor(std::string_view v);
Result<sql::Value> semver_patch(std::string_view v);
Result<sql::Value> semver_inc_major(std::string_view v);
Result<sql::Value> semver_inc_minor(std::string_view v);
Result<sql::Value> semver_inc_patch(std::string_view v);
Result<sql::Value> semver_set_major(std::string_view v, std::uint64_t n);
Result<sql::Value> semver_set_minor(std::string_view v, std::uint64_t n);
Result<sql::Value> semver_set_patch(std::string_view v, std::uint64_t n);

}  // namespace engine::fnc::string
