#pragma once
// The MarqueeQL text of values, paths, kinds and operators, and the frame
// every renderer writes through: the text sink, pretty mode (line feeds and
// one tab per nesting level, only when a caller asks for it), and the switch
// that writes secrets as "[REDACTED]". Statement texts: fmt_statement.h.
//
// Pretty mode is one state per thread. A renderer asked for the alternate
// form opens it (PrettyScope) when it is off; while it is on, a pending line
// break is written, with the indentation, before the next text of any sink.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/sql/value.h"

namespace engine::sql {

struct PrettyState {
  bool enabled = false;
  std::uint32_t indent = 0;
  bool line_pending = false;
  bool redact = false;
};
inline PrettyState& pretty_state() {
  thread_local PrettyState s;
  return s;
}

// A string sink. Writing into memory cannot fail, so renderers return
// nothing. A sink with a `cap` keeps what reaches it until the text holds
// that many bytes and drops the rest (see clipped()): for an excerpt.
class Out {
 public:
  explicit Out(std::string& s, std::size_t cap = SIZE_MAX) : s_(s), cap_(cap) {}
  Out& operator+=(std::string_view t) {
    lead();
    if (t.size() > cap_ - std::min(cap_, s_.size())) [[unlikely]]
      return clip(t);
    s_.append(t);
    return *this;
  }
  Out& operator+=(char c) {
    lead();
    if (s_.size() >= cap_) [[unlikely]]
      return clip(std::string_view(&c, 1));
    s_ += c;
    return *this;
  }
  std::string& str() { return s_; }
  // Whether the cap dropped part of what was written.
  bool clipped() const { return clipped_; }

 private:
  void lead() {
    PrettyState& p = pretty_state();
    if (p.line_pending && p.enabled) [[unlikely]]
      line_break();
  }
  void line_break();
  Out& clip(std::string_view t);
  std::string& s_;
  std::size_t cap_;
  bool clipped_ = false;
};

// Opens pretty mode for its scope when `alternate` is set and pretty mode is
// off; otherwise changes nothing. Only the opening scope closes it.
class PrettyScope {
 public:
  explicit PrettyScope(bool alternate);
  ~PrettyScope();
  PrettyScope(const PrettyScope&) = delete;
  PrettyScope& operator=(const PrettyScope&) = delete;

 private:
  bool active_ = false;
};

// One nesting level deeper for its scope; entry and exit each leave a line
// break pending (visible only in pretty mode).
class IndentGuard {
 public:
  IndentGuard();
  ~IndentGuard();
  IndentGuard(const IndentGuard&) = delete;
  IndentGuard& operator=(const IndentGuard&) = delete;
};

bool pretty_mode_on();
void mark_line_break();
// Before every list item but the first: ", ", or in pretty mode "," and a
// line break.
void comma_sep(Out& o);

// While one lives on this thread, password hashes, symmetric verification
// keys and issuer keys render as "[REDACTED]".
class RedactSecrets {
 public:
  RedactSecrets();
  ~RedactSecrets();
  RedactSecrets(const RedactSecrets&) = delete;
  RedactSecrets& operator=(const RedactSecrets&) = delete;

 private:
  bool was_;
};
bool secrets_redacted();

// Value text; `alternate` asks for the pretty form.
void fmt(Out& o, const Value& v, bool alternate = false);
std::string to_pretty_string(const Value& v);
void fmt(Out& o, const Thing& t);
void fmt(Out& o, const Id& id);
void fmt(Out& o, const Number& n);
void fmt(Out& o, const Block& b, bool alternate = false);
// A block where a value stands: `{;}` when empty and `{;` when its first
// entry opens with a record id, texts that would otherwise read back as objects.
void block_value_text(Out& o, const Block& b);
void fmt(Out& o, const Query& q, bool alternate = false);

// The parts joined; a leading field part without its dot.
void fmt(Out& o, const Idiom& idiom);
void fmt(std::string& out, const Idiom& idiom);
std::string to_string(const Idiom& idiom);
// "int", "option<string>", "array<int, 5>", "record<a | b>", ...
void fmt(Out& o, const Kind& kind);
void fmt(std::string& out, const Kind& kind);
std::string to_string(const Kind& kind);
void fmt(Out& o, const Graph& g);
void fmt(Out& o, const Operator& op);
void fmt(Out& o, const Distance& d);
// "0ns", "1m30s", "1y5w", "1µs1ns".
void fmt(Out& o, const Duration& d);
void fmt_duration(std::string& out, const Duration& d);
// A float's text: the shortest digits that read back as the same value, in
// positional notation ("1", "0.1", "0.0000001", "-0", "1" and 21 zeros);
// "NaN", "inf" and "-inf" for the others. No "f" suffix.
void append_float_text(std::string& out, double f);
// The identifier escape: a reserved word in backticks, else escape_ident.
void fmt_ident(Out& o, std::string_view name);

}  // namespace engine::sql
