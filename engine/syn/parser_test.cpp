/*
 * Checks the parser frame from the bottom up: the look-ahead ring alone, then the token
 * operations, gluing, the basic parsers, the nesting budgets and finally the entry frame with its
 * size, stack and end checks. Most tests build a parser with fixed limits, so their results do not
 * depend on the environment; the entry tests go through parse_entry or parse_entry_with. Errors
 * are compared as text, either the bare first message or the full rendering with its line and
 * column. Two small recursive steps, nested and record, stand in for the real grammar wherever a
 * test needs something to run.
 */
#include "engine/syn/parser.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>

#include <functional>

#include "base/describe_debug.h"

namespace engine::syn {
namespace {

std::string kind(Token t) { return base::debug_text(t.kind); }
// Renders against an empty source because just the first message is wanted; tests that care about
// positions render against the real text instead.
std::string message(const SyntaxError& e) { return e.render("").errors.at(0); }

// The ring keeps one of its four slots free so that equal indexes can mean empty. After three
// pushes write_ is 3 and read_ is 0.
TEST(TokenBuffer, RingHoldsThreeTokens) {
  TokenBuffer b;
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_TRUE(b.push(Token{{i, 1}, TokenTag::Dot}));
  EXPECT_EQ(b.len(), 3u);
  // Both ends must refuse here: push would move write_ to (3+1)&3 = 0, which is read_, and
  // push_front would move read_ to (0+3)&3 = 3, which is write_. Letting either through would make
  // the full ring look empty.
  EXPECT_FALSE(b.push(Token{{9, 1}, TokenTag::Dot}));
  EXPECT_FALSE(b.push_front(Token{{9, 1}, TokenTag::Dot}));
  EXPECT_EQ(b.pop()->span.offset, 0u);
  // The pop moved read_ to 1, so the front insert steps back to slot 0 and overwrites the token
  // popped from there. Offset 7 therefore comes out ahead of the remaining 1 and 2.
  EXPECT_TRUE(b.push_front(Token{{7, 1}, TokenTag::Comma}));
  std::vector<std::uint32_t> order;
  while (auto t = b.pop()) order.push_back(t->span.offset);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{7, 1, 2}));
  EXPECT_FALSE(b.first());
}

TEST(Parser, TokenOperations) {
  auto p = Parser::with_fixed_limits(" a  b");
  EXPECT_EQ(kind(p.peek_whitespace()), "WhiteSpace");
  // The blank from peek_whitespace is still buffered in front, so this takes the peek_lex path,
  // which must pass over it to reach `a` at offset 1.
  Token a = p.peek();
  EXPECT_EQ(kind(a), "Identifier");
  EXPECT_EQ(p.recent_span(), (Span{1, 1}));
  EXPECT_EQ(p.peek1().span, (Span{4, 1}));
  EXPECT_FALSE(p.eat(TokenTag::Comma));
  // Peeks and a failed eat take nothing, so last_span still has its initial value although two
  // tokens have been looked at. recent_span above already follows the peeked token.
  EXPECT_EQ(p.last_span(), (Span{0, 0}));
  EXPECT_TRUE(p.eat(TokenTag::Identifier));
  EXPECT_EQ(p.last_span(), (Span{1, 1}));

  // next() with nothing buffered hands out a token it does not keep.
  auto q = Parser::with_fixed_limits("x y");
  Token x = q.next();
  EXPECT_EQ(x.span, (Span{0, 1}));
  // recent_span must still name `x` although the buffer is empty after next().
  EXPECT_EQ(q.recent_span(), (Span{0, 1}));
  EXPECT_EQ(q.next_whitespace().kind.tag, TokenTag::WhiteSpace);
  // Works because the blank at offset 1 was taken just before; eat_whitespace does not pass over
  // blanks, so it would otherwise have met WhiteSpace instead of `y`.
  EXPECT_TRUE(q.eat_whitespace(TokenTag::Identifier));
  EXPECT_TRUE(q.assert_finished());
}

// The parser passes over blanks itself; its tokens must be the lexer's own
// with the whitespace tokens left out, spans and errors included.
TEST(Parser, SkipsBlanksLikeTheLexer) {
  // Mixes runs of ASCII blanks with multi-byte characters right behind them, some of which are
  // blanks and some not, plus comments, blank-only and empty texts, a lone lead byte at the end
  // and an unclosed comment. These are the places where a shortcut over blanks could stop too
  // early, too late or inside a character.
  const char* texts[] = {
      "a  b\t\n\r\x0b\x0c;",       "  \xc2\xa0x",   "\t\xe3\x80\x80 \xc2\xa0y z", " \xc2\xa0",
      "x \xc2\xa0",                  "  \xc3\x97 2",  "  \xe2\x9f\xa8q\xe2\x9f\xa9", " # c\n  -- d\n /* e */ f",
      "   ",                           "",              " \xc2",                         "a /* open",
  };
  for (const char* text : texts) {
    std::vector<std::string> want, got;
    Lexer lx(text);
    for (;;) {
      Token t = lx.next_token();
      // Dropping blanks here is the one allowed difference between the two token lists.
      if (t.kind.tag == TokenTag::WhiteSpace) continue;
      // Kind, offset, length and error text go into one string, so a single comparison covers them
      // all. The parser loop below must build its strings in exactly the same form.
      want.push_back(kind(t) + "@" + std::to_string(t.span.offset) + "+" + std::to_string(t.span.len) +
                     (lx.error ? message(*lx.error) : ""));
      // Stops at the first Invalid token as well as at Eof, so what either side does after an
      // error is not compared.
      if (t.kind.tag == TokenTag::Eof || t.kind.tag == TokenTag::Invalid) break;
    }
    auto p = Parser::with_fixed_limits(text);
    for (;;) {
      Token t = p.next();
      got.push_back(kind(t) + "@" + std::to_string(t.span.offset) + "+" + std::to_string(t.span.len) +
                    (p.lexer().error ? message(*p.lexer().error) : ""));
      if (t.kind.tag == TokenTag::Eof || t.kind.tag == TokenTag::Invalid) break;
    }
    EXPECT_EQ(got, want) << text;
  }
}

TEST(Parser, ClosingDelimiterAndEndChecks) {
  const std::string src = "[1, 2)";
  auto p = Parser::with_fixed_limits(src);
  Token open = p.next();
  // Takes `1`, `,` and `2`, which leaves `)` as the next token; the blank after the comma is
  // passed over.
  p.next(), p.next(), p.next();
  auto r = p.expect_closing(TokenKind::close(DelimKind::Bracket), open.span);
  ASSERT_FALSE(r);
  // The error carries two snippets: the token found at column 6 and the opening bracket at column
  // 1, which is why expect_closing needs the opening span.
  EXPECT_EQ(r.error().render(src).text(),
            "Unexpected token `)` expected delimiter `]`\n"
            " --> [1:6]\n  |\n1 | [1, 2)\n  |      ^ \n"
            " --> [1:1]\n  |\n1 | [1, 2)\n  | ^ expected this delimiter to close\n");
  // A failed expect_closing leaves the token in place, so the matching call below can still take
  // it.
  EXPECT_EQ(kind(p.peek()), "CloseDelim(Paren)");
  EXPECT_TRUE(p.expect_closing(TokenKind::close(DelimKind::Paren), open.span));
  EXPECT_TRUE(p.assert_finished());
}

TEST(Parser, Gluing) {
  struct Case {
    std::string src, glued, after;
    Span span;
  };
  // Spans cover the literal without surrounding blanks: ` 3 :` glues to offset 1, length 1. The
  // last row shows that a record-id strand is left unglued: the call succeeds, and the span of 2
  // covers just `r` and the quote.
  const Case cases[] = {
      {"3d:", "Glued(Duration)", "Colon", {0, 2}},
      {"3dec:", "Glued(Number)", "Colon", {0, 4}},
      {" 3 :", "Glued(Number)", "Colon", {1, 1}},
      {"-4.5e1,", "Glued(Number)", "Comma", {0, 6}},
      {"'a' b", "Glued(Strand)", "Identifier", {0, 3}},
      {"d'2024-01-01' b", "Glued(Datetime)", "Identifier", {0, 13}},
      {"u'0190f3a4-5b6c-7d8e-9fab-0123456789ab':", "Glued(Uuid)", "Colon", {0, 39}},
      {"r'a' b", "Qoute(RecordId)", "Identifier", {0, 2}},
  };
  for (const auto& c : cases) {
    auto p = Parser::with_fixed_limits(c.src);
    auto after = p.glue_and_peek1();
    ASSERT_TRUE(after) << c.src;
    EXPECT_EQ(kind(*after), c.after) << c.src;
    // Gluing replaces the literal's first token in the buffer and consumes nothing, so peek now
    // returns the glued token.
    EXPECT_EQ(kind(p.peek()), c.glued) << c.src;
    EXPECT_EQ(p.peek().span, c.span) << c.src;
  }
  // The basic parsers take the glued values.
  auto p = Parser::with_fixed_limits("1h30m 'x' -4.5e1 7dec");
  // The parser has room for one glued value, so each glue is followed by the basic parser that
  // takes it. 1h30m is 3600 + 1800 = 5400 seconds. Numbers are read back from their span, so
  // `-4.5e1` has to come out as -45.0 with its sign.
  ASSERT_TRUE(p.glue_and_peek1());
  EXPECT_EQ(p.parse_duration()->secs(), 5400u);
  ASSERT_TRUE(p.glue_and_peek1());
  EXPECT_EQ(*p.parse_strand(), "x");
  ASSERT_TRUE(p.glue_and_peek1());
  EXPECT_EQ(std::get<double>(*p.parse_number()), -45.0);
  ASSERT_TRUE(p.glue_and_peek1());
  EXPECT_EQ(std::get<base::decimal::Decimal>(*p.parse_number()).to_string(), "7");
  // A glued value serves only its own kind.
  auto q = Parser::with_fixed_limits("1s");
  ASSERT_TRUE(q.glue_and_peek1());
  auto wrong = q.parse_number();
  ASSERT_FALSE(wrong);
  EXPECT_EQ(message(wrong.error()), "Unexpected token `a duration`, expected a number");
  // A failing literal is not glued.
  auto f = Parser::with_fixed_limits("'open");
  auto r = f.glue_and_peek1();
  ASSERT_FALSE(r);
  EXPECT_EQ(message(r.error()), "Unexpected end of file, expected strand to end");
  // After the failure the opening quote is still the next token.
  EXPECT_EQ(kind(f.peek()), "Qoute(Plain)");
}

// One basic parser over a text: its value or its first message, and the
// kind of the token left next.
using Step = std::function<std::string(Parser&)>;
// Turns a typed parser call into a plain string function, so that one table can hold parsers with
// different result types. T has to be spelled out by the caller, since it cannot be deduced from a
// lambda passed as a std::function.
template <class T, class F>
Step step(F f, std::function<std::string(const T&)> show) {
  return [f, show](Parser& p) -> std::string {
    auto r = f(p);
    if (!r) {
      std::string m = message(r.error());
      // Keeps the pending flag visible in the table. An empty text gives a pending error for the
      // parsers tried with one, whereas `1.` ends in an end-of-file error that is not pending.
      if (r.error().data_pending()) m += " (pending)";
      return "error " + m;
    }
    return show(*r);
  };
}
std::string same(const std::string& s) { return s; }
std::string num(const std::uint64_t& v) { return std::to_string(v); }

TEST(Parser, BasicValues) {
  auto ident = step<std::string>([](Parser& p) { return p.parse_ident(); }, same);
  auto lenient = step<std::string>([](Parser& p) { return p.parse_lenient_ident(); }, same);
  auto param = step<std::string>([](Parser& p) { return p.parse_param(); }, same);
  auto strand = step<std::string>([](Parser& p) { return p.parse_strand(); }, same);
  auto u8 = step<std::uint64_t>([](Parser& p) { return p.parse_unsigned_integer(8); }, num);
  auto u16 = step<std::uint64_t>([](Parser& p) { return p.parse_unsigned_integer(16); }, num);
  auto u32 = step<std::uint64_t>([](Parser& p) { return p.parse_unsigned_integer(32); }, num);
  auto dur = step<Duration>([](Parser& p) { return p.parse_duration(); },
                            [](const Duration& d) { return std::to_string(d.secs()) + "s"; });
  auto f64 = step<double>([](Parser& p) { return p.parse_float(); },
                          [](const double& d) {
                            std::string s;
                            base::append_f64(s, d);
                            return s;
                          });
  // std::to_string prints six decimals, so 0.5 shows as 0.500000 and a value that underflows, such
  // as 1e-50, as 0.000000.
  auto f32 = step<float>([](Parser& p) { return p.parse_float32(); },
                         [](const float& f) { return std::to_string(double(f)); });
  auto regex = step<Regex>([](Parser& p) { return p.parse_regex(); }, [](const Regex& r) { return r.pattern(); });
  auto range = step<Parser::RecurseRange>([](Parser& p) { return p.parse_recurse_range(); },
                                          [](const Parser::RecurseRange& r) {
                                            auto n = [](std::optional<std::uint32_t> v) {
                                              return v ? std::to_string(*v) : std::string();
                                            };
                                            // An exact count prints without dots, which tells `3`
                                            // (exact) apart from `3..` (a lower bound).
                                            return r.exact ? n(r.min) : n(r.min) + ".." + n(r.max);
                                          });
  auto number = step<Number>(
      [](Parser& p) { return p.parse_number(); },
      [](const Number& n) {
        // Any number that is not a 64-bit integer shows as `?`, so a row expecting digits also
        // checks the kind.
        return std::holds_alternative<std::int64_t>(n) ? std::to_string(std::get<std::int64_t>(n)) : std::string("?");
      });
  auto uuid =
      step<Uuid>([](Parser& p) { return p.parse_uuid(); }, [](const Uuid& u) { return std::to_string(u.bytes()[15]); });
  auto dt = step<Datetime>([](Parser& p) { return p.parse_datetime(); },
                           [](const Datetime& d) { return std::to_string(d.unix_secs()); });

  // `next` is the kind of the token left afterwards, so each row also pins down how much input was
  // taken, on failure too.
  struct Case {
    Step* f;
    std::string src, want, next;
  };
  // A refused token usually stays next: `-1s` as a duration leaves Operator(Subtract). The lenient
  // identifier and the recurse range have already taken theirs: `'x'` leaves Identifier, the x
  // behind the quote. An integer that is too large, such as 256 for 8 bits, is also consumed.
  // Blanks matter within some values: `123abc` is one lenient identifier but `123 abc` stops at
  // 123, and `1 ..3` is the exact count 1 with DotDot left over.
  Case cases[] = {
      {&ident, "select", "select", "Eof"},
      {&ident, "SeLeCt x", "SeLeCt", "Identifier"},
      {&ident, "`a b`", "a b", "Eof"},
      {&ident, "123", "error Unexpected token `a number`, expected an identifier", "Digits"},
      {&ident, "", "error Unexpected end of file, expected an identifier (pending)", "Eof"},
      {&ident, "&", "error Invalid token `&`, single `&` are not a valid token, did you mean `&&`?", "Invalid"},
      {&lenient, "123abc", "123abc", "Eof"},
      {&lenient, "123 abc", "123", "Identifier"},
      {&lenient, "123select", "123select", "Eof"},
      {&lenient, "es256", "es256", "Eof"},
      {&lenient, "'x'", "error Unexpected token `a strand`, expected an identifier", "Identifier"},
      {&lenient, "", "error Unexpected end of file, expected an identifier (pending)", "Eof"},
      {&param, "$name", "name", "Eof"},
      {&param, "name", "error Unexpected token `an identifier`, expected a parameter", "Identifier"},
      {&strand, "\"a\\nb\" x", "a\nb", "Identifier"},
      {&strand, "r'a'", "error Unexpected token `a record-id strand`, expected a strand", "Qoute(RecordId)"},
      {&u8, "255", "255", "Eof"},
      {&u8, "256", "error Invalid integer: number too large to fit in target type", "Eof"},
      {&u8, "+7", "7", "Eof"},
      {&u8, "-7", "error Unexpected token `-`", "Operator(Subtract)"},
      {&u8, "x", "error Unexpected token `an identifier`, expected an unsigned integer", "Identifier"},
      {&u16, "65535", "65535", "Eof"},
      {&u16, "65536", "error Invalid integer: number too large to fit in target type", "Eof"},
      {&u32, "4294967295", "4294967295", "Eof"},
      {&u32, "4294967296", "error Invalid integer: number too large to fit in target type", "Eof"},
      {&dur, "1h30m", "5400s", "Eof"},
      {&dur, "-1s", "error Unexpected token `-`, expected a duration", "Operator(Subtract)"},
      {&dur, "", "error Unexpected end of file, expected a duration (pending)", "Eof"},
      {&f64, "1.5", "1.5", "Eof"},
      {&f64, "-2e3f", "-2000", "Eof"},
      {&f64, "+1_0.2_5", "10.25", "Eof"},
      {&f64, "1x", "error Invalid token, found invalid character `x` after number token", "Eof"},
      {&f64, "1.", "error Unexpected end of file, expected a number token digit", "Eof"},
      {&f64, "'x'", "error Unexpected token `a strand`, expected a floating point number", "Qoute(Plain)"},
      {&f32, "0.5", "0.500000", "Eof"},
      {&f32, "1e50", "inf", "Eof"},
      {&f32, "-1e50", "-inf", "Eof"},
      {&f32, "1e-50", "0.000000", "Eof"},
      {&f64, "1e999", "inf", "Eof"},
      {&regex, "/a+/ x", "a+", "Identifier"},
      {&regex, "", "error Unexpected end of file, expected a regex (pending)", "Eof"},
      {&regex, "x", "error Unexpected token `an identifier`, expected a regex", "Identifier"},
      {&range, "3", "3", "Eof"},
      {&range, "1..3", "1..3", "Eof"},
      {&range, "1..", "1..", "Eof"},
      {&range, "..3", "..3", "Eof"},
      {&range, "..", "..", "Eof"},
      {&range, "1 ..3", "1", "DotDot"},
      {&range, "x", "error Unexpected token `an identifier` expected an integer or ..", "Eof"},
      {&number, "-12", "-12", "Eof"},
      {&number, "", "error Unexpected end of file, expected a number (pending)", "Eof"},
      {&uuid, "u'0190f3a4-5b6c-7d8e-9fab-0123456789ab'", "171", "Eof"},
      {&uuid, "'x'", "error Unexpected token `a strand`, expected a uuid", "Qoute(Plain)"},
      {&dt, "d'1970-01-02'", "86400", "Eof"},
      {&dt, "u'x'", "error Unexpected token `a uuid`, expected a datetime", "Qoute(Uuid)"},
  };
  for (auto& c : cases) {
    // A fresh parser per row, so buffered tokens or an error from one row cannot affect the next.
    auto p = Parser::with_fixed_limits(c.src);
    EXPECT_EQ((*c.f)(p), c.want) << c.src;
    EXPECT_EQ(kind(p.peek()), c.next) << c.src;
  }

  // The hint is in the snippet's label, which the table's message text does not include.
  auto p = Parser::with_fixed_limits("-7");
  auto r = p.parse_unsigned_integer(8);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().render("-7").snippets.at(0).label, "Only positive integers allowed here");
  auto e = Parser::with_fixed_limits("explain full");
  // With false the parser is not touched, so the next() below still finds `explain`. With true the
  // result is present either way, and its value tells whether FULL followed.
  EXPECT_EQ(e.parse_explain(false), std::nullopt);
  e.next();
  EXPECT_EQ(e.parse_explain(true), true);
}

// A small recursive step over nested brackets around a number, the way the
// value parsers recurse.
PResult<int> nested(Parser& p) {
  // Kept by value because the opening span is needed again after the recursion, when the buffer
  // has long moved on.
  Token t = p.peek();
  if (t.kind == TokenKind::open(DelimKind::Bracket)) {
    p.pop_peek();
    // The guard lives until this frame returns, so its unit is held across the recursion and given
    // back on every way out, including the early returns of TRY. The bracket is popped first, so a
    // depth error points at the bracket that went too deep.
    auto guard = TRY(p.enter(Budget::Object));
    int depth = TRY(nested(p));
    TRY(p.expect_closing(TokenKind::close(DelimKind::Bracket), t.span));
    return depth + 1;
  }
  TRY(p.parse_number());
  return 0;
}

TEST(Parser, NestingBudgets) {
  auto p = Parser::with_fixed_limits("[[[1]]]");
  EXPECT_EQ(p.object_depth(), 100u);
  EXPECT_EQ(p.query_depth(), 20u);
  EXPECT_EQ(*nested(p), 3);
  EXPECT_EQ(p.object_depth(), 100u);

  ParserSettings tight;
  tight.object_recursion_limit = 2;
  tight.query_recursion_limit = 0;
  Parser t("[[[1]]]", tight);
  auto r = nested(t);
  ASSERT_FALSE(r);
  // With a limit of 2 the first two brackets take the units and the third finds none, hence column
  // 3. The wording says query although the object budget ran out; both budgets share one message.
  EXPECT_EQ(r.error().render("[[[1]]]").text(),
            "Exceeded query recursion depth limit\n --> [1:3]\n  |\n1 | [[[1]]]\n  |   ^ \n");
  // Both guards returned their units while the error travelled up.
  EXPECT_EQ(t.object_depth(), 2u);
  // A limit of 0 refuses the very first enter, and the two budgets are counted separately.
  EXPECT_FALSE(t.enter(Budget::Query));
}

TEST(Parser, DeepNestingFailsCleanly) {
  const std::string deep = std::string(100000, '[') + "1" + std::string(100000, ']');
  auto configured = parse_entry(deep, true, [](Parser& p) { return nested(p); });
  ASSERT_FALSE(configured);
  EXPECT_TRUE(configured.error().message().starts_with("Parse error: Exceeded query recursion depth limit\n"));
  // With the budget out of the way, the stack check still stops it.
  ParserSettings unlimited;
  // 100,000 levels cannot use up this budget, so the stack check is what ends the parse. The
  // parser is built directly, without the entry frame, so there is no second run on a deeper
  // stack.
  unlimited.object_recursion_limit = UINT64_MAX;
  Parser p(deep, unlimited);
  auto r = nested(p);
  ASSERT_FALSE(r);
  EXPECT_EQ(message(r.error()), "Exceeded query recursion depth limit");
  EXPECT_EQ(p.object_depth(), UINT64_MAX);
}

// Runs `f` on a thread with a deliberately small stack.
void on_small_stack(void (*f)()) {
  // 256u << 10 is 262,144 bytes. `f` is a plain function pointer so that it can travel through the
  // thread's void* argument; callers therefore pass lambdas without captures and hand results back
  // through static variables.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256u << 10);
  pthread_t th;
  ASSERT_EQ(pthread_create(&th, &attr, [](void* v) -> void* { reinterpret_cast<void (*)()>(v)(); return nullptr; },
                           reinterpret_cast<void*>(f)),
            0);
  pthread_attr_destroy(&attr);
  // Joining before returning lets the caller read those static variables without further
  // synchronisation.
  pthread_join(th, nullptr);
}

// The entry frame finds a stack deep enough for its budgets, so a caller on
// a small stack sees the budget, not its own stack, as the limit.
TEST(Parser, EntryRunsOnStackDeepEnoughForBudgets) {
  static PResult<int> (*const step)(Parser&) = nested;
  static bool deep_ok = false, limit_hit = false;
  on_small_stack([] {
    // 20,000 levels in 262,144 bytes would leave about 13 bytes a frame, so the first attempt has
    // to run out of stack and be repeated on a deeper one.
    const std::string deep = std::string(20000, '[') + "1" + std::string(20000, ']');
    ParserSettings roomy;
    roomy.object_recursion_limit = 20000;
    auto r = parse_entry_with(deep, roomy, true, step);
    deep_ok = r && *r == 20000;
    // One unit fewer than the nesting. The same text now fails on the budget, which shows that the
    // repeated run still enforces it exactly.
    roomy.object_recursion_limit = 19999;
    auto over = parse_entry_with(deep, roomy, true, step);
    limit_hit = !over && over.error().message().starts_with("Parse error: Exceeded query recursion depth limit\n");
  });
  EXPECT_TRUE(deep_ok);
  EXPECT_TRUE(limit_hit);
}

// A shallow parse stays on the caller's thread however small its stack is
// next to what the budgets could use: casts from text parse per value.
TEST(Parser, ShallowEntryStaysOnTheCallersThread) {
  static bool same_thread = false, parsed = false;
  on_small_stack([] {
    const pthread_t caller = pthread_self();
    ParserSettings big;
    // A stack sized up front for a million levels would not fit in this thread, so an entry frame
    // that reserved it before trying would leave the caller's thread.
    big.object_recursion_limit = 1'000'000;
    auto r = parse_entry_with(std::string_view("[[1]]"), big, true, [&](Parser& p) -> PResult<int> {
      // Set again on each run of the step, so a repeat on another thread would overwrite it with
      // false.
      same_thread = pthread_equal(pthread_self(), caller) != 0;
      return nested(p);
    });
    parsed = r && *r == 2;
  });
  EXPECT_TRUE(parsed);
  EXPECT_TRUE(same_thread);
}

// A record id in its simplest form, enough to exercise the entry frame.
PResult<std::string> record(Parser& p) {
  std::string tb = TRY(p.parse_ident());
  // The failed eat leaves the token buffered, so peek returns the same one for the error.
  if (!p.eat(TokenTag::Colon)) return fail(p.unexpected(p.peek(), "`:`"));
  return tb + ":" + TRY(p.parse_lenient_ident());
}

TEST(Parser, EntryFrame) {
  // Trailing blanks are no tokens, so the end check accepts them.
  auto ok = parse_entry(std::string_view("person:1   "), true, record);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "person:1");
  auto trailing = parse_entry(std::string_view("person:1 x"), true, record);
  ASSERT_FALSE(trailing);
  EXPECT_EQ(trailing.error().message(),
            "Parse error: Unexpected token `an identifier`, expected no more tokens\n"
            " --> [1:10]\n  |\n1 | person:1 x\n  |          ^ \n");
  auto empty = parse_entry(std::string_view(""), true, record);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(),
            "Parse error: Unexpected end of file, expected an identifier\n --> [1:1]\n  |\n1 | \n  | ^ \n");
  // Without the end check the leftover `x` is no error, which suits a caller that reads just a
  // prefix.
  auto unchecked = parse_entry(std::string_view("person:1 x"), false, record);
  EXPECT_TRUE(unchecked);
}

TEST(Parser, OversizedTextIsRefusedUnread) {
  // The cast comes before the addition, so the sum is formed in size_t: 4,294,967,296, one byte
  // over the limit.
  const std::size_t size = std::size_t(MAX_SOURCE_LEN) + 1;
  // Reserves address space without committing memory for it. This stays cheap as long as the size
  // check comes before any read of the text.
  void* mem = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mem == MAP_FAILED) GTEST_SKIP() << "cannot reserve 4 GiB";
  std::string_view huge(static_cast<const char*>(mem), size);
  auto r = parse_entry(huge, true, record);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Size of query script exceeded maximum supported size of 4,294,967,295 bytes.");
  // The datetime entry point has to apply the same limit.
  auto d = datetime(huge);
  ASSERT_FALSE(d);
  EXPECT_TRUE(d.error().is(err::Kind::QueryTooLarge));
  munmap(mem, size);
}

}  // namespace
}  // namespace engine::syn
