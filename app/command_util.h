#pragma once
// What the command bodies share: their printed lines, each written whole so
// that lines of commands running side by side never interleave, and the
// variable bindings of their queries.
#include <iostream>
#include <string>
#include <string_view>
#include <utility>

#include "engine/sql/value.h"
#include "sdk/error.h"

namespace app {

using Binding = std::pair<std::string, engine::sql::Value>;

inline void print_line(std::ostream& os, std::string line) {
  line.push_back('\n');
  os.write(line.data(), static_cast<std::streamsize>(line.size()));
  os.flush();
}

inline void note_success(std::string_view text) { print_line(std::cout, std::string(text)); }

// The prefix and the error's text on standard error.
inline void note_failure(std::string_view prefix, const sdk::Error& e) {
  print_line(std::cerr, std::string(prefix) + e.message());
}

// `r` as it is, a failure noted first (note_failure), for TRY.
template <class T>
sdk::Result<T> noted(std::string_view prefix, sdk::Result<T>&& r) {
  if (!r) note_failure(prefix, r.error());
  return std::move(r);
}
// `e` as the failure, noted first.
inline std::unexpected<sdk::Error> fail_noted(std::string_view prefix, sdk::Error e) {
  note_failure(prefix, e);
  return sdk::fail(std::move(e));
}

}  // namespace app
