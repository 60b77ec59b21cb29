#pragma once
// The recursive-descent parser's frame: the look-ahead ring, the token
// operations every parse step is written with, the nesting budgets, gluing
// of compound literals and the basic-value parsers.
#include <pthread.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine/err/error.h"
#include "engine/syn/lexer.h"
#include "engine/syn/render.h"

namespace engine::syn {

struct ParserSettings {
  std::uint64_t object_recursion_limit = 100;
  std::uint64_t query_recursion_limit = 20;
  bool identifiers_as_fields = true;
  bool typed_strands = false;
  bool lenient_record_keys = true;

  // Limits from MARQUEE_MAX_OBJECT_PARSING_DEPTH / MARQUEE_MAX_QUERY_PARSING_DEPTH.
  static ParserSettings from_config();
};

// Four slots as a ring: at most three tokens buffered. Indexes wrap by mask,
// and the operations stay inline: every token of a parse passes through.
class TokenBuffer {
 public:
  // False when full (the parser never looks that far ahead).
  bool push(Token t) {
    const unsigned next = (write_ + 1u) & kMask;
    if (next == read_) return false;
    slots_[write_] = t;
    write_ = std::uint8_t(next);
    return true;
  }
  bool push_front(Token t) {
    const unsigned prev = (read_ + 3u) & kMask;
    if (prev == write_) return false;
    read_ = std::uint8_t(prev);
    slots_[read_] = t;
    return true;
  }
  std::optional<Token> pop() {
    if (empty()) return std::nullopt;
    Token t = slots_[read_];
    drop_front();
    return t;
  }
  std::optional<Token> first() const { return at(0); }
  std::optional<Token> at(std::size_t i) const {
    if (i >= len()) return std::nullopt;
    return slots_[(read_ + i) & kMask];
  }
  std::size_t len() const { return (write_ + 4u - read_) & kMask; }
  bool empty() const { return read_ == write_; }
  // The first token; the buffer must not be empty.
  const Token& front() const { return slots_[read_]; }
  void drop_front() { read_ = std::uint8_t((read_ + 1u) & kMask); }

 private:
  static constexpr unsigned kMask = 3;
  std::array<Token, 4> slots_{};
  std::uint8_t write_ = 0;
  std::uint8_t read_ = 0;
};

// The value a Glued token stands for; numbers keep only their kind, the
// digits are read back from the token's span.
using GluedValue = std::variant<NumberKind, Duration, Datetime, Uuid, std::string>;

enum class Budget : std::uint8_t { Object, Query };

class Parser {
 public:
  // Precondition: source.size() <= MAX_SOURCE_LEN.
  Parser(std::string_view source, ParserSettings settings);
  // Limits fixed at 100 and 20, whatever the environment says.
  static Parser with_fixed_limits(std::string_view source) { return Parser(source, ParserSettings{}); }

  // A unit of a nesting budget, returned when the guard goes away.
  class DepthGuard {
   public:
    DepthGuard(DepthGuard&& o) noexcept : budget_(o.budget_) { o.budget_ = nullptr; }
    DepthGuard& operator=(DepthGuard&&) = delete;
    ~DepthGuard() {
      if (budget_) ++*budget_;
    }

   private:
    friend class Parser;
    explicit DepthGuard(std::uint64_t* b) : budget_(b) {}
    std::uint64_t* budget_;
  };
  // Takes one unit, or fails with "Exceeded query recursion depth limit"
  // when the budget is spent or the thread's stack is running out. Every
  // recursive parse step calls this (or check_stack) before recursing.
  PResult<DepthGuard> enter(Budget b) {
    std::uint64_t& budget = b == Budget::Object ? object_depth_ : query_depth_;
    if (budget == 0 || !stack_fast_ok()) [[unlikely]]
      return enter_slow(budget);
    --budget;
    return DepthGuard(&budget);
  }
  // The stack check alone, for recursive steps that take no budget.
  PResult<void> check_stack() const {
    if (stack_fast_ok()) [[likely]]
      return {};
    return check_stack_slow();
  }
  // Whether a depth error came from the stack rather than a budget.
  bool stack_ran_out() const { return stack_ran_out_; }

  // Token operations. The common case, a buffered token that is no blank,
  // stays inline.
  Token peek() {
    if (!buffer_.empty() && buffer_.front().kind.tag != TokenTag::WhiteSpace) return buffer_.front();
    return peek_lex();
  }
  Token peek_whitespace();
  Token peek1();
  Token peek_whitespace1();
  Token pop_peek() {
    // Follows a peek, so the buffer holds the token.
    if (buffer_.empty()) return pop_empty();
    Token t = buffer_.front();
    buffer_.drop_front();
    last_span_ = t.span;
    return t;
  }
  Token next();
  Token next_whitespace();
  bool eat(TokenKind k) {
    if (peek().kind != k) return false;
    pop_peek();
    return true;
  }
  bool eat_whitespace(TokenKind k);
  PResult<void> expect_closing(TokenKind k, Span open_span);
  Span recent_span() const;
  Span last_span() const { return last_span_; }
  PResult<void> assert_finished();

  // Forgets the look-ahead and reads on from just after `t`, which stays
  // as the only buffered token (a sign read again with its digits).
  void rewind_after(Token t);

  // Glues the compound literal at the next token, if any, and returns the
  // token after it.
  PResult<Token> glue_and_peek1();

  // Basic values.
  PResult<std::string> parse_ident();
  PResult<std::string> parse_lenient_ident();
  PResult<std::string> parse_param();
  PResult<std::string> parse_strand();
  PResult<Datetime> parse_datetime();
  PResult<Uuid> parse_uuid();
  PResult<Duration> parse_duration();
  PResult<Number> parse_number();
  PResult<std::uint64_t> parse_unsigned_integer(unsigned bits);
  PResult<double> parse_float();
  PResult<float> parse_float32();
  PResult<Regex> parse_regex();
  struct RecurseRange {
    std::optional<std::uint32_t> min;
    std::optional<std::uint32_t> max;
    bool exact = false;  // a single number: min holds it
    friend bool operator==(const RecurseRange&, const RecurseRange&) = default;
  };
  PResult<RecurseRange> parse_recurse_range();
  // Absent, or present with whether FULL followed.
  std::optional<bool> parse_explain(bool explain_consumed) {
    if (!explain_consumed) return std::nullopt;
    return eat(Keyword::Full);
  }

  // The common failures for a token a basic parser does not accept.
  SyntaxError unexpected(Token t, std::string_view expected);

  Lexer& lexer() { return lexer_; }
  std::string_view source() const { return lexer_.source(); }
  ParserSettings& settings() { return settings_; }
  std::uint64_t object_depth() const { return object_depth_; }
  std::uint64_t query_depth() const { return query_depth_; }

 private:
  // Every step checks the stack: on the thread that made the parser, a frame
  // above the point found then to be a margin clear of the stack's end
  // needs no look at the thread's stack bounds.
  bool stack_fast_ok() const {
    const auto sp = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    return sp >= stack_clear_from_ && pthread_equal(pthread_self(), stack_thread_);
  }
  PResult<void> check_stack_slow() const;
  PResult<DepthGuard> enter_slow(std::uint64_t& budget);
  Token peek_lex();
  // The text of the Identifier or Parameter just taken (empty when the
  // lexer holds none), leaving the lexer without one.
  PResult<std::string> take_string();
  Token pop_empty();
  Token lex_non_whitespace();
  // Hands `t`, just popped, to a compound lexer.
  PResult<void> start_compound(Token t);
  template <class T>
  PResult<T> take_glued(Token t);
  template <class T, class Convert>
  PResult<T> parse_float_with(Convert convert);

  Lexer lexer_;
  std::optional<GluedValue> glued_value_;
  Span last_span_;
  std::uint64_t object_depth_;
  std::uint64_t query_depth_;
  TokenBuffer buffer_;
  ParserSettings settings_;
  pthread_t stack_thread_;
  std::uintptr_t stack_clear_from_ = UINTPTR_MAX;
  mutable bool stack_ran_out_ = false;
};

namespace detail {
// Runs fn(ctx) where at least `need` bytes of stack are free: on this
// thread when it has the room, else on a fresh thread with a stack that
// large, so nesting is bounded by the budgets rather than the caller's stack.
void run_with_stack(std::size_t need, void (*fn)(void*), void* ctx);
// The stack a parse may use up to its two budgets.
std::size_t parse_stack_need(const ParserSettings& s);
}  // namespace detail

// An entry point's frame: the size check, a parser with the given limits,
// one top-level step on the caller's stack (repeated on a deeper one only
// when that stack ran out), optionally the end check, and the rendering of
// a syntax error into InvalidQuery.
template <class F>
auto parse_entry_with(std::string_view text, ParserSettings settings, bool check_end, F&& step)
    -> Result<typename std::invoke_result_t<F&, Parser&>::value_type> {
  using T = typename std::invoke_result_t<F&, Parser&>::value_type;
  if (text.size() > MAX_SOURCE_LEN) return engine::fail(err::QueryTooLarge());
  std::optional<Parser> p(std::in_place, text, settings);
  std::optional<PResult<T>> r(step(*p));
  if (p->stack_ran_out()) {
    // Too deep for the caller's stack (even where a step recovered from
    // it): again from the start, on a stack deep enough for the budgets, so
    // nesting is bounded by them alone.
    p.emplace(text, settings);
    struct Run {
      Parser& p;
      F& step;
      std::optional<PResult<T>>& r;
    } run{*p, step, r};
    detail::run_with_stack(
        detail::parse_stack_need(settings), [](void* v) {
          auto& c = *static_cast<Run*>(v);
          c.r = c.step(c.p);
        },
        &run);
  }
  if (*r && check_end) {
    if (auto end = p->assert_finished(); !end) r.emplace(std::unexpected(std::move(end).error()));
  }
  if (!*r) return engine::fail(invalid_query(r->error(), text));
  return std::move(**r);
}

// The same with the configured limits (MARQUEE_MAX_OBJECT_PARSING_DEPTH and
// MARQUEE_MAX_QUERY_PARSING_DEPTH).
template <class F>
auto parse_entry(std::string_view text, bool check_end, F&& step) {
  return parse_entry_with(text, ParserSettings::from_config(), check_end, std::forward<F>(step));
}

// A whole text read as a datetime.
Result<Datetime> datetime(std::string_view text);

}  // namespace engine::syn
