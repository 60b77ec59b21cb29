// Table-driven tests of the compound lexers: each row names a lexer, gives
// the source (with %XX for a raw byte) and the expected value or error.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "base/debug_text.h"
#include "engine/syn/lexer.h"
#include "engine/syn/parser.h"

namespace engine::syn {
namespace {

// Checks the compound lexers by turning each result into one line of text and comparing it with an
// expected line. Rows come from tab-separated files: run_file splits and unescapes them, lex_row
// picks the lexer by name, and run with the show overloads formats the value, or show_error the
// failure. One further test moves a special byte through a string to exercise the block scan.
// Another feeds fixed and generated texts to both the parser and the cast readers and demands the
// same outcome.
std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Has to be tried before the hex form: `%%41` would otherwise hand `%4` to std::stoi, which
    // throws.
    if (s[i] == '%' && i + 1 < s.size() && s[i + 1] == '%') {
      out += '%';
      // Both hex digits must be present; a percent sign too near the end is copied as it stands.
      ++i;
    } else if (s[i] == '%' && i + 2 < s.size()) {
      out += char(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string show_error(const SyntaxError& e) {
  std::string out = "error";
  std::vector<const Diagnostic*> chain;
  for (const Diagnostic* d = &e.diagnostic(); d; d = d->next.get()) chain.push_back(d);
  // The chain is printed from its last link back to its first, so expected rows list messages and
  // places in that order.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (const auto* m = std::get_if<std::string>(&(*it)->kind)) {
      out += " " + *m;
    } else {
      const auto& p = std::get<Diagnostic::Place>((*it)->kind);
      // A place reads as offset+length: a span of two bytes at offset 3 prints ` @3+2`, followed
      // by its label in brackets if it has one.
      out += " @" + std::to_string(p.span.offset) + "+" + std::to_string(p.span.len);
      if (p.label) out += " [" + *p.label + "]";
    }
  }
  if (e.data_pending()) out += " (pending)";
  return out;
}

std::string show(const Number& n) {
  if (const auto* i = std::get_if<std::int64_t>(&n)) return "int " + std::to_string(*i);
  if (const auto* f = std::get_if<double>(&n)) {
    std::string s = "float ";
    base::append_f64(s, *f);
    return s;
  }
  return "decimal " + std::get<base::decimal::Decimal>(n).to_string();
}
std::string show(const Duration& d) {
  // Whole seconds and leftover nanoseconds are printed apart, so `1h30m` shows as `duration 5400
  // 0`.
  return "duration " + std::to_string(d.secs()) + " " + std::to_string(d.subsec_nanos());
}
std::string show(const Datetime& d) {
  return "datetime " + std::to_string(d.unix_secs()) + " " + std::to_string(d.subsec_nanos());
}
std::string show(const Uuid& u) {
  static const char* hex = "0123456789abcdef";
  std::string s = "uuid ";
  // High half first: byte 0xC3 prints `c3`.
  for (auto b : u.bytes()) s += hex[b >> 4], s += hex[b & 15];
  return s;
}

// Calls f once and formats its outcome by T. Types without a branch of their own go to a show
// overload.
template <class T, class F>
std::string run(Lexer& lx, F&& f) {
  PResult<T> r = f();
  if (!r) return show_error(r.error());
  std::string out;
  if constexpr (std::is_same_v<T, std::string>)
    out = "strand " + *r;
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    out = "uint " + std::to_string(*r);
  else if constexpr (std::is_same_v<T, Regex>)
    out = "regex " + r->pattern();
  else if constexpr (std::is_same_v<T, Numeric>)
    out = std::visit([](const auto& v) { return show(v); }, *r);
  else if constexpr (std::is_void_v<T>)
    out = "ok";
  else
    out = show(*r);
  // Unread source becomes part of the compared text, so a lexer that stops too early or reads too
  // far fails its row even with the right value.
  if (!lx.reader.at_end()) out += " rest=" + std::string(lx.source().substr(lx.reader.offset()));
  return out;
}

std::string lex_row(std::string_view lexer, const std::string& src) {
  Lexer lx(src);
  // This row goes through the text entry point, not through a token, and only the first line of
  // its error message is compared.
  if (lexer == "text-datetime") {
    auto r = syn::datetime(src);
    if (r) return show(*r);
    std::string m = r.error().message();
    return "error " + m.substr(0, m.find('\n'));
  }
  Token t = lx.next_token();
  // The token was lexed just above, which meets start_compound's demand for the latest one. Errors
  // raised before a lexer anchors itself thus have a fixed start too.
  lx.start_compound(t);
  if (lexer == "strand") return run<std::string>(lx, [&] { return lx.lex_strand(t); });
  if (lexer == "uuid") return run<Uuid>(lx, [&] { return lx.lex_uuid(t); });
  if (lexer == "regex") return run<Regex>(lx, [&] { return lx.lex_regex(t); });
  if (lexer == "js") return run<void>(lx, [&] { return lx.lex_js_function(t); });
  if (lexer == "number") return run<Number>(lx, [&] { return lx.lex_number(t); });
  // Compares the exact bits of a float, which tells apart values such as 0.0 and -0.0 that compare
  // equal. `1.0` gives `bits 3ff0000000000000`.
  if (lexer == "number-bits") {
    auto r = lx.lex_number(t);
    if (!r) return show_error(r.error());
    const auto* f = std::get_if<double>(&*r);
    if (!f) return "not a float";
    // Five characters of prefix, sixteen digits and the terminator take 22 bytes.
    char buf[24];
    std::snprintf(buf, sizeof buf, "bits %016llx", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(*f)));
    return buf;
  }
  if (lexer == "numeric") return run<Numeric>(lx, [&] { return lx.lex_numeric(t); });
  if (lexer == "duration") return run<Duration>(lx, [&] { return lx.lex_duration(t); });
  if (lexer == "integer") return run<std::uint64_t>(lx, [&] { return lx.lex_only_integer(t); });
  if (lexer == "datetime") return run<Datetime>(lx, [&] { return lx.lex_datetime(t); });
  return "unknown lexer";
}

void run_file(const char* name) {
  // Without the variable the path is relative to the current directory, so the test must then run
  // from the source root.
  const char* root = std::getenv("PINEBOX_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/engine/syn/testdata/" + name);
  ASSERT_TRUE(in.good()) << name;
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // One check of t2 covers both tabs. With no tab at all, t1 is npos, t1 + 1 wraps to 0, and the
    // second search fails as well.
    auto t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
    ASSERT_NE(t2, std::string::npos) << line;
    std::string lexer = line.substr(0, t1);
    // Unescaping comes after the split, so a source can hold a tab written as `%09` without
    // breaking the row.
    std::string src = unescape(line.substr(t1 + 1, t2 - t1 - 1));
    std::string want = unescape(line.substr(t2 + 1));
    EXPECT_EQ(lex_row(lexer, src), want) << lexer << " " << line.substr(t1 + 1, t2 - t1 - 1);
    ++rows;
  }
  // Keeps a file with nothing but comments or blank lines from passing.
  EXPECT_GT(rows, 0);
}

TEST(CompoundLexers, Table) { run_file("lexing.txt"); }
TEST(CompoundLexers, OracleTable) { run_file("lex_oracle.txt"); }

// Plain bytes are taken in runs of sixteen and eight: a byte that ends a
// run must be found at every offset, in both quotes, before and across the
// runs' edges.
TEST(CompoundLexers, StrandStopsAtEveryOffset) {
  struct Stop {
    const char* source;  // "" stands for a NUL byte
    const char* value;   // nullptr: an error whose text starts with `error`
    const char* error = "";
  };
  const Stop stops[] = {
      {"\\n", "\n"},
      {"\\\\", "\\"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\\u00e9", "\xC3\xA9"},
      {"%Q", "%Q"},  // the other quote, plain inside this one
      {"\\%q", "%q"},  // this quote, escaped
      {"", nullptr, "error Invalid null byte"},
  };
  for (const char quote : {'\'', '"'}) {
    const char other = quote == '\'' ? '"' : '\'';
    auto quotes = [&](std::string t) {
      // Replaces the two-character marker by one quote. The search resumes at that quote, which is
      // no percent sign, so the loop moves forward.
      for (std::size_t i = 0; (i = t.find('%', i)) != std::string::npos;) t.replace(i, 2, 1, t[i + 1] == 'q' ? quote : other);
      return t;
    };
    for (const Stop& stop : stops) {
      // A C string cannot hold a NUL as content, so the empty source is turned into a one-byte
      // string here.
      const std::string src_stop = *stop.source == 0 ? std::string(1, '\0') : quotes(stop.source);
      // Scanning starts after the opening quote, so `at` is also the offset within the first
      // block: 15 is the last byte of sixteen, 16 the first of the next. Padding to 40 leaves
      // bytes for the short tail too.
      for (std::size_t at = 0; at <= 40; ++at) {
        const std::string before(at, 'a'), after(40 - at, 'b');
        const std::string src = quote + before + src_stop + after + quote;
        const std::string got = lex_row("strand", src);
        if (stop.value)
          EXPECT_EQ(got, "strand " + before + quotes(stop.value) + after) << quote << " at " << at << ": " << src;
        else
          EXPECT_EQ(got.substr(0, std::string(stop.error).size()), stop.error) << quote << " at " << at;
      }
    }
  }
}

}  // namespace
}  // namespace engine::syn

namespace engine::syn {
namespace {

// Casts read durations and datetimes without the parser; they must accept
// exactly what the parser's entry accepts, with the same value.
TEST(CastReaders, AgreeWithTheParser) {
  std::vector<std::string> texts = {
      "1s", " 1s", "1s ", "\t1h30m\n", "1_000ms", "1__s", "1s# c", "1s// c", "1s-- c", "1s--", "/**/1s", "1s/*",
      "1s /* c */ ", "1s\xC2\xA0", " \xC2\xA0" "1s", "\xC2\xA0" "1s", "1s \xE3\x80\x80", "1µs", "1\xC0\xB5s", "1m1s",
      "1ms1ns", "1y2w3d4h5m6s7ms8us9ns", "18446744073709551615s", "18446744073709551616s", "584942417356y",
      "1", "s", "-1s", "+1s", "1 s", "1sx", "1s1", "1dec", "1d", "1e5s", "1s;", "1s\r\n", "#c\n1s", "1s#\xC3",
      "2024-01-02", "2024-01-02T03:04:05Z", "2024-01-02T03:04:05.123456789+01:30", "-0001-01-01", "+2024-02-29",
      "2023-02-29", "2024-01-02T24:00:00Z", "2024-01-02T03:04:05", "2024-01-02T03:04:05.Z", "2024-01-02x",
      " 2024-01-02", "2024-01-02 ", "2024-01-02T03:04:05.1234567890Z", "2024-01-02T03:04:05+24:00",
  };
  // A fixed seed gives the same texts on each run, so a failure can be repeated.
  std::uint64_t seed = 12345;
  auto rnd = [&] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // The low bits of such a generator repeat quickly; the shift keeps the upper 31.
    return seed >> 33;
  };
  // The last three bytes can combine into a micro sign or a no-break space, or stand alone as
  // malformed UTF-8.
  const char alphabet[] = "0123456789_smhdwyun \t\n#/-*+:.TZ\xC2\xB5\xA0";
  for (int i = 0; i < 20000; ++i) {
    std::string t;
    // Lengths run from 0 to 11, so the empty text is covered. The size is cut by one to leave out
    // the terminating NUL.
    for (std::size_t n = rnd() % 12; n > 0; --n) t += alphabet[rnd() % (sizeof alphabet - 1)];
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    auto by_parser = parse_entry(t, true, [](Parser& p) { return p.parse_duration(); });
    auto by_cast = sql::duration_from_text(t);
    // Stops the test on disagreement, since the comparison below dereferences both results on the
    // strength of one check. Error messages are not compared.
    ASSERT_EQ(by_parser.has_value(), by_cast.has_value()) << t;
    if (by_cast) {
      EXPECT_EQ(*by_parser, *by_cast) << t;
    }
    auto dt_parser = syn::datetime(t);
    auto dt_cast = sql::datetime_from_text(t);
    ASSERT_EQ(dt_parser.has_value(), dt_cast.has_value()) << t;
    if (dt_cast) {
      EXPECT_EQ(*dt_parser, *dt_cast) << t;
    }
  }
}

}  // namespace
}  // namespace engine::syn
