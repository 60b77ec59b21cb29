#include "base/utf8.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace base {
namespace {

// Each row: bytes, then the decoded character (or the error) and where the
// decoder stopped.
TEST(Utf8, DecodeTable) {
  struct Row {
    std::string_view bytes;
    long want;  // the code point, -1 for Invalid, -2 for Truncated
    std::size_t end;
  };
  const Row rows[] = {
      {"a", 'a', 1},
      {"\xC2\x80", 0x80, 2},
      {"\xDF\xBF", 0x7FF, 2},
      {"\xE0\xA0\x80", 0x800, 3},
      {"\xED\x9F\xBF", 0xD7FF, 3},
      {"\xEE\x80\x80", 0xE000, 3},
      {"\xEF\xBF\xBF", 0xFFFF, 3},
      {"\xF0\x90\x80\x80", 0x10000, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      // Overlong forms, the NUL among them.
      {"\xC0\x80", -1, 1},
      {"\xC1\xBF", -1, 1},
      {"\xE0\x9F\xBF", -1, 2},
      {"\xF0\x8F\xBF\xBF", -1, 2},
      // Surrogates and beyond U+10FFFF.
      {"\xED\xA0\x80", -1, 2},
      {"\xED\xBF\xBF", -1, 2},
      {"\xF4\x90\x80\x80", -1, 2},
      {"\xF5\x80\x80\x80", -1, 1},
      {"\xFF", -1, 1},
      // Stray continuation, and a lead followed by something else.
      {"\x80", -1, 1},
      {"\xE2\x82x", -1, 3},
      // Ending inside a character.
      {"\xC3", -2, 1},
      {"\xF0\x9F\x98", -2, 3},
  };
  for (const Row& r : rows) {
    std::size_t pos = 0;
    auto c = decode_utf8(r.bytes, pos);
    const long got = c ? long(*c) : c.error() == Utf8Error::Invalid ? -1 : -2;
    EXPECT_EQ(got, r.want) << testing::PrintToString(r.bytes);
    EXPECT_EQ(pos, r.end) << testing::PrintToString(r.bytes);
    EXPECT_EQ(is_utf8(r.bytes), r.want >= 0) << testing::PrintToString(r.bytes);
  }
}

TEST(Utf8, EncodeRoundTrips) {
  for (char32_t c : {char32_t(0), char32_t(0x7F), char32_t(0x80), char32_t(0x7FF), char32_t(0x800),
                     char32_t(0xFFFF), char32_t(0x10000), char32_t(0x10FFFF)}) {
    std::string s;
    append_utf8(s, c);
    std::size_t pos = 0;
    auto back = decode_utf8(s, pos);
    ASSERT_TRUE(back) << long(c);
    EXPECT_EQ(long(*back), long(c));
    EXPECT_EQ(pos, s.size());
  }
}

std::string hex(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    char h[3];
    std::snprintf(h, sizeof h, "%02x", c);
    out += h;
  }
  return out;
}

// Each ill-formed run, alone and inside well-formed text, becomes what
// Python's decoder makes of it with "replace": one U+FFFD for each maximal
// subpart, and the byte that cut a character short read again.
TEST(Utf8, LossyReplacesAsPython) {
  const std::vector<std::string> runs = {
      // Cut sequences: at the end, and before ASCII, a new lead or a whole character.
      "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xC3(", "\xE2\x82z", "\xF0\x9F\x98" "A", "\xE2\xF0\x9F\x98\x80",
      "\xF0\xE2\x82\xAC", "\xE2\x82\xE2\x82\xAC", "\xF1\x80\x80\xC3\xA9",
      // Overlong forms, the NUL and "/" among them.
      "\xC0\x80", "\xC1\xBF", "\xC0\xAF", "\xE0\x80", "\xE0\x80\xAF", "\xE0\x9F\xBF", "\xF0\x8F\xBF\xBF",
      "\xF8\x88\x80\x80\x80", "\xFC\x84\x80\x80\x80\x80",
      // Surrogates, alone and as a pair.
      "\xED\xA0\x80", "\xED\xBF\xBF", "\xED\xA0\xBD\xED\xB2\xA9",
      // Beyond U+10FFFF, and bytes that never occur.
      "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xF7\xBF\xBF\xBF", "\xFE", "\xFF", "\xFE\xFF",
      // Stray continuation bytes.
      "\x80", "\xBF", "\x80\x80\xBF", "\xC3\xA9\xA9", "\xF0\x9F\x98\x80\x80",
      // Well-formed at the edges of each range, unchanged.
      "", "plain", "caf\xC3\xA9", "\xED\x9F\xBF", "\xEE\x80\x80", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF",
  };
  const std::vector<std::pair<std::string, std::string>> around = {{"", ""}, {"ab", "cd"}, {"\xC3\xA9", "\xE2\x82\xAC"}};
  std::vector<std::string> inputs;
  std::string args;
  for (const auto& [before, after] : around)
    for (const auto& r : runs) {
      inputs.push_back(before + r + after);
      // An empty text would be no argument at all.
      args += " x" + hex(inputs.back());
    }
  FILE* f = popen(("/usr/bin/python3 -c \"import sys\n"
                   "for h in sys.argv[1:]: print(bytes.fromhex(h[1:]).decode('utf-8','replace').encode().hex())\"" +
                   args)
                      .c_str(),
                  "r");
  ASSERT_NE(f, nullptr) << "python3 is needed for this test";
  std::vector<std::string> expected;
  char buf[1024];
  while (std::fgets(buf, sizeof buf, f)) {
    std::string line(buf);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    expected.push_back(line);
  }
  ASSERT_EQ(pclose(f), 0) << "python3 is needed for this test";
  ASSERT_EQ(expected.size(), inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string got = lossy_utf8(inputs[i]);
    EXPECT_EQ(hex(got), expected[i]) << testing::PrintToString(inputs[i]);
    EXPECT_TRUE(is_utf8(got)) << testing::PrintToString(inputs[i]);
  }
}

}  // namespace
}  // namespace base
