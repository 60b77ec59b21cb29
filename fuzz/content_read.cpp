// Content trees grown from the input bytes, read as an engine value (both
// the application-data conversion and the marked reader), a query, a
// duration and a described record, with coercion off and on. An input that
// starts with "!" is a tree in the found-text notation instead (the seeds
// generated from the descriptions are). Reading must end in a value or an
// error: no crash, no leak, no hang.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/sql/statement/statement.h"
#include "sdk/content/notation.h"
#include "sdk/content/value.h"
#include "sdk/content/walk.h"

namespace {

using sdk::content::Content;
using sdk::content::Entry;
using sdk::content::Field;

// Names the readers know, so that generated trees reach past the first key.
constexpr std::string_view kNames[] = {
    "$zodadazor::private::sql::Value", "$zodadazor::private::sql::Thing", "$zodadazor::private::sql::Strand",
    "$zodadazor::private::sql::Duration", "$zodadazor::private::sql::Query", "$zodadazor::private::sql::Number",
    "$zodadazor::private::sql::Array", "$zodadazor::private::sql::Object", "$zodadazor::private::sql::Uuid",
    "Id", "tb", "id", "secs", "nanos", "Number", "String", "Array", "Object", "Range", "beg", "end",
    "Included", "Unbounded", "None", "Null", "Bool", "Strand", "Select", "Value", "expr", "what", "only",
    "title", "tags", "views", "Int", "Float", "Decimal", "Generate", "Rand",
};

struct Bytes {
  const std::uint8_t* p;
  std::size_t n;
  std::uint8_t take() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  std::string_view name() { return kNames[take() % std::size(kNames)]; }
};

Content grow(Bytes& b, unsigned depth);

std::vector<Content> some(Bytes& b, unsigned depth) {
  std::vector<Content> items;
  for (unsigned k = b.take() % 4; k > 0 && b.n > 0; --k) items.push_back(grow(b, depth + 1));
  return items;
}
std::vector<Field> fields(Bytes& b, unsigned depth) {
  std::vector<Field> out;
  for (unsigned k = b.take() % 4; k > 0 && b.n > 0; --k) out.emplace_back(b.name(), grow(b, depth + 1));
  return out;
}

Content with_data(Content c, Bytes& b, unsigned depth) {
  switch (b.take() % 4) {
    case 0: return c;
    case 1:
      c.data = sdk::content::Data::Newtype;
      c.items.push_back(grow(b, depth + 1));
      return c;
    case 2:
      c.data = sdk::content::Data::Tuple;
      c.items = some(b, depth);
      return c;
    default:
      c.data = sdk::content::Data::Fields;
      c.fields = fields(b, depth);
      return c;
  }
}

Content grow(Bytes& b, unsigned depth) {
  // Deep chains are cheap to make: a run of one byte nests sequences.
  if (depth > 3000 || b.n == 0) return Content::unit();
  const std::uint8_t k = b.take();
  const std::uint64_t x = (std::uint64_t(b.take()) << 56) | (std::uint64_t(b.take()) << 8) | b.take();
  switch (k % 20) {
    case 0: return Content::unit();
    case 1: return Content::boolean(x & 1);
    case 2: return Content::i64(static_cast<std::int64_t>(x));
    case 3: return Content::u64(x);
    case 4: return Content::u32(static_cast<std::uint32_t>(x));
    case 5: return Content::i128(static_cast<__int128>(x) << 64 | x);
    case 6: return Content::f64(static_cast<double>(static_cast<std::int64_t>(x)) / 3);
    case 7: return Content::character(static_cast<char32_t>(x % 0x110000));
    case 8: return Content::string(std::string(b.name()));
    case 9: {
      std::string s;
      for (unsigned i = b.take() % 40; i > 0; --i) s.push_back(static_cast<char>(b.take()));
      return Content::string(std::move(s));
    }
    case 10: {
      std::vector<std::uint8_t> v;
      for (unsigned i = b.take() % 20; i > 0; --i) v.push_back(b.take());
      return Content::bytes(std::move(v));
    }
    case 11:
    case 12: return Content::seq(some(b, depth));
    case 13: return Content::tuple(some(b, depth));
    case 14: {
      std::vector<Entry> e;
      for (unsigned i = b.take() % 4; i > 0 && b.n > 0; --i) {
        Content key = (b.take() & 7) ? Content::string(std::string(b.name())) : grow(b, depth + 1);
        e.emplace_back(std::move(key), grow(b, depth + 1));
      }
      return Content::map(std::move(e));
    }
    case 15: return (x & 1) ? Content::none() : Content::some(grow(b, depth + 1));
    case 16:
    case 17: return with_data(Content::unit_struct(b.name()), b, depth);
    default: return with_data(Content::unit_variant(b.name(), static_cast<std::uint32_t>(x), b.name()), b, depth);
  }
}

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
    Bytes b{data, size};
    auto r = sdk::content::read<T>(grow(b, 0), sdk::content::Settings{false, coerce});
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
    Bytes b{data, size};
    auto v = sdk::content::from_content(grow(b, 0));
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
