#include "sdk/content/notation.h"

#include <charconv>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

#include "base/stack.h"

namespace sdk::content {
namespace {

std::string_view intern(std::string_view s) {
  static std::mutex lock;
  static std::set<std::string, std::less<>> pool;
  std::lock_guard g(lock);
  auto it = pool.find(s);
  if (it == pool.end()) it = pool.emplace(s).first;
  return *it;
}

// Past this depth the text is refused rather than read on a thin stack.
constexpr unsigned kNotationDepth = 4096;

class NotationReader {
 public:
  explicit NotationReader(std::string_view t) : t_(t) {}

  base::Result<Content> all() {
    auto c = node(0);
    if (!c) return c;
    blank();
    if (at_ != t_.size()) return fail("trailing text");
    return c;
  }

 private:
  std::string_view t_;
  std::size_t at_ = 0;

  std::unexpected<std::string> fail(std::string what) const {
    return std::unexpected(what + " at offset " + std::to_string(at_));
  }
  void blank() {
    while (at_ < t_.size() && (t_[at_] == ' ' || t_[at_] == '\n' || t_[at_] == '\t' || t_[at_] == '\r')) ++at_;
  }
  bool eat(std::string_view s) {
    blank();
    if (t_.substr(at_, s.size()) == s) {
      at_ += s.size();
      return true;
    }
    return false;
  }
  bool peek(char c) {
    blank();
    return at_ < t_.size() && t_[at_] == c;
  }
  static bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == ':' || c == '<' || c == '>';
  }

  base::Result<std::vector<Content>> list(char close, unsigned depth) {
    std::vector<Content> items;
    if (eat(std::string_view(&close, 1))) return items;
    for (;;) {
      auto c = node(depth + 1);
      if (!c) return std::unexpected(c.error());
      items.push_back(std::move(*c));
      if (eat(std::string_view(&close, 1))) return items;
      if (!eat(",")) return fail("expected , or the list's end");
    }
  }

  base::Result<std::string> quoted(char q) {
    std::string s;
    ++at_;
    while (at_ < t_.size() && t_[at_] != q) {
      char c = t_[at_++];
      if (c != '\\') {
        s.push_back(c);
        continue;
      }
      if (at_ >= t_.size()) return fail("unfinished escape");
      c = t_[at_++];
      switch (c) {
        case 'n': s.push_back('\n'); break;
        case 'r': s.push_back('\r'); break;
        case 't': s.push_back('\t'); break;
        case 'u': {
          if (at_ >= t_.size() || t_[at_] != '{') return fail("expected {");
          const auto end = t_.find('}', at_);
          if (end == std::string_view::npos) return fail("unfinished \\u{");
          std::uint32_t cp = 0;
          auto [p, ec] = std::from_chars(t_.data() + at_ + 1, t_.data() + end, cp, 16);
          if (ec != std::errc() || p != t_.data() + end) return fail("bad code point");
          append_utf8(s, static_cast<char32_t>(cp));
          at_ = end + 1;
          break;
        }
        default: s.push_back(c);
      }
    }
    if (at_ >= t_.size()) return fail("unfinished text");
    ++at_;
    return s;
  }

  static char32_t first_char(std::string_view s) {
    const auto b = static_cast<unsigned char>(s[0]);
    if (b < 0x80 || s.size() < 2) return b;
    if (b < 0xE0) return ((b & 0x1F) << 6) | (s[1] & 0x3F);
    if (b < 0xF0 || s.size() < 4) return ((b & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F);
    return ((b & 0x07) << 18) | ((s[1] & 0x3F) << 12) | ((s[2] & 0x3F) << 6) | (s[3] & 0x3F);
  }

  base::Result<Content> number() {
    const std::size_t start = at_;
    if (t_[at_] == '-') ++at_;
    std::string_view rest = t_.substr(at_);
    std::string digits;
    bool special = false;
    if (rest.starts_with("NaN") || rest.starts_with("inf")) {
      digits = std::string(t_.substr(start, at_ - start)) + std::string(rest.substr(0, 3));
      at_ += 3;
      special = true;
    } else {
      while (at_ < t_.size() && (std::isdigit(static_cast<unsigned char>(t_[at_])) || t_[at_] == '.' ||
                                 t_[at_] == 'e' || t_[at_] == 'E' ||
                                 ((t_[at_] == '+' || t_[at_] == '-') && (t_[at_ - 1] == 'e' || t_[at_ - 1] == 'E'))))
        ++at_;
      digits = std::string(t_.substr(start, at_ - start));
    }
    std::size_t s = at_;
    while (at_ < t_.size() && std::isalnum(static_cast<unsigned char>(t_[at_]))) ++at_;
    const std::string_view suffix = t_.substr(s, at_ - s);
    if (suffix == "f64" || suffix == "f32") {
      const double x = special ? std::strtod(digits.c_str(), nullptr) : std::strtod(digits.c_str(), nullptr);
      if (suffix == "f32") return Content::f32(std::strtof(digits.c_str(), nullptr));
      return Content::f64(x);
    }
    if (special || suffix.size() < 2) return fail("a number needs its kind suffix");
    const bool neg = digits.starts_with('-');
    unsigned __int128 mag = 0;
    for (char c : std::string_view(digits).substr(neg ? 1 : 0)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return fail("bad integer");
      mag = mag * 10 + static_cast<unsigned>(c - '0');
    }
    const __int128 sv = neg ? -static_cast<__int128>(mag) : static_cast<__int128>(mag);
    if (suffix == "i8") return Content::i8(static_cast<std::int8_t>(sv));
    if (suffix == "i16") return Content::i16(static_cast<std::int16_t>(sv));
    if (suffix == "i32") return Content::i32(static_cast<std::int32_t>(sv));
    if (suffix == "i64") return Content::i64(static_cast<std::int64_t>(sv));
    if (suffix == "i128") return Content::i128(sv);
    if (neg) return fail("an unsigned number with a sign");
    if (suffix == "u8") return Content::u8(static_cast<std::uint8_t>(mag));
    if (suffix == "u16") return Content::u16(static_cast<std::uint16_t>(mag));
    if (suffix == "u32") return Content::u32(static_cast<std::uint32_t>(mag));
    if (suffix == "u64") return Content::u64(static_cast<std::uint64_t>(mag));
    if (suffix == "u128") return Content::u128(mag);
    return fail("unknown number kind");
  }

  // The data after a struct's or variant's name.
  base::Result<Content> data(Content c, unsigned depth) {
    blank();
    if (peek('(')) {
      ++at_;
      auto items = list(')', depth);
      if (!items) return std::unexpected(items.error());
      c.data = items->size() == 1 ? Data::Newtype : Data::Tuple;
      c.items = std::move(*items);
    } else if (peek('{')) {
      ++at_;
      c.data = Data::Fields;
      if (eat("}")) return c;
      for (;;) {
        blank();
        const std::size_t s = at_;
        while (at_ < t_.size() && name_char(t_[at_]) && t_[at_] != ':') ++at_;
        if (s == at_) return fail("expected a field name");
        const std::string_view name = intern(t_.substr(s, at_ - s));
        if (!eat(":")) return fail("expected :");
        auto v = node(depth + 1);
        if (!v) return v;
        c.fields.emplace_back(name, std::move(*v));
        if (eat("}")) return c;
        if (!eat(",")) return fail("expected , or }");
      }
    }
    return c;
  }

  // Each level asks for room on the stack: a thread's stack holds fewer
  // than kNotationDepth levels of these frames (a sanitizer's, not even the
  // main thread's), so a read that runs low goes on on a fresh one.
  base::Result<Content> node(unsigned depth) {
    if (depth > kNotationDepth) return fail("nesting too deep");
    auto r = base::stack::deep([&] { return node_here(depth); });
    if (!r) return fail("nesting too deep");
    return std::move(*r);
  }

  base::Result<Content> node_here(unsigned depth) {
    blank();
    if (at_ >= t_.size()) return fail("expected a node");
    const char c = t_[at_];
    if (c == '(') {
      ++at_;
      if (eat(")")) return Content::unit();
      auto items = list(')', depth);
      if (!items) return std::unexpected(items.error());
      return Content::tuple(std::move(*items));
    }
    if (c == '[') {
      ++at_;
      auto items = list(']', depth);
      if (!items) return std::unexpected(items.error());
      return Content::seq(std::move(*items));
    }
    if (c == '&') {
      ++at_;
      if (!eat("[")) return fail("expected [");
      std::vector<std::uint8_t> b;
      if (eat("]")) return Content::bytes(std::move(b));
      for (;;) {
        blank();
        unsigned v = 0;
        auto [p, ec] = std::from_chars(t_.data() + at_, t_.data() + t_.size(), v);
        if (ec != std::errc() || v > 255) return fail("expected a byte");
        at_ = static_cast<std::size_t>(p - t_.data());
        b.push_back(static_cast<std::uint8_t>(v));
        if (eat("]")) return Content::bytes(std::move(b));
        if (!eat(",")) return fail("expected , or ]");
      }
    }
    if (c == '{') {
      ++at_;
      std::vector<Entry> entries;
      if (eat("}")) return Content::map(std::move(entries));
      for (;;) {
        auto k = node(depth + 1);
        if (!k) return k;
        if (!eat(":")) return fail("expected :");
        auto v = node(depth + 1);
        if (!v) return v;
        entries.emplace_back(std::move(*k), std::move(*v));
        if (eat("}")) return Content::map(std::move(entries));
        if (!eat(",")) return fail("expected , or }");
      }
    }
    if (c == '"') {
      auto s = quoted('"');
      if (!s) return std::unexpected(s.error());
      return Content::string(std::move(*s));
    }
    if (c == '\'') {
      auto s = quoted('\'');
      if (!s) return std::unexpected(s.error());
      if (s->empty()) return fail("empty character");
      return Content::character(first_char(*s));
    }
    if (c == '-' || std::isdigit(static_cast<unsigned char>(c)) || t_.substr(at_).starts_with("NaN") ||
        t_.substr(at_).starts_with("inf"))
      return number();
    const std::size_t s = at_;
    while (at_ < t_.size() && name_char(t_[at_])) ++at_;
    if (s == at_) return fail("unexpected character");
    std::string_view word = t_.substr(s, at_ - s);
    // A field-name colon right after a word belongs to the map or struct.
    while (word.ends_with(':') && !word.ends_with("::")) {
      word.remove_suffix(1);
      --at_;
    }
    if (word == "true" || word == "false") return Content::boolean(word == "true");
    if (word == "None") return Content::none();
    if (word == "Some") {
      if (!eat("(")) return fail("expected (");
      auto inner = node(depth + 1);
      if (!inner) return inner;
      if (!eat(")")) return fail("expected )");
      return Content::some(std::move(*inner));
    }
    if (at_ < t_.size() && t_[at_] == '#') {
      const auto sep = word.rfind("::");
      if (sep == std::string_view::npos) return fail("an enum node needs Name::Variant");
      ++at_;
      const std::size_t d = at_;
      while (at_ < t_.size() && std::isdigit(static_cast<unsigned char>(t_[at_]))) ++at_;
      std::uint32_t index = 0;
      std::from_chars(t_.data() + d, t_.data() + at_, index);
      Content e = Content::unit_variant(intern(word.substr(0, sep)), index, intern(word.substr(sep + 2)));
      return data(std::move(e), depth);
    }
    return data(Content::unit_struct(intern(word)), depth);
  }
};

}  // namespace

base::Result<Content> parse_notation(std::string_view text) {
  NotationReader r(text);
  auto out = base::stack::deep([&] { return r.all(); });
  if (!out) return std::unexpected(std::string("nesting too deep"));
  return std::move(*out);
}

}  // namespace sdk::content
