// Content trees grown from the input bytes (fuzz/content_grow.h), read as an
// engine value (both the application-data conversion and the marked
// reader), a query, a duration and a described record, with coercion off
// and on. An input that starts with "!" is a tree in the found-text
// notation instead (the seeds generated from the descriptions are). Reading
// must end in a value or an error: no crash, no leak, no hang.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/statement/statement.h"
#include "fuzz/content_grow.h"
#include "sdk/content/notation.h"
#include "sdk/content/value.h"
#include "sdk/content/walk.h"

namespace {

using content_grow::grow;

struct Record {
  std::optional<engine::sql::Thing> id;
  std::string title;
  std::vector<std::string> tags;
  std::optional<std::uint32_t> views;
  DESCRIBE(Record, FIELD(id), FIELD(title), FIELD(tags), FIELD(views))
};

template <class T>
void read_both(const std::uint8_t* data, std::size_t size) {
  for (bool coerce : {false, true}) {
    auto r = sdk::content::read<T>(grow(data, size), sdk::content::Settings{false, coerce});
    if (!r) (void)r.error().message();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0 && data[0] == '!') {
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (bool human : {false, true}) {
      if (auto c = sdk::content::parse_notation(text)) (void)sdk::content::read<engine::sql::Query>(std::move(*c), sdk::content::Settings{human, false});
      if (auto c = sdk::content::parse_notation(text)) (void)sdk::content::read<engine::sql::Value>(std::move(*c), sdk::content::Settings{human, true});
    }
    if (auto c = sdk::content::parse_notation(text)) (void)sdk::content::from_content(std::move(*c));
    return 0;
  }
  {
    auto v = sdk::content::from_content(grow(data, size));
    if (v) {
      auto back = sdk::content::serialize_content(*v, false);
      (void)back;
    } else {
      (void)v.error().message();
    }
  }
  read_both<engine::sql::Value>(data, size);
  read_both<engine::sql::Query>(data, size);
  read_both<base::time::Duration>(data, size);
  read_both<Record>(data, size);
  return 0;
}
