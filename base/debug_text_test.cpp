/*
 * Pins the exact bytes of the diagnostic text: layouts, quoting, floats, time spans, numeric
 * arrays and described records. Most tests are tables of input and expected text; those that need
 * a DebugOut go through text(), which renders into a fresh string, while quoting and time spans
 * append to a string directly. The last test writes a nested value to a stream buffer that fails
 * at a chosen write and compares what was kept with the pieces recorded by a run that never fails.
 */
#include "base/debug_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "base/describe_debug.h"

namespace debug_text_cases {

using namespace std::string_literals;

struct Rec {
  std::int64_t a = 0;
  std::int64_t b = 0;
  DESCRIBE(Rec, FIELD(a), FIELD(b))
};
// No fields, so both forms give the name alone, without braces.
struct Bare {
  DESCRIBE(Bare)
};

// The string sink is new and has no cap, so a result holds the whole text and starts at depth
// zero.
std::string text(const std::function<void(base::DebugOut&)>& f, bool pretty) {
  std::string out;
  base::DebugOut o(out, pretty);
  f(o);
  return out;
}

TEST(DebugText, LayoutsOfEmptyAndNestedShapes) {
  struct Case {
    std::function<void(base::DebugOut&)> write;
    std::string compact, pretty;
  };
  // Captured by reference in the table below, so it has to outlive the loop that runs the cases.
  const std::map<std::string, Rec> entry{{"k", Rec{1, 2}}};
  const Case cases[] = {
      {[](auto& o) { base::debug(o, std::vector<int>{}); }, "[]", "[]"},
      {[](auto& o) { base::debug(o, std::map<std::string, int>{}); }, "{}", "{}"},
      {[](auto& o) { base::debug(o, Bare{}); }, "Bare", "Bare"},
      // The key, ": " and the record's name share a line.
      {[&](auto& o) { base::debug(o, entry); }, "{\"k\": Rec { a: 1, b: 2 }}",
       "{\n    \"k\": Rec {\n        a: 1,\n        b: 2,\n    },\n}"},
      // A line feed inside a string never breaks the line.
      {[](auto& o) { base::debug(o, std::vector<std::string>{"a\nb\"\\"}); }, "[\"a\\nb\\\"\\\\\"]",
       "[\n    \"a\\nb\\\"\\\\\",\n]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(c.write, false), c.compact);
    EXPECT_EQ(text(c.write, true), c.pretty);
  }
}

TEST(DebugText, QuotedStrings) {
  // The s suffix keeps the bytes after the embedded \0, which a plain literal converted to
  // std::string would lose. The split literal before "a" ends the hex escape, which would
  // otherwise take the a as another digit. In that row \xe2\x82 is a cut-off sequence and
  // \xed\xa0\x80 encodes a surrogate, so their bytes are escaped one by one.
  const std::pair<std::string, std::string> cases[] = {
      {"a\nb\"\\", R"("a\nb\"\\")"},
      {"\t\r\0x"s, R"("\t\r\0x")"},
      {"it's \u00e9", "\"it's \u00e9\""},
      {"e\u0301", R"("e\u{301}")"},        // Grapheme_Extend above U+02FF
      {"\u0300\u02ff", "\"\\u{300}\u02ff\""},  // from U+0300 on; U+02FF is a letter
      {"a\u200bb", R"("a\u{200b}b")"},      // Cf
      {"\u00a0 ", R"("\u{a0} ")"},          // Zs, but the space
      {"\u2028\u2029", R"("\u{2028}\u{2029}")"},
      {"\x7f\u0085", R"("\u{7f}\u{85}")"},  // Cc
      {"\U000e0001\U0010ffff", R"("\u{e0001}\u{10ffff}")"},
      {"\U00050000", R"("\u{50000}")"},     // Cn
      {"\xff\xe2\x82" "a\xed\xa0\x80", R"("\xff\xe2\x82a\xed\xa0\x80")"},  // not UTF-8
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
  };
  for (const auto& [in, want] : cases) {
    // append_quoted adds to what is there, so each case needs an empty string.
    std::string out;
    base::append_quoted(out, in);
    EXPECT_EQ(out, want);
  }
}

TEST(DebugText, FloatsAtTheLayoutLimits) {
  // Exponent form starts at 1e16 and below 1e-4. 9999999999999998.0 is the last double before 1e16
  // and stays plain; 9.9999e-5 is just under the lower limit.
  const std::pair<double, std::string> doubles[] = {
      {1e16, "1e16"},     {9999999999999998.0, "9999999999999998.0"}, {1e15, "1000000000000000.0"},
      {0.0001, "0.0001"}, {9.9999e-5, "9.9999e-5"},                   {123456789.5, "123456789.5"},
      {-0.0, "-0.0"},     {1.0, "1.0"},                               {0.00001234, "1.234e-5"},
      {std::nan(""), "NaN"}, {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::infinity(), "inf"},
  };
  for (const auto& [x, want] : doubles) EXPECT_EQ(text([&](auto& o) { o.f64(x); }, false), want) << want;
  // Singles by their own shortest digits, not the double's.
  const std::pair<float, std::string> singles[] = {
      {0.1f, "0.1"}, {1.2f, "1.2"}, {1e16f, "1e16"}, {3e-5f, "3e-5"}, {-0.0f, "-0.0"}, {16777216.0f, "16777216.0"},
  };
  // Widening first would show the float's error: 0.1f as a double prints 0.10000000149011612.
  for (const auto& [x, want] : singles) EXPECT_EQ(text([&](auto& o) { o.f32(x); }, false), want) << want;
}

TEST(DebugText, TimeSpansAtTheUnitLimits) {
  // Rows sit on both sides of each unit change: 999 ns stays "999ns" and 1000 becomes "1µs".
  // Seconds are the largest unit, so 5400 does not turn into minutes.
  const struct {
    std::uint64_t secs;
    std::uint32_t nanos;
    const char* want;
  } cases[] = {
      {0, 0, "0ns"},          {0, 999, "999ns"},           {0, 1000, "1\u00b5s"},
      {0, 1500, "1.5\u00b5s"}, {0, 999'999, "999.999\u00b5s"}, {0, 1'000'000, "1ms"},
      {0, 999'999'999, "999.999999ms"}, {1, 0, "1s"},      {1, 1, "1.000000001s"},
      {1, 500'000'000, "1.5s"}, {61, 0, "61s"},            {5400, 0, "5400s"},
  };
  for (const auto& c : cases) {
    std::string out;
    base::append_duration(out, c.secs, c.nanos);
    EXPECT_EQ(out, c.want);
  }
}

TEST(DebugText, NumericArrays) {
  // 600 values are over the 500 at which the compact form cuts; each value equals its index, so
  // the expected ends are easy to read off.
  std::vector<double> many(600);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<double>(i);
  const std::string tail = ", shape=[600], strides=[1], layout=CFcf (0xf), const ndim=1";
  EXPECT_EQ(text([&](auto& o) { o.array(std::span<const double>(many)); }, false),
            "[0.0, 1.0, 2.0, 3.0, 4.0, ..., 595.0, 596.0, 597.0, 598.0, 599.0]" + tail);
  // The pretty form keeps the middle values that the compact form drops, yet stays on one line.
  const std::string all = text([&](auto& o) { o.array(std::span<const double>(many)); }, true);
  EXPECT_EQ(all.find('\n'), std::string::npos);
  EXPECT_NE(all.find("298.0, 299.0, 300.0"), std::string::npos);
  EXPECT_TRUE(all.ends_with(tail));

  // Two values at stride 2 are not contiguous, hence the Custom layout.
  const std::vector<std::int16_t> shorts{-1, 2};
  EXPECT_EQ(text([&](auto& o) { o.array(std::span<const std::int16_t>(shorts), 2); }, false),
            "[-1, 2], shape=[2], strides=[2], layout=Custom (0x0), const ndim=1");
  // With a single value the stride has no effect on contiguity, so stride 3 still reports the
  // contiguous layout.
  const std::vector<float> one{0.1f};
  EXPECT_EQ(text([&](auto& o) { o.array(std::span<const float>(one), 3); }, false),
            "[0.1], shape=[1], strides=[3], layout=CFcf (0xf), const ndim=1");
  const std::vector<std::int64_t> none;
  EXPECT_EQ(text([&](auto& o) { o.array(std::span<const std::int64_t>(none)); }, true),
            "[], shape=[0], strides=[1], layout=CFcf (0xf), const ndim=1");
}

// A platform type standing for a wrapped one: written bare, named as a field.
struct Span {
  int n = 0;
  void debug(base::DebugOut& o) const { o.write(std::to_string(n) + "s"); }
  // Used when the value is a field: Span(5s). Printed by itself, the value stays 5s.
  static constexpr std::string_view debug_newtype = "Span";
};
// One field per text kind. The identifier kind has to reach through the optional and into the
// pairs of the vector; raw() drops the type name, so stamp prints 7s.
struct Named {
  std::string id;
  std::string text;
  std::string plain;
  std::optional<std::string> alias;
  std::vector<std::pair<std::string, int>> args;
  Span span;
  std::optional<Span> later;
  Span stamp;
  std::vector<Rec> recs;
  DESCRIBE(Named, FIELD(id).identifier(), FIELD(text).strand(), FIELD(plain), FIELD(alias).identifier(),
           FIELD(args).identifier(), FIELD(span), FIELD(later), FIELD(stamp).raw(), FIELD(recs))
};

}  // namespace debug_text_cases

// Keyed by owner and field type, it makes recs print as Recs([]). A specialization must sit in a
// namespace enclosing the template, so the test namespace is closed around it, and it must precede
// the first use that prints a Named.
template <>
inline constexpr std::string_view
    base::describe::field_newtype<debug_text_cases::Named, std::vector<debug_text_cases::Rec>> = "Recs";

namespace debug_text_cases {

TEST(DebugText, TextKindsAndNewtypeNames) {
  Named n{"x", "y", "z", "w", {{"a", 1}}, {5}, Span{6}, {7}, {}};
  EXPECT_EQ(base::debug_text(n),
            "Named { id: Ident(\"x\"), text: Strand(\"y\"), plain: \"z\", alias: Some(Ident(\"w\")), "
            "args: [(Ident(\"a\"), 1)], span: Span(5s), later: Some(Span(6s)), stamp: 7s, recs: Recs([]) }");
  EXPECT_EQ(base::debug_text(Span{5}), "5s");
}

// Fails the write numbered `fail_at` (from 1) and every one after it; keeps
// what came before and counts the calls.
class FailingBuf : public std::streambuf {
 public:
  explicit FailingBuf(std::size_t fail_at) : fail_at_(fail_at) {}
  std::vector<std::string> pieces;
  std::size_t calls = 0;

 protected:
  // The call is counted before the check, so the failing write is included in calls. Returning 0
  // is a short write, which the stream reports as a failure.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (++calls >= fail_at_) return 0;
    pieces.emplace_back(s, static_cast<std::size_t>(n));
    return n;
  }
  // No put area is set up, so single characters arrive here; passing them to xsputn counts and
  // records them like other writes.
  int_type overflow(int_type c) override {
    char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }

 private:
  std::size_t fail_at_;
};

struct Inner {
  Rec rec;
  std::vector<Rec> list;
  DESCRIBE(Inner, FIELD(rec), FIELD(list))
};
// The field after the nested record leaves text still to be written when a failure happens inside
// inner.
struct Top {
  Inner inner;
  std::string after;
  DESCRIBE(Top, FIELD(inner), FIELD(after))
};

TEST(DebugText, AFailingStreamStopsTheTextThere) {
  const Top top{{{1, 2}, {{3, 4}}}, "end"};
  for (bool pretty : {false, true}) {
    // The limit is never reached, so this run records each write as one piece and gives the number
    // of failure points to try.
    FailingBuf whole(std::numeric_limits<std::size_t>::max());
    std::ostream whole_out(&whole);
    ASSERT_TRUE(base::debug_to(whole_out, top, pretty));
    std::string all;
    for (const auto& p : whole.pieces) all += p;
    EXPECT_EQ(all, base::debug_text(top, pretty));
    // Failing at each write in turn, three levels down included.
    for (std::size_t n = 1; n <= whole.calls; ++n) {
      FailingBuf buf(n);
      std::ostream out(&buf);
      EXPECT_FALSE(base::debug_to(out, top, pretty)) << n;
      // n − 1 writes that succeed plus the one that fails.
      EXPECT_EQ(buf.calls, n) << "nothing is written after the failure";
      std::string kept;
      for (const auto& p : buf.pieces) kept += p;
      std::string want;
      // Joins the first n − 1 pieces: nothing for n = 1, pieces 0 and 1 for n = 3.
      for (std::size_t i = 0; i + 1 < n; ++i) want += whole.pieces[i];
      EXPECT_EQ(kept, want);
    }
  }
}

}  // namespace debug_text_cases
