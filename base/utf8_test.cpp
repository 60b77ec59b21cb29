#include "base/utf8.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace base
