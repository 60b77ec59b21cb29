#include "sdk/json/json.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/float_text.h"

namespace sdk::json {

Json& Object::set(std::string key, Json value) {
  for (auto& [k, v] : entries_)
    if (k == key) return v = std::move(value);
  return entries_.emplace_back(std::move(key), std::move(value)).second;
}

const Json* Object::find(std::string_view key) const {
  for (const auto& [k, v] : entries_)
    if (k == key) return &v;
  return nullptr;
}

Json* Object::find(std::string_view key) {
  for (auto& [k, v] : entries_)
    if (k == key) return &v;
  return nullptr;
}

namespace {

bool has_children(const Json::Storage& s) {
  if (auto* a = std::get_if<Array>(&s)) return !a->empty();
  if (auto* o = std::get_if<Object>(&s)) return !o->empty();
  return false;
}

// Moves the children of `s` into `work`, leaving `s` a leaf.
void take_children(Json::Storage& s, std::vector<Json>& work) {
  if (auto* a = std::get_if<Array>(&s)) {
    for (auto& c : *a)
      if (has_children(c.storage())) work.push_back(std::move(c));
    a->clear();
  } else if (auto* o = std::get_if<Object>(&s)) {
    for (auto& [k, c] : o->entries())
      if (has_children(c.storage())) work.push_back(std::move(c));
    o->entries().clear();
  }
}

void flatten(Json::Storage& s) {
  if (!has_children(s)) return;
  std::vector<Json> work;
  take_children(s, work);
  while (!work.empty()) {
    Json j = std::move(work.back());
    work.pop_back();
    take_children(j.storage(), work);
  }
}

// A shallow copy of `from`: containers sized, their elements still null.
Json::Storage shell_of(const Json::Storage& from) {
  if (auto* a = std::get_if<Array>(&from)) return Array(a->size());
  if (auto* o = std::get_if<Object>(&from)) {
    Object copy;
    copy.entries().reserve(o->size());
    for (const auto& [k, v] : *o) copy.entries().emplace_back(k, Json());
    return copy;
  }
  return from;
}

void deep_copy(const Json& from, Json& to) {
  std::vector<std::pair<const Json*, Json*>> work{{&from, &to}};
  while (!work.empty()) {
    auto [src, dst] = work.back();
    work.pop_back();
    dst->storage() = shell_of(src->storage());
    if (src->is_array()) {
      const auto& sa = src->as_array();
      auto& da = dst->as_array();
      for (std::size_t i = 0; i < sa.size(); ++i) work.emplace_back(&sa[i], &da[i]);
    } else if (src->is_object()) {
      const auto& so = src->as_object().entries();
      auto& doe = dst->as_object().entries();
      for (std::size_t i = 0; i < so.size(); ++i) work.emplace_back(&so[i].second, &doe[i].second);
    }
  }
}

}  // namespace

Json::~Json() { flatten(v_); }

Json& Json::operator=(Json&& o) noexcept {
  if (this != &o) {
    Json old(std::move(*this));
    v_ = std::move(o.v_);
  }
  return *this;
}

Json::Json(const Json& o) { deep_copy(o, *this); }

Json& Json::operator=(const Json& o) {
  if (this != &o) {
    Json copy(o);
    *this = std::move(copy);
  }
  return *this;
}

bool operator==(const Json& a, const Json& b) {
  std::vector<std::pair<const Json*, const Json*>> work{{&a, &b}};
  while (!work.empty()) {
    auto [x, y] = work.back();
    work.pop_back();
    if (x->kind() != y->kind()) return false;
    switch (x->kind()) {
      case Json::Kind::Array: {
        const auto &xa = x->as_array(), &ya = y->as_array();
        if (xa.size() != ya.size()) return false;
        for (std::size_t i = 0; i < xa.size(); ++i) work.emplace_back(&xa[i], &ya[i]);
        break;
      }
      case Json::Kind::Object: {
        const auto &xo = x->as_object().entries(), &yo = y->as_object().entries();
        if (xo.size() != yo.size()) return false;
        for (std::size_t i = 0; i < xo.size(); ++i) {
          if (xo[i].first != yo[i].first) return false;
          work.emplace_back(&xo[i].second, &yo[i].second);
        }
        break;
      }
      default:
        if (x->storage() != y->storage()) return false;
    }
  }
  return true;
}

bool operator==(const Object& a, const Object& b) { return Json(a) == Json(b); }

namespace {

// Which bytes are escaped: by what each adds beside itself, one for the
// two-character escapes, five for \u00XX, none for a byte written as is.
constexpr std::array<std::uint8_t, 256> kEscapeExtra = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 5;
  for (const char c : {'"', '\\', '\b', '\f', '\n', '\r', '\t'}) t[static_cast<unsigned char>(c)] = 1;
  return t;
}();

// The eight bytes at `p` with the high bit of each byte that needs an
// escape set (below 0x20, a quote, a backslash). Only bits above the first
// such byte may be set for other bytes, so the lowest set bit is exact.
std::uint64_t special_bytes(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  const std::uint64_t quote = w ^ (ones * '"'), slash = w ^ (ones * '\\');
  return ((w - ones * 0x20) | (quote - ones) | (slash - ones)) & ~w & highs;
}

// Where the next byte that needs an escape lies, from `i` on (the size
// when none does).
std::size_t next_special(std::string_view s, std::size_t i) {
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= s.size(); i += 8)
      if (const std::uint64_t m = special_bytes(s.data() + i))
        return i + static_cast<std::size_t>(std::countr_zero(m) / 8);
  }
  for (; i < s.size(); ++i)
    if (kEscapeExtra[static_cast<unsigned char>(s[i])] != 0) return i;
  return s.size();
}

#if defined(__SSE2__)
// The bits of the sixteen bytes at `p` that need an escape.
unsigned special_mask(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1f)), v);
  const __m128i marks = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, marks)));
}
#endif

// The room the quoted, escaped text takes.
std::size_t escaped_size(std::string_view s) {
  std::size_t room = s.size() + 2, i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= s.size(); i += 16)
    for (unsigned m = special_mask(s.data() + i); m != 0; m &= m - 1)
      room += kEscapeExtra[static_cast<unsigned char>(s[i + static_cast<std::size_t>(std::countr_zero(m))])];
#endif
  for (i = next_special(s, i); i < s.size(); i = next_special(s, i + 1))
    room += kEscapeExtra[static_cast<unsigned char>(s[i])];
  return room;
}

char* put_escape(char* p, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  *p++ = '\\';
  switch (c) {
    case '"': *p++ = '"'; break;
    case '\\': *p++ = '\\'; break;
    case '\b': *p++ = 'b'; break;
    case '\f': *p++ = 'f'; break;
    case '\n': *p++ = 'n'; break;
    case '\r': *p++ = 'r'; break;
    case '\t': *p++ = 't'; break;
    default:
      *p++ = 'u';
      *p++ = '0';
      *p++ = '0';
      *p++ = kHex[c >> 4];
      *p++ = kHex[c & 15];
  }
  return p;
}

}  // namespace

// Written in place in one pass, into room for the longest form (six bytes
// for one), which is not cleared first: code is full of quotes,
// backslashes and line feeds, and one append per escape costs more than
// the bytes. Where the buffer lacks that room, the text is sized first, so
// that a long reply does not grow for room it never uses. Sixteen bytes go
// over at a time, copied before they are looked at: the room left is never
// less than the rest of the text, so the copy stays inside it, and the
// bytes past an escape are copied again after it.
void append_string(std::string& out, std::string_view s) {
  const std::size_t at = out.size();
  std::size_t room = s.size() * 6 + 2;
  if (out.capacity() - at < room) room = escaped_size(s);
  out.resize_and_overwrite(at + room, [&](char* buf, std::size_t) {
    char* p = buf + at;
    *p++ = '"';
    std::size_t i = 0;
#if defined(__SSE2__)
    while (i + 16 <= s.size()) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i)));
      const unsigned m = special_mask(s.data() + i);
      if (m == 0) {
        i += 16;
        p += 16;
        continue;
      }
      const auto k = static_cast<std::size_t>(std::countr_zero(m));
      p = put_escape(p + k, static_cast<unsigned char>(s[i + k]));
      i += k + 1;
    }
#endif
    std::size_t run = i;
    for (i = next_special(s, i); i < s.size(); i = next_special(s, i + 1)) {
      std::memcpy(p, s.data() + run, i - run);
      p += i - run;
      run = i + 1;
      p = put_escape(p, static_cast<unsigned char>(s[i]));
    }
    // An empty view may hold no address at all, which memcpy must not see.
    if (run < s.size()) std::memcpy(p, s.data() + run, s.size() - run);
    p += s.size() - run;
    *p++ = '"';
    return static_cast<std::size_t>(p - buf);
  });
}

namespace {

void write_leaf(const Json& j, std::string& out) {
  char buf[24];
  switch (j.kind()) {
    case Json::Kind::Null: out.append("null"); break;
    case Json::Kind::Bool: out.append(j.as_bool() ? "true" : "false"); break;
    case Json::Kind::U64: out.append(buf, std::to_chars(buf, buf + sizeof buf, j.as_u64()).ptr); break;
    case Json::Kind::I64: out.append(buf, std::to_chars(buf, buf + sizeof buf, j.as_i64()).ptr); break;
    case Json::Kind::F64:
      if (std::isfinite(j.as_f64())) base::float_text::append(out, j.as_f64(), base::float_text::kJson);
      else out.append("null");
      break;
    case Json::Kind::String: append_string(out, j.as_string()); break;
    default: break;
  }
}

}  // namespace

void to_text(const Json& root, std::string& out) {
  // Each frame is a container being written and the position of its next item.
  struct Frame {
    const Json* j;
    std::size_t next;
  };
  std::vector<Frame> stack;
  const Json* at = &root;
  for (;;) {
    if (at) {
      if (at->is_array() || at->is_object()) {
        out.push_back(at->is_array() ? '[' : '{');
        stack.push_back({at, 0});
      } else {
        write_leaf(*at, out);
      }
      at = nullptr;
    }
    if (stack.empty()) return;
    Frame& f = stack.back();
    const std::size_t size = f.j->is_array() ? f.j->as_array().size() : f.j->as_object().size();
    if (f.next == size) {
      out.push_back(f.j->is_array() ? ']' : '}');
      stack.pop_back();
      continue;
    }
    if (f.next > 0) out.push_back(',');
    if (f.j->is_array()) {
      at = &f.j->as_array()[f.next];
    } else {
      const auto& e = f.j->as_object().entries()[f.next];
      append_string(out, e.first);
      out.push_back(':');
      at = &e.second;
    }
    ++f.next;
  }
}

std::string to_text(const Json& j) {
  std::string s;
  to_text(j, s);
  return s;
}

}  // namespace sdk::json
