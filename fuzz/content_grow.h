#pragma once
// The content tree that fuzz_content_read grows from its bytes, apart so
// that the suite can hold the tree a seed grows to the one its generator
// (tools/fuzz/content_seeds.py) spells. Every byte is taken in a statement
// of its own, in the order the generator writes them: the order in which a
// call's arguments, or the operands of |, are taken is the compiler's, and
// the same bytes must grow the same tree in the fuzzer's build and the
// suite's.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/content/content.h"

namespace content_grow {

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

// Grown past this depth a node is a unit: a run of one byte nests
// sequences cheaply.
constexpr unsigned kDeepest = 3000;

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

inline Content grow(Bytes& b, unsigned depth);

inline std::vector<Content> some(Bytes& b, unsigned depth) {
  std::vector<Content> items;
  for (unsigned k = b.take() % 4; k > 0 && b.n > 0; --k) items.push_back(grow(b, depth + 1));
  return items;
}

// Each field its name, then its value.
inline std::vector<Field> fields(Bytes& b, unsigned depth) {
  std::vector<Field> out;
  for (unsigned k = b.take() % 4; k > 0 && b.n > 0; --k) {
    const std::string_view name = b.name();
    out.emplace_back(name, grow(b, depth + 1));
  }
  return out;
}

inline Content with_data(Content c, Bytes& b, unsigned depth) {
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

// A node: its kind's byte, then three bytes of a number (its top byte and
// its low two, high first), then what the kind takes.
inline Content grow(Bytes& b, unsigned depth) {
  if (depth > kDeepest || b.n == 0) return Content::unit();
  const std::uint8_t k = b.take();
  const std::uint64_t top = b.take();
  const std::uint64_t high = b.take();
  const std::uint64_t low = b.take();
  const std::uint64_t x = top << 56 | high << 8 | low;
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
      // Each entry its key (a name, or now and then a grown node), then its
      // value.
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
    default: {
      // The enum's name, then the variant's.
      const std::string_view type = b.name();
      const std::string_view variant = b.name();
      return with_data(Content::unit_variant(type, static_cast<std::uint32_t>(x), variant), b, depth);
    }
  }
}

// The tree `data` grows.
inline Content grow(const std::uint8_t* data, std::size_t size) {
  Bytes b{data, size};
  return grow(b, 0);
}

}  // namespace content_grow
