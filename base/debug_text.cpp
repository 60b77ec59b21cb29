/*
 * Renders values as debug text, either on one line or indented over several. Output made through
 * DebugOut passes through write, which indents in the pretty form, and then put, which appends to
 * a capped string or writes to a stream. The struct, tuple and sequence helpers share the
 * DebugOut's depth: begin raises it and end lowers it, so the two must be paired around each
 * entry, with finish called last. The append functions at the end work on plain strings.
 */
#include "base/debug_text.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ostream>

#include "base/float_text.h"
#include "base/utf8.h"

namespace base {

void DebugOut::put(std::string_view s) {
  if (failed_ || s.empty()) return;
  if (str_) {
    // The min keeps the room left at zero, rather than wrapping, if the string is already past the
    // cap. With a cap of 10 and 8 bytes held, "abcd" adds "ab" and sets clipped_. The cut is by
    // bytes and may split a character.
    if (s.size() > cap_ - std::min(cap_, str_->size())) [[unlikely]] {
      str_->append(s.substr(0, cap_ - std::min(cap_, str_->size())));
      clipped_ = true;
      return;
    }
    str_->append(s);
    return;
  }
  os_->write(s.data(), static_cast<std::streamsize>(s.size()));
  // Once set, this turns later puts into no-ops and ends the loop in write.
  if (!*os_) failed_ = true;
}

// Splits pretty text after each newline and indents a line only when its first text arrives.
// line_start_ carries over between calls, so a line may be built from several writes. A bare
// newline gets no blanks.
void DebugOut::write(std::string_view s) {
  if (!pretty_) return put(s);
  static constexpr std::string_view kBlanks = "                                                                ";
  while (!s.empty() && !failed_) {
    const auto nl = s.find('\n');
    const auto piece = s.substr(0, nl == std::string_view::npos ? s.size() : nl + 1);
    if (line_start_ && piece != "\n")
      for (auto n = static_cast<std::size_t>(depth_) * 4; n > 0;) {
        const auto k = std::min(n, kBlanks.size());
        put(kBlanks.substr(0, k));
        n -= k;
      }
    put(piece);
    line_start_ = piece.back() == '\n';
    s.remove_prefix(piece.size());
  }
}

void DebugOut::quoted(std::string_view s) {
  std::string t;
  // Newlines come out escaped, so quoted text cannot start a new line and pick up indentation.
  append_quoted(t, s);
  write(t);
}

void DebugOut::u64(std::uint64_t v) { write(std::to_string(v)); }
void DebugOut::i64(std::int64_t v) { write(std::to_string(v)); }

namespace {
template <class F>
void float_leaf(std::string& t, F v) {
  if (std::isnan(v)) t += "NaN";
  else if (std::isinf(v)) t += v < 0 ? "-inf" : "inf";
  else float_text::append(t, v, float_text::kDebug);
}
}  // namespace

void DebugOut::f64(double v) {
  std::string t;
  float_leaf(t, v);
  write(t);
}

void DebugOut::f32(float v) {
  std::string t;
  float_leaf(t, v);
  write(t);
}

template <class T, class F>
void DebugOut::numbers(std::span<const T> v, std::int64_t stride, F&& one) {
  // Cut only in the compact form.
  static constexpr std::size_t kCutFrom = 500, kEnds = 5;
  const bool cut = !pretty_ && v.size() >= kCutFrom;
  std::string t = "[";
  for (std::size_t i = 0; i < v.size(); ++i) {
    // For 500 values this prints indexes 0 to 4, then the dots, then jumps to 495 and prints
    // through 499.
    if (cut && i == kEnds) {
      t += ", ...";
      i = v.size() - kEnds;
    }
    if (i) t += ", ";
    one(t, v[i]);
  }
  // The stride is only reported; the elements are read one after another from the span.
  t += "], shape=[" + std::to_string(v.size()) + "], strides=[" + std::to_string(stride) + "], layout=";
  // Contiguous in both orders: flags C, F, c and f (1, 2, 4, 8).
  t += v.size() < 2 || stride == 1 ? "CFcf (0xf)" : "Custom (0x0)";
  t += ", const ndim=1";
  write(t);
}

void DebugOut::array(std::span<const double> v, std::int64_t stride) {
  numbers(v, stride, [](std::string& t, double x) { float_leaf(t, x); });
}
void DebugOut::array(std::span<const float> v, std::int64_t stride) {
  numbers(v, stride, [](std::string& t, float x) { float_leaf(t, x); });
}
void DebugOut::array(std::span<const std::int64_t> v, std::int64_t stride) {
  numbers(v, stride, [](std::string& t, std::int64_t x) { t += std::to_string(x); });
}
void DebugOut::array(std::span<const std::int32_t> v, std::int64_t stride) {
  numbers(v, stride, [](std::string& t, std::int32_t x) { t += std::to_string(x); });
}
void DebugOut::array(std::span<const std::int16_t> v, std::int64_t stride) {
  numbers(v, stride, [](std::string& t, std::int16_t x) { t += std::to_string(x); });
}

void DebugStruct::begin(std::string_view name) {
  if (o_.pretty_) {
    // The brace waits for the first field, so a struct without fields prints no braces at all.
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
    // Indentation is applied when the next text is written, so lowering the depth here puts a
    // closing brace at the outer level.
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
    // begin never ran, so no parenthesis is open yet; an empty named tuple prints nothing here.
    if (unnamed_) o_.write("()");
    return;
  }
  // A single unnamed value reads as "(5,)", which tells it from a parenthesised value. The pretty
  // form already has a comma from end.
  if (count_ == 1 && unnamed_ && !o_.pretty_) o_.write(",");
  o_.write(")");
}

DebugSeq::DebugSeq(DebugOut& o, Brackets b) : o_(o), close_(b == List ? ']' : '}') {
  o_.write(b == List ? "[" : "{");
}

void DebugSeq::begin() {
  if (o_.pretty_) {
    // The bracket is already out, and the line break waits for an entry, so an empty sequence
    // stays "[]" in both forms.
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

namespace {

constexpr char kHex[] = "0123456789abcdef";

bool escaped(char32_t c) {
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    case U_SPACE_SEPARATOR:
      return c != U' ';
    default:
      // Grapheme extenders, such as combining accents, would attach to the character before them,
      // so they are escaped to stay visible.
      return c > 0x2FF && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND);
  }
}

void append_code_point_escape(std::string& out, char32_t c) {
  out += "\\u{";
  bool any = false;
  for (int shift = 20; shift >= 0; shift -= 4) {
    const unsigned d = (c >> shift) & 0xF;
    if (d || any || shift == 0) {
      out.push_back(kHex[d]);
      any = true;
    }
  }
  out.push_back('}');
}

}  // namespace

void append_quoted(std::string& out, std::string_view s) {
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F) {
      if (c == '"' || c == '\\') out.push_back('\\');
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    switch (c) {
      case '\t': out += "\\t"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\0': out += "\\0"; ++i; continue;
      default: break;
    }
    // Kept because decoding moves i: the start is needed both to step one byte past bad input and
    // to copy a good character's bytes unchanged.
    const std::size_t at = i;
    auto cp = decode_utf8(s, i);
    if (!cp) {
      // Only the first byte goes; the next may start a character.
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
      i = at + 1;
    } else if (escaped(*cp)) {
      append_code_point_escape(out, *cp);
    } else {
      out.append(s.substr(at, i - at));
    }
  }
  out.push_back('"');
}

// Picks the largest unit that gives a nonzero whole part, then prints the remainder without
// trailing zeros. 0 s and 1,500,000 ns give "1.5ms"; 2 s and 50,000,000 ns give "2.05s". nanos is
// expected to be below one second.
void append_duration(std::string& out, std::uint64_t secs, std::uint32_t nanos) {
  std::uint64_t whole = secs;
  std::uint32_t rest = nanos;
  int digits = 9;
  std::string_view unit = "s";
  if (secs == 0) {
    if (nanos >= 1'000'000) whole = nanos / 1'000'000, rest = nanos % 1'000'000, digits = 6, unit = "ms";
    else if (nanos >= 1'000) whole = nanos / 1'000, rest = nanos % 1'000, digits = 3, unit = "\u00b5s";
    else whole = nanos, rest = 0, unit = "ns";
  }
  out += std::to_string(whole);
  if (rest) {
    // Filled from the right, so leading zeros of the fraction survive: a rest of 50,000,000 over 9
    // digits becomes "050000000".
    std::string frac(static_cast<std::size_t>(digits), '0');
    for (int k = digits - 1; k >= 0; --k, rest /= 10) frac[static_cast<std::size_t>(k)] = static_cast<char>('0' + rest % 10);
    frac.erase(frac.find_last_not_of('0') + 1);
    out.push_back('.');
    out += frac;
  }
  out += unit;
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
  // Fixed notation never uses an exponent, so very large or small doubles run past 300 characters;
  // 400 holds the longest, which is why the result's error code is not consulted.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  out.append(buf, r.ptr);
}

}  // namespace base
