#pragma once
// Inside base_jwt only: a streaming look at the top-level members of a JSON
// object, so that nesting is bounded and repeated names stay visible.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace base::jwt::detail {

struct Member {
  enum class Kind : std::uint8_t { Null, Bool, Integer, Float, String, StringArray, Other };
  std::string name;
  Kind kind = Kind::Null;
  bool fits_i64 = false;  // Integer only
  std::int64_t integer = 0;
  std::string text;               // String
  std::vector<std::string> list;  // StringArray (also an empty array)
};

// Fails unless `text` is one JSON object nested at most `max_depth` deep
// (the object itself is depth 1) with only blanks around it. Returns the
// members named in `wanted`, in order, repeats included.
base::Result<std::vector<Member>> scan_object(std::string_view text, std::size_t max_depth,
                                              std::span<const std::string_view> wanted);

// A cheap pre-check before building a document of untrusted JSON.
base::Result<void> json_depth_within(std::string_view text, std::size_t max_depth);

}  // namespace base::jwt::detail
