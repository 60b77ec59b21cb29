#pragma once
// Structural diagnostic text: the shape every engine type's debug form takes.
//   compact: Name { a: 1, b: "x" }   Name(1, 2)   [1, 2]   {"k": 1}
//   pretty:  one item per line, four more spaces per level, each item
//            followed by ",", the closing bracket on a line of its own.
// Nested builders share one DebugOut, whose indentation applies at every line
// start, so a type writes its fields without knowing how deep it sits.
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

class DebugOut {
 public:
  DebugOut(std::string& out, bool pretty) : out_(out), pretty_(pretty) {}

  bool pretty() const { return pretty_; }
  // Raw text, indented at line starts.
  void write(std::string_view s);

  void quoted(std::string_view s);  // the quoted form, see append_quoted
  void u64(std::uint64_t v);
  void i64(std::int64_t v);
  void f64(double v);  // always with a fractional part: 1.0, NaN, inf
  void boolean(bool v) { write(v ? "true" : "false"); }

 private:
  friend class DebugStruct;
  friend class DebugTuple;
  friend class DebugSeq;
  std::string& out_;
  bool pretty_;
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
// every double quote and backslash, \t \r \n \0, other control characters
// as \u{hex}.
void append_quoted(std::string& out, std::string_view s);

// Shortest text that reads back as the same double, never in exponent form;
// "NaN", "inf", "-inf".
void append_f64(std::string& out, double v);

}  // namespace base
