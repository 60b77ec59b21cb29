/*
 * Writes text as a JSON string value, appended to an empty string.
 */
#include "app/body.h"

#include "sdk/json/json.h"

namespace app {

std::string string_json(std::string_view s) {
  std::string out;
  sdk::json::append_string(out, s);
  return out;
}

}  // namespace app
