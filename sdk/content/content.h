#pragma once
// The content tree: the neutral form application data is written into and
// engine types are read back from. A node owns its texts, bytes and
// children; type, variant and field names point at constants of the program
// (or of a name pool that outlives the tree). Nodes move, never copy, and a
// deep tree is taken apart without recursion.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sdk::content {

enum class Kind : std::uint8_t {
  Unit, Bool, I8, U8, I16, U16, I32, U32, F32, I64, U64, F64, I128, U128,
  Char, String, Bytes, Seq, Map, Option, Tuple, Struct, Enum,
};
// Data of a struct or enum node.
enum class Data : std::uint8_t { Unit, Newtype, Tuple, Fields };

class Content;
using Entry = std::pair<Content, Content>;
using Field = std::pair<std::string_view, Content>;

class Content {
 public:
  Content() = default;
  Content(Content&&) noexcept = default;
  Content& operator=(Content&& o) noexcept;
  Content(const Content&) = delete;
  Content& operator=(const Content&) = delete;
  ~Content() {
    if (!items.empty() || !entries.empty() || !fields.empty()) release();
  }

  static Content unit() { return Content(); }
  static Content boolean(bool b);
  static Content i8(std::int8_t v) { return signed_(Kind::I8, v); }
  static Content i16(std::int16_t v) { return signed_(Kind::I16, v); }
  static Content i32(std::int32_t v) { return signed_(Kind::I32, v); }
  static Content i64(std::int64_t v) { return signed_(Kind::I64, v); }
  static Content i128(__int128 v) { return signed_(Kind::I128, v); }
  static Content u8(std::uint8_t v) { return unsigned_(Kind::U8, v); }
  static Content u16(std::uint16_t v) { return unsigned_(Kind::U16, v); }
  static Content u32(std::uint32_t v) { return unsigned_(Kind::U32, v); }
  static Content u64(std::uint64_t v) { return unsigned_(Kind::U64, v); }
  static Content u128(unsigned __int128 v) { return unsigned_(Kind::U128, v); }
  static Content f32(float v);
  static Content f64(double v);
  static Content character(char32_t c);
  static Content string(std::string s);
  static Content bytes(std::vector<std::uint8_t> b);
  static Content seq(std::vector<Content> items);
  static Content tuple(std::vector<Content> items);
  static Content map(std::vector<Entry> entries);
  static Content none();
  static Content some(Content inner);
  // Struct nodes by their data.
  static Content unit_struct(std::string_view name);
  static Content newtype_struct(std::string_view name, Content inner);
  static Content tuple_struct(std::string_view name, std::vector<Content> items);
  static Content fields_struct(std::string_view name, std::vector<Field> fields);
  // Enum nodes: the type name, the variant's index and name, and its data.
  static Content unit_variant(std::string_view name, std::uint32_t index, std::string_view variant);
  static Content newtype_variant(std::string_view name, std::uint32_t index, std::string_view variant,
                                 Content inner);
  static Content tuple_variant(std::string_view name, std::uint32_t index, std::string_view variant,
                               std::vector<Content> items);
  static Content fields_variant(std::string_view name, std::uint32_t index, std::string_view variant,
                                std::vector<Field> fields);

  bool is_integer() const { return kind >= Kind::I8 && kind <= Kind::U128 && kind != Kind::F32 && kind != Kind::F64; }
  bool is_float() const { return kind == Kind::F32 || kind == Kind::F64; }
  bool is_number() const { return kind >= Kind::I8 && kind <= Kind::U128; }
  bool is_signed() const;
  // An integer's value widened to 128 bits (an unsigned 128-bit value above
  // the signed range sets `too_big`).
  __int128 integer(bool* too_big = nullptr) const;
  double as_f64() const { return kind == Kind::F32 ? static_cast<double>(f32_) : f64_; }

  Kind kind = Kind::Unit;
  Data data = Data::Unit;         // struct and enum nodes
  std::uint32_t index = 0;        // enum nodes: the variant's index
  std::string_view name;          // struct and enum nodes: the type name
  std::string_view variant;       // enum nodes: the variant name
  bool b = false;
  char32_t ch = 0;
  std::string text;               // string nodes
  std::vector<std::uint8_t> byte_data;  // bytes nodes
  // Seq, Tuple, Option (none or one), and struct or enum data (one node for
  // a newtype, the elements of tuple data).
  std::vector<Content> items;
  std::vector<Entry> entries;     // Map
  std::vector<Field> fields;      // struct or enum data with named fields

  __int128 s_ = 0;                // signed integers
  unsigned __int128 u_ = 0;       // unsigned integers
  float f32_ = 0;
  double f64_ = 0;

 private:
  static Content signed_(Kind k, __int128 v) {
    Content c;
    c.kind = k;
    c.s_ = v;
    return c;
  }
  static Content unsigned_(Kind k, unsigned __int128 v) {
    Content c;
    c.kind = k;
    c.u_ = v;
    return c;
  }
  // Takes the subtree apart with a worklist.
  void release() noexcept;
};

// The found text of a node: numbers with their kind suffix (-1i64, 1f64,
// 2.5f64, NaN), strings quoted and escaped, bytes as &[1, 2], options as
// None / Some(..), structs and enums with their names. Entries and fields
// keyed by the name of a field whose content is secret show kRedacted.
// With `indexes`, enum nodes also show their variant index (Value::None#0).
void render(std::string& out, const Content& c, bool indexes = false);
std::string render(const Content& c, bool indexes = false);

// The UTF-8 bytes of a character.
void append_utf8(std::string& out, char32_t c);

// Names of secret fields, collected from the descriptions as their walks
// first run; the found text hides what they hold.
void add_secret_name(std::string_view name);
bool is_secret_name(std::string_view name);

}  // namespace sdk::content
