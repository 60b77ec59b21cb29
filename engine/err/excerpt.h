#pragma once
// The text an error shows of a user's data (a value, a record id, an index
// key): whole when it is at most kExcerptBytes, else its first kExcerptBytes
// in whole characters and a mark that says how much was kept. A value an
// error could not convert may be gigabytes long.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace engine::err {

inline constexpr std::size_t kExcerptBytes = 1024;

// Ends a text that a writer stopped at kExcerptBytes: drops the last
// character when the stop split it, then appends the mark of the cut.
void mark_cut(std::string& text);

// An error field's text, cut as it is made: no raiser cuts by hand, and none
// can hand over a whole text by mistake.
class Excerpt {
 public:
  Excerpt(std::string text);
  Excerpt(std::string_view text);
  Excerpt(const char* text);
  // A value, a record id or another error's payload, written within the size
  // by its own fmt_excerpt, never whole first.
  template <class T>
    requires requires(const T& v, std::string& out) { v.fmt_excerpt(out); }
  Excerpt(const T& v) {
    v.fmt_excerpt(text_);
  }

  const std::string& text() const { return text_; }
  std::string take() && { return std::move(text_); }

 private:
  friend class Error;
  struct Kept {};
  // A text that is an excerpt already (another error's field).
  Excerpt(Kept, std::string text) : text_(std::move(text)) {}

  std::string text_;
};

}  // namespace engine::err
