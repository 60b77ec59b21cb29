#pragma once
// Reads the found-text notation back into a node, so test cases and fuzz
// seeds can be written as text:
//   ()  true  -1i64  7u32  2.5f64  NaNf64  'é'  "a\"b"  &[1, 2]
//   [a, b]  (a, b)  { k: v }  None  Some(x)
//   Name  Name(x)  Name(x, y)  Name { f: v }      struct nodes
//   Enum::Variant#3 followed by the data as for a struct
// Type, variant and field names are kept in a process-wide pool.
#include <string_view>

#include "base/result.h"
#include "sdk/content/content.h"

namespace sdk::content {

base::Result<Content> parse_notation(std::string_view text);

}  // namespace sdk::content
