#pragma once
// A syntax error rendered against its source: the messages and, per place,
// a trimmed excerpt of the source line with the marks' position. This is what
// the engine's InvalidQuery error carries.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/describe.h"
#include "engine/err/error.h"
#include "engine/syn/error.h"

namespace engine::syn {

struct Location {
  std::uint64_t line = 1;    // from 1
  std::uint64_t column = 1;  // from 1, in characters
  friend bool operator==(const Location&, const Location&) = default;
  DESCRIBE(Location, FIELD(line), FIELD(column))

  // Start and end of a span; a span past the text sits at its end.
  static std::pair<Location, Location> range_of_span(std::string_view source, Span span);
  // The end of the text and the position after it.
  static std::pair<Location, Location> of_source_end(std::string_view source);
};

enum class Truncation : std::uint8_t { None, Start, End, Both };
DESCRIBE_ENUM(Truncation, ENUMERATOR(None, 0), ENUMERATOR(Start, 1), ENUMERATOR(End, 2), ENUMERATOR(Both, 3))

// A snippet is marked as the span it shows was: an error or a suggestion.
using SnippetKind = MessageKind;

struct Snippet {
  std::string source;
  Truncation truncation = Truncation::None;
  Location location;
  std::uint64_t offset = 0;  // characters of `source` before the first mark
  std::uint64_t length = 0;  // number of marks
  std::optional<std::string> label;
  SnippetKind kind = SnippetKind::Error;
  DESCRIBE(Snippet, FIELD(source), FIELD(truncation), FIELD(location), FIELD(offset), FIELD(length), FIELD(label),
           FIELD(kind))

  static Snippet from_source(std::string_view source, Span span, std::optional<std::string> label, MessageKind kind);
  // The four drawn lines, without a final line feed.
  void fmt(std::string& out) const;
};

struct RenderedError final : err::Payload {
  std::vector<std::string> errors;  // oldest first
  std::vector<Snippet> snippets;    // oldest first

  // The text after "Parse error: ".
  void fmt(std::string& out) const override;
  void debug(base::DebugOut& out) const override;
  std::string text() const {
    std::string s;
    fmt(s);
    return s;
  }
};

// The InvalidQuery error carrying the rendering of `e` against `source`.
err::Error invalid_query(const SyntaxError& e, std::string_view source);

}  // namespace engine::syn
