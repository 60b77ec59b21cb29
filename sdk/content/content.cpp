/*
 * Builds, takes apart and prints the content tree. The factories start from a default node,
 * directly or through another factory, and set the kind together with the payload that kind uses;
 * the printing code relies on that pairing when it switches on the kind. Printing enters through
 * render, which first has the secret field names collected and then recurses through render_at and
 * render_body, appending to one string. Those names sit in a process-wide list behind a mutex, and
 * the printer asks it before showing a field or the value of a string-keyed map entry. Teardown
 * runs through release, reached from the destructor and so also from move assignment.
 */
#include "sdk/content/content.h"

#include <cmath>
#include <mutex>

#include "base/describe.h"
#include "base/float_text.h"
#include "base/stack.h"

namespace sdk::content {

// The old value moves into a local before the new one is built from o. That order lets o be a
// descendant of this node, as in c = std::move(c.items[0]): moving a vector leaves its elements
// where they are, so o stays valid until old dies at the end of the block. Without the self check
// the first move would empty o too, and the value would be lost.
Content& Content::operator=(Content&& o) noexcept {
  if (this != &o) {
    Content old(std::move(*this));
    new (this) Content(std::move(o));
  }
  return *this;
}

// Letting the vectors destroy their children would nest destructor calls once per level and could
// exhaust the stack on a deep tree. Here the children are moved onto a heap list first, so the
// destructors that run find empty vectors and return at once.
void Content::release() noexcept {
  std::vector<Content> work;
  auto take = [&](Content& c) {
    for (auto& i : c.items) work.push_back(std::move(i));
    for (auto& [k, v] : c.entries) {
      work.push_back(std::move(k));
      work.push_back(std::move(v));
    }
    for (auto& f : c.fields) work.push_back(std::move(f.second));
    // Emptying the vectors drops the moved-out shells and keeps the destructor of c from entering
    // release() again.
    c.items.clear();
    c.entries.clear();
    c.fields.clear();
  };
  take(*this);
  while (!work.empty()) {
    // The node has to leave the list before take(c) runs, because take pushes onto work and may
    // reallocate it under a reference.
    Content c = std::move(work.back());
    work.pop_back();
    take(c);
  }
}

Content Content::boolean(bool v) {
  Content c;
  c.kind = Kind::Bool;
  c.b = v;
  return c;
}
Content Content::f32(float v) {
  Content c;
  c.kind = Kind::F32;
  c.f32_ = v;
  return c;
}
Content Content::f64(double v) {
  Content c;
  c.kind = Kind::F64;
  c.f64_ = v;
  return c;
}
Content Content::character(char32_t ch) {
  Content c;
  c.kind = Kind::Char;
  c.ch = ch;
  return c;
}
Content Content::string(std::string s) {
  Content c;
  c.kind = Kind::String;
  c.text = std::move(s);
  return c;
}
Content Content::bytes(std::vector<std::uint8_t> b) {
  Content c;
  c.kind = Kind::Bytes;
  c.byte_data = std::move(b);
  return c;
}
Content Content::seq(std::vector<Content> items) {
  Content c;
  c.kind = Kind::Seq;
  c.items = std::move(items);
  return c;
}
Content Content::tuple(std::vector<Content> items) {
  Content c;
  c.kind = Kind::Tuple;
  c.items = std::move(items);
  return c;
}
Content Content::map(std::vector<Entry> entries) {
  Content c;
  c.kind = Kind::Map;
  c.entries = std::move(entries);
  return c;
}
// No item means None and one item means Some. Nesting is kept, so some(none()) prints as
// Some(None) and differs from none().
Content Content::none() {
  Content c;
  c.kind = Kind::Option;
  return c;
}
Content Content::some(Content inner) {
  Content c;
  c.kind = Kind::Option;
  c.items.push_back(std::move(inner));
  return c;
}
// Leaves data at its default, Unit; the other struct factories start from this node and overwrite
// it. Only the view is stored, so the characters behind name must outlive the node.
Content Content::unit_struct(std::string_view name) {
  Content c;
  c.kind = Kind::Struct;
  c.name = name;
  return c;
}
Content Content::newtype_struct(std::string_view name, Content inner) {
  Content c = unit_struct(name);
  c.data = Data::Newtype;
  c.items.push_back(std::move(inner));
  return c;
}
Content Content::tuple_struct(std::string_view name, std::vector<Content> items) {
  Content c = unit_struct(name);
  c.data = Data::Tuple;
  c.items = std::move(items);
  return c;
}
Content Content::fields_struct(std::string_view name, std::vector<Field> fields) {
  Content c = unit_struct(name);
  c.data = Data::Fields;
  c.fields = std::move(fields);
  return c;
}
// The other variant factories build on this node and add their payload, so kind, name, index and
// variant are set in one place.
Content Content::unit_variant(std::string_view name, std::uint32_t index, std::string_view variant) {
  Content c;
  c.kind = Kind::Enum;
  c.name = name;
  c.index = index;
  c.variant = variant;
  return c;
}
Content Content::newtype_variant(std::string_view name, std::uint32_t index, std::string_view variant,
                                 Content inner) {
  Content c = unit_variant(name, index, variant);
  c.data = Data::Newtype;
  c.items.push_back(std::move(inner));
  return c;
}
Content Content::tuple_variant(std::string_view name, std::uint32_t index, std::string_view variant,
                               std::vector<Content> items) {
  Content c = unit_variant(name, index, variant);
  c.data = Data::Tuple;
  c.items = std::move(items);
  return c;
}
Content Content::fields_variant(std::string_view name, std::uint32_t index, std::string_view variant,
                                std::vector<Field> fields) {
  Content c = unit_variant(name, index, variant);
  c.data = Data::Fields;
  c.fields = std::move(fields);
  return c;
}

bool Content::is_signed() const {
  return kind == Kind::I8 || kind == Kind::I16 || kind == Kind::I32 || kind == Kind::I64 || kind == Kind::I128;
}

// The kind decides whether s_ or u_ holds the value. The flag is only ever raised, never cleared,
// so a caller that passes one must start it at false.
__int128 Content::integer(bool* too_big) const {
  if (is_signed()) return s_;
  // All ones shifted right by one gives 2^127 - 1, the largest signed 128-bit value. A u128 of
  // 2^127 is above it, so the result is clamped to this limit and the flag raised; a u8 of 200
  // passes through unchanged.
  constexpr unsigned __int128 kMax = ~static_cast<unsigned __int128>(0) >> 1;
  if (u_ > kMax) {
    if (too_big) *too_big = true;
    return static_cast<__int128>(kMax);
  }
  return static_cast<__int128>(u_);
}

// The lead byte carries the length and the top bits, and each following byte carries six more.
// U+00E9 takes the two-byte branch: 0xE9 >> 6 is 3, giving C3, and 0xE9 & 0x3F is 0x29, giving A9.
void append_utf8(std::string& out, char32_t c) {
  const auto u = static_cast<std::uint32_t>(c);
  if (u < 0x80) {
    out.push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (u >> 6)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else if (u < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (u >> 12)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (u >> 18)));
    out.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
}

// ---------------------------------------------------------------- secrets

namespace {
std::mutex secrets_lock;
// A function-local static is built on first use, so a name can be added during static
// initialisation of another source file. Callers hold secrets_lock while they use the returned
// reference.
std::vector<std::string_view>& secrets() {
  static std::vector<std::string_view> names;
  return names;
}
}  // namespace

// Adding a name twice leaves one entry, which keeps the linear search short. The list keeps views,
// so the characters must live as long as the program may still print.
void add_secret_name(std::string_view name) {
  std::lock_guard g(secrets_lock);
  for (auto n : secrets())
    if (n == name) return;
  secrets().push_back(name);
}
bool is_secret_name(std::string_view name) {
  std::lock_guard g(secrets_lock);
  for (auto n : secrets())
    if (n == name) return true;
  return false;
}

// ---------------------------------------------------------------- found text

namespace {

// Past this depth a found text shows an ellipsis: the text stays readable and
// its writing bounded.
constexpr unsigned kRenderDepth = 256;

// Digits are written backwards from the end of the buffer: 305 stores 5, then 0, then 3. The
// largest value has 39 digits, so 48 bytes suffice, and the do-while makes zero print as 0 instead
// of nothing.
void append_u128(std::string& out, unsigned __int128 v) {
  char buf[48];
  char* p = buf + sizeof buf;
  do {
    *--p = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  out.append(p, buf + sizeof buf);
}
void append_i128(std::string& out, __int128 v) {
  if (v < 0) {
    out.push_back('-');
    // Negating the smallest value directly would overflow, as 2^127 does not fit the signed type.
    // Adding one first avoids that: for -5, -(-4) is 4, and the final + 1, done unsigned, gives 5.
    append_u128(out, static_cast<unsigned __int128>(-(v + 1)) + 1);
  } else {
    append_u128(out, static_cast<unsigned __int128>(v));
  }
}

// Stays a template so that a float is formatted at its own width; widened to double, 0.1f would
// carry the digits of its rounding error.
template <class F>
void append_float(std::string& out, F x) {
  if (std::isnan(x)) return void(out.append("NaN"));
  if (std::isinf(x)) return void(out.append(x < 0 ? "-inf" : "inf"));
  // Remembers where this number starts, so the check for a trailing .0 looks only at characters
  // written here and not at text already in out.
  const auto at = out.size();
  base::float_text::append(out, x, base::float_text::kPlain);
  // An integral value has no fraction: 1f64, not 1.0f64.
  if (out.size() >= at + 2 && out.compare(out.size() - 2, 2, ".0") == 0) out.resize(out.size() - 2);
}

void append_code(std::string& out, std::uint32_t cp) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.append("\\u{");
  char buf[8];
  int n = 0;
  do {
    buf[n++] = kHex[cp & 15];
    cp >>= 4;
  } while (cp != 0);
  while (n > 0) out.push_back(buf[--n]);
  out.push_back('}');
}

// Only the quote in use is escaped, so an apostrophe stays plain inside a double-quoted string.
// Bytes of other multi-byte characters are copied one by one, which leaves their UTF-8 intact.
void append_escaped(std::string& out, std::string_view s, char quote) {
  out.push_back(quote);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == static_cast<unsigned char>(quote) || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == '\n') {
      out.append("\\n");
    } else if (c == '\r') {
      out.append("\\r");
    } else if (c == '\t') {
      out.append("\\t");
    } else if (c < 0x20 || c == 0x7F) {
      append_code(out, c);
    } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xA0 &&
               static_cast<unsigned char>(s[i + 1]) >= 0x80) {
      append_code(out, static_cast<unsigned char>(s[i + 1]));  // C1 controls: U+0080..U+009F
      ++i;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back(quote);
}

// Declared ahead because the helpers below call it for children, while it reaches them through
// render_body.
void render_at(std::string& out, const Content& c, unsigned depth, bool idx);

void render_list(std::string& out, const std::vector<Content>& items, char open, char close, unsigned depth, bool idx) {
  out.push_back(open);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.append(", ");
    render_at(out, items[i], depth + 1, idx);
  }
  out.push_back(close);
}

void render_fields(std::string& out, const std::vector<Field>& fields, unsigned depth, bool idx) {
  if (fields.empty()) return void(out.append(" {}"));
  out.append(" { ");
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out.append(", ");
    out.append(fields[i].first);
    out.append(": ");
    // The name is still printed, but the value is not walked at all, so nothing nested under a
    // secret field reaches the text.
    if (is_secret_name(fields[i].first)) out.append(base::describe::kRedacted);
    else render_at(out, fields[i].second, depth + 1, idx);
  }
  out.append(" }");
}

// Unit data adds nothing after the name. A newtype and a one-element tuple both print as one value
// in parentheses, so the text does not tell them apart.
void render_data(std::string& out, const Content& c, unsigned depth, bool idx) {
  switch (c.data) {
    case Data::Unit: return;
    case Data::Newtype: return render_list(out, c.items, '(', ')', depth, idx);
    case Data::Tuple: return render_list(out, c.items, '(', ')', depth, idx);
    case Data::Fields: return render_fields(out, c.fields, depth, idx);
  }
}

void render_body(std::string& out, const Content& c, unsigned depth, bool idx) {
  switch (c.kind) {
    case Kind::Unit: return void(out.append("()"));
    case Kind::Bool: return void(out.append(c.b ? "true" : "false"));
    case Kind::I8: append_i128(out, c.s_); return void(out.append("i8"));
    case Kind::I16: append_i128(out, c.s_); return void(out.append("i16"));
    case Kind::I32: append_i128(out, c.s_); return void(out.append("i32"));
    case Kind::I64: append_i128(out, c.s_); return void(out.append("i64"));
    case Kind::I128: append_i128(out, c.s_); return void(out.append("i128"));
    case Kind::U8: append_u128(out, c.u_); return void(out.append("u8"));
    case Kind::U16: append_u128(out, c.u_); return void(out.append("u16"));
    case Kind::U32: append_u128(out, c.u_); return void(out.append("u32"));
    case Kind::U64: append_u128(out, c.u_); return void(out.append("u64"));
    case Kind::U128: append_u128(out, c.u_); return void(out.append("u128"));
    case Kind::F32: append_float(out, c.f32_); return void(out.append("f32"));
    case Kind::F64: append_float(out, c.f64_); return void(out.append("f64"));
    // The character is encoded to UTF-8 first so that it shares the string escaping, with the
    // apostrophe as the quote to escape.
    case Kind::Char: {
      std::string s;
      append_utf8(s, c.ch);
      return append_escaped(out, s, '\'');
    }
    case Kind::String: return append_escaped(out, c.text, '"');
    case Kind::Bytes: {
      out.append("&[");
      for (std::size_t i = 0; i < c.byte_data.size(); ++i) {
        if (i) out.append(", ");
        append_u128(out, c.byte_data[i]);
      }
      return void(out.push_back(']'));
    }
    case Kind::Seq: return render_list(out, c.items, '[', ']', depth, idx);
    case Kind::Tuple: return render_list(out, c.items, '(', ')', depth, idx);
    case Kind::Map: {
      if (c.entries.empty()) return void(out.append("{}"));
      out.append("{ ");
      for (std::size_t i = 0; i < c.entries.size(); ++i) {
        if (i) out.append(", ");
        const auto& [k, v] = c.entries[i];
        render_at(out, k, depth + 1, idx);
        out.append(": ");
        // Only string keys can match a secret name, and the raw text is compared, not the quoted
        // and escaped form just printed.
        if (k.kind == Kind::String && is_secret_name(k.text)) out.append(base::describe::kRedacted);
        else render_at(out, v, depth + 1, idx);
      }
      return void(out.append(" }"));
    }
    case Kind::Option:
      if (c.items.empty()) return void(out.append("None"));
      out.append("Some(");
      render_at(out, c.items.front(), depth + 1, idx);
      return void(out.push_back(')'));
    case Kind::Struct:
      out.append(c.name);
      return render_data(out, c, depth, idx);
    // With indexes on, a newtype variant String of type Id, index 1, holding the string abc prints
    // as Id::String#1("abc"); with them off, the #1 is left out.
    case Kind::Enum:
      out.append(c.name);
      out.append("::");
      out.append(c.variant);
      if (idx) {
        out.push_back('#');
        append_u128(out, c.index);
      }
      return render_data(out, c, depth, idx);
  }
}

void render_at(std::string& out, const Content& c, unsigned depth, bool idx) {
  // The root has depth 0, so nodes at depths 0 to 256 are shown and a child at depth 257 becomes
  // the ellipsis. The list of a wide node is not shortened by this.
  if (depth > kRenderDepth) return void(out.append("…"));
  if (!base::stack::deep([&] { render_body(out, c, depth, idx); })) out.append("…");
}

}  // namespace

namespace walk {
void note_engine_secrets();
}

// Appends to out without clearing it, so a caller can print into the middle of a longer message.
void render(std::string& out, const Content& c, bool indexes) {
  // The secret names of every engine type, before any node is shown.
  walk::note_engine_secrets();
  render_at(out, c, 0, indexes);
}
std::string render(const Content& c, bool indexes) {
  std::string s;
  render(s, c, indexes);
  return s;
}

}  // namespace sdk::content
