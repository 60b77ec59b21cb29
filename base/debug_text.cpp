#include "base/debug_text.h"

#include <charconv>
#include <cmath>

namespace base {

void DebugOut::write(std::string_view s) {
  if (!pretty_) {
    out_.append(s);
    return;
  }
  for (char c : s) {
    if (line_start_ && c != '\n') out_.append(static_cast<std::size_t>(depth_) * 4, ' ');
    out_.push_back(c);
    line_start_ = c == '\n';
  }
}

void DebugOut::quoted(std::string_view s) {
  std::string t;
  append_quoted(t, s);
  write(t);
}

void DebugOut::u64(std::uint64_t v) { write(std::to_string(v)); }
void DebugOut::i64(std::int64_t v) { write(std::to_string(v)); }

void DebugOut::f64(double v) {
  std::string t;
  append_f64(t, v);
  if (std::isfinite(v) && t.find('.') == std::string::npos) t += ".0";
  write(t);
}

void DebugStruct::begin(std::string_view name) {
  if (o_.pretty_) {
    if (!any_) o_.write(" {\n");
    ++o_.depth_;
  } else {
    o_.write(any_ ? ", " : " { ");
  }
  o_.write(name);
  o_.write(": ");
}

void DebugStruct::end() {
  if (o_.pretty_) {
    o_.write(",\n");
    --o_.depth_;
  }
  any_ = true;
}

void DebugStruct::finish() {
  if (any_) o_.write(o_.pretty_ ? "}" : " }");
}

void DebugTuple::begin() {
  if (o_.pretty_) {
    if (count_ == 0) o_.write("(\n");
    ++o_.depth_;
  } else {
    o_.write(count_ == 0 ? "(" : ", ");
  }
}

void DebugTuple::end() {
  if (o_.pretty_) {
    o_.write(",\n");
    --o_.depth_;
  }
  ++count_;
}

void DebugTuple::finish() {
  if (count_ == 0) {
    if (unnamed_) o_.write("()");
    return;
  }
  if (count_ == 1 && unnamed_ && !o_.pretty_) o_.write(",");
  o_.write(")");
}

DebugSeq::DebugSeq(DebugOut& o, Brackets b) : o_(o), close_(b == List ? ']' : '}') {
  o_.write(b == List ? "[" : "{");
}

void DebugSeq::begin() {
  if (o_.pretty_) {
    if (!any_) o_.write("\n");
    ++o_.depth_;
  } else if (any_) {
    o_.write(", ");
  }
}

void DebugSeq::end() {
  if (o_.pretty_) {
    o_.write(",\n");
    --o_.depth_;
  }
  any_ = true;
}

void DebugSeq::finish() { o_.write(std::string_view(&close_, 1)); }

void append_quoted(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    unsigned cp = c;
    // C1 controls arrive as the two bytes C2 80..C2 9F.
    bool c1 = c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
              static_cast<unsigned char>(s[i + 1]) <= 0x9F;
    if (c1) cp = static_cast<unsigned char>(s[++i]);
    if (cp < 0x20 || cp == 0x7F || c1) {
      out += "\\u{";
      if (cp >= 0x10) out.push_back(hex[cp >> 4]);
      out.push_back(hex[cp & 0xF]);
      out.push_back('}');
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
}

void append_f64(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  out.append(buf, r.ptr);
}

}  // namespace base
