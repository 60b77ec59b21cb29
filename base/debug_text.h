#pragma once
// Structural diagnostic text: the shape every engine type's debug form takes.
//   compact: Name { a: 1, b: "x" }   Name(1, 2)   [1, 2]   {"k": 1}
//   pretty:  one item per line, four more spaces per level, each item
//            followed by ",", the closing bracket on a line of its own.
// Nested builders share one DebugOut, whose indentation applies at every line
// start, so a type writes its fields without knowing how deep it sits.
//
// The text goes to a growing string (which never fails) or to an output
// stream. The stream's first failure stops the text: nothing is written
// after it, and the caller who made the DebugOut reads it from failed(). A
// string sink with a cap keeps the text until it holds that many bytes and
// drops the rest (clipped()): for an excerpt of a value that may be huge.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace base {

class DebugOut {
 public:
  DebugOut(std::string& out, bool pretty, std::size_t cap = SIZE_MAX) : str_(&out), cap_(cap), pretty_(pretty) {}
  DebugOut(std::ostream& out, bool pretty) : os_(&out), pretty_(pretty) {}

  bool pretty() const { return pretty_; }
  // The sink has failed; every write since has been dropped.
  bool failed() const { return failed_; }
  // The cap dropped part of the text.
  bool clipped() const { return clipped_; }
  // Raw text, indented at line starts.
  void write(std::string_view s);

  void quoted(std::string_view s);  // the quoted form, see append_quoted
  void u64(std::uint64_t v);
  void i64(std::int64_t v);
  // Shortest round-trip digits, always with a fractional part or an
  // exponent: 1.0, 1e16, 1.5e-5, NaN, inf, -inf.
  void f64(double v);
  void f32(float v);  // the same on single precision
  void boolean(bool v) { write(v ? "true" : "false"); }

  // A one-dimensional numeric array: its values, shape, strides, layout and
  // dimension count, on one line in both forms. The compact form cuts 500
  // values or more to the first and last five around "...".
  void array(std::span<const double> v, std::int64_t stride = 1);
  void array(std::span<const float> v, std::int64_t stride = 1);
  void array(std::span<const std::int64_t> v, std::int64_t stride = 1);
  void array(std::span<const std::int32_t> v, std::int64_t stride = 1);
  void array(std::span<const std::int16_t> v, std::int64_t stride = 1);

 private:
  friend class DebugStruct;
  friend class DebugTuple;
  friend class DebugSeq;
  void put(std::string_view s);
  template <class T, class F>
  void numbers(std::span<const T> v, std::int64_t stride, F&& one);
  std::string* str_ = nullptr;
  std::ostream* os_ = nullptr;
  std::size_t cap_ = SIZE_MAX;
  bool pretty_;
  bool failed_ = false;
  bool clipped_ = false;
  bool line_start_ = false;
  int depth_ = 0;
};

// Name { a: 1 } — a struct without fields writes its name alone.
class DebugStruct {
 public:
  DebugStruct(DebugOut& o, std::string_view name) : o_(o) { o_.write(name); }
  template <class F>
  DebugStruct& field(std::string_view name, F&& body) {
    begin(name);
    body();
    end();
    return *this;
  }
  void finish();

 private:
  void begin(std::string_view name);
  void end();
  DebugOut& o_;
  bool any_ = false;
};

// Name(a, b) — an empty name gives a bare tuple, "(a,)" when it has one item.
class DebugTuple {
 public:
  DebugTuple(DebugOut& o, std::string_view name) : o_(o), unnamed_(name.empty()) { o_.write(name); }
  template <class F>
  DebugTuple& item(F&& body) {
    begin();
    body();
    end();
    return *this;
  }
  void finish();

 private:
  void begin();
  void end();
  DebugOut& o_;
  bool unnamed_;
  std::size_t count_ = 0;
};

// [a, b] and {k: v}.
class DebugSeq {
 public:
  enum Brackets { List, Map, Set };
  DebugSeq(DebugOut& o, Brackets b);
  template <class F>
  DebugSeq& item(F&& body) {
    begin();
    body();
    end();
    return *this;
  }
  template <class K, class V>
  DebugSeq& entry(K&& key, V&& value) {
    begin();
    key();
    o_.write(": ");
    value();
    end();
    return *this;
  }
  void finish();

 private:
  void begin();
  void end();
  DebugOut& o_;
  char close_;
  bool any_ = false;
};

// The quoted form of a text: double quotes around it, a backslash before
// every double quote and backslash, \t \r \n \0; \u{hex} for a character
// that is not printable (categories Cc Cf Cs Co Cn Zl Zp, and Zs but the
// space) or that extends a grapheme above U+02FF; \x and two hex digits for
// a byte that is not UTF-8.
void append_quoted(std::string& out, std::string_view s);

// The time span text: whole seconds as "s", else milliseconds "ms",
// microseconds "µs" or nanoseconds "ns", the rest as a decimal fraction of
// the unit without trailing zeros: 0ns, 1.5µs, 999.999999ms, 61s.
void append_duration(std::string& out, std::uint64_t secs, std::uint32_t nanos);

// Shortest text that reads back as the same double, never in exponent form;
// "NaN", "inf", "-inf". The plain form of messages; the diagnostic text
// writes floats with DebugOut::f64.
void append_f64(std::string& out, double v);

}  // namespace base
