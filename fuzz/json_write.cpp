// Values read from arbitrary stored bytes, written in both JSON forms: the
// text is JSON and equals the tree's text (but for the BM25 singles, which
// the tree holds widened), and neither form crashes, hangs or fails.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/rev/stored.h"
#include "engine/sql/value.h"
#include "sdk/json/write.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto v = engine::rev::from_stored_value<engine::sql::Value>(std::span<const std::uint8_t>(data, size));
  if (!v) return 0;
  std::string text;
  // What read was walked once already, so it writes.
  if (!sdk::json::json_write(text, *v)) std::abort();
  auto tree = sdk::json::json_value(*v);
  if (!tree) std::abort();
  // No tree: a deep one would be freed by recursion.
  if (!nlohmann::json::accept(text)) std::abort();
  if (text.find(R"("Bm":{)") == std::string::npos && sdk::json::to_text(*tree) != text) std::abort();
  return 0;
}
