#pragma once
// Syntax errors: a chain of diagnostics (messages and source places) held
// behind one pointer, plus whether more text could have made it go away.
// They hold spans only; rendering against the source happens at the boundary.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/debug_text.h"
#include "base/describe.h"

namespace engine::syn {

struct Span {
  std::uint32_t offset = 0;
  std::uint32_t len = 0;
  constexpr std::uint32_t end() const { return offset + len; }
  // From the start of this span to the end of `to`.
  constexpr Span covers(Span to) const { return {offset, to.end() - offset}; }
  friend constexpr bool operator==(Span, Span) = default;
  DESCRIBE(Span, FIELD(offset), FIELD(len))
};

enum class MessageKind : std::uint8_t { Suggestion, Error };
DESCRIBE_ENUM(MessageKind, ENUMERATOR(Suggestion, 0), ENUMERATOR(Error, 1))

struct Diagnostic {
  struct Place {
    Span span;
    std::optional<std::string> label;
    MessageKind kind = MessageKind::Error;
  };
  // A message (Cause) or a place in the source (Span).
  std::variant<std::string, Place> kind;
  std::unique_ptr<Diagnostic> next;  // the element added before this one

  Diagnostic() = default;
  Diagnostic(Diagnostic&&) = default;
  Diagnostic& operator=(Diagnostic&&) = default;
  // Iterative, so a long chain cannot exhaust the stack.
  ~Diagnostic();
  void debug(base::DebugOut& o) const;

 private:
  static constexpr std::size_t kMaxDebugDepth = 256;
  void debug_at(base::DebugOut& o, std::size_t depth) const;
};

struct RenderedError;

class SyntaxError {
 public:
  explicit SyntaxError(std::string message);

  // A place without label in front of the chain; clears data_pending.
  SyntaxError with_span(Span span) &&;
  SyntaxError with_labeled_span(Span span, std::string label) &&;
  SyntaxError pending(bool data_pending = true) && {
    data_pending_ = data_pending;
    return std::move(*this);
  }

  bool data_pending() const { return data_pending_; }
  const Diagnostic& diagnostic() const { return *diagnostic_; }

  RenderedError render(std::string_view source) const;
  void debug(base::DebugOut& o) const;

 private:
  std::unique_ptr<Diagnostic> diagnostic_;
  bool data_pending_ = false;
};

template <class T>
using PResult = std::expected<T, SyntaxError>;

inline std::unexpected<SyntaxError> fail(SyntaxError e) { return std::unexpected(std::move(e)); }

// The common form: a message over one place.
inline SyntaxError error_at(std::string message, Span span) { return SyntaxError(std::move(message)).with_span(span); }

}  // namespace engine::syn
