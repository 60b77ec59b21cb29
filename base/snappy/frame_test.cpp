/*
 * Tests the framed stream from both sides: what compress writes must decode to its input, and
 * streams assembled by hand reach cases compress does not write, such as reserved types, wrong
 * checksums and oversized chunks. The small builders make single chunks, which the tests join
 * behind kIdent. Later tests cut streams at each length, feed them in pieces of many sizes, and
 * check that a failed decoder stays failed.
 */
#include "base/snappy/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/snappy/crc32c.h"

namespace base::snappy {
namespace {

// The explicit length is needed because the header holds zero bytes, at which a plain C string
// would end.
const std::string kIdent("\xff\x06\x00\x00sNaPpY", 10);

std::string le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  return s;
}

// Keeps the three low bytes of the length, as the header has room for no more; a body of 5 bytes
// gives 05 00 00. The type is not checked, so refused chunks can be built too.
std::string chunk(uint8_t type, const std::string& body) {
  std::string s(1, static_cast<char>(type));
  s += le32(static_cast<uint32_t>(body.size())).substr(0, 3);
  return s + body;
}

// Sets no limit on the size, so it also serves to build a chunk over 64 KiB whose checksum is
// right.
std::string plain(const std::string& data) {
  return chunk(0x01, le32(mask_crc(crc32c(data))) + data);
}

// A compressed chunk built by hand: a literal byte and back-references
// repeating it, so that the announced length can exceed the chunk limit
// while the block itself stays valid.
std::string repeated_compressed(char byte, size_t length) {
  std::string raw;
  // The block opens with its uncompressed length, seven bits per byte, lowest first, the high bit
  // set while more follow: 65536 becomes 80 80 04.
  for (size_t v = length; ; v >>= 7) {
    raw.push_back(static_cast<char>((v & 0x7f) | (v >= 0x80 ? 0x80 : 0)));
    if (v < 0x80) break;
  }
  raw.push_back(0x00);  // literal of one byte
  raw.push_back(byte);
  // The first byte is already written, so `length` must be at least 1. For 65536 the remaining
  // 65535 take 1023 copies of 64 bytes and one of 63.
  for (size_t left = length - 1; left > 0;) {
    size_t n = std::min<size_t>(left, 64);
    if (n < 4) n = left;  // short copies need the 1-byte-offset form
    if (n >= 4) {
      // A copy with a two-byte offset; the offset of 1 that follows repeats the byte just
      // produced, and n = 64 gives the tag fe.
      raw.push_back(static_cast<char>(((n - 1) << 2) | 2));
      raw += std::string("\x01\x00", 2);
    } else {
      raw.push_back(0x00);  // literal
      raw.push_back(byte);
      n = 1;
    }
    left -= n;
  }
  // The checksum matches the expanded content, so a block over the limit can be refused only for
  // its size.
  return chunk(0x00, le32(mask_crc(crc32c(std::string(length, byte)))) + raw);
}

// The fixed seed gives the same bytes on each run; being random, they do not compress and end up
// in plain chunks.
std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

TEST(SnappyFrame, RoundTripsAndChoosesChunkType) {
  std::vector<std::string> inputs = {"",
                                     std::string(8, '\0'),
                                     "x",
                                     std::string(65536, 'a'),
                                     std::string(65537, 'a'),
                                     random_bytes(1000, 1),
                                     random_bytes(200000, 2),
                                     std::string(70000, 'q') + random_bytes(70000, 3)};
  for (const auto& in : inputs) {
    std::string frame = compress(in);
    ASSERT_EQ(frame.substr(0, 10), kIdent);
    auto out = decompress(frame);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, in) << in.size();
  }
  EXPECT_EQ(compress(""), kIdent);
  // Index 10 is the type byte of the first chunk, right after the 10 bytes of the identifier.
  EXPECT_EQ(compress(random_bytes(1000, 1))[10], '\x01');
  EXPECT_EQ(compress(std::string(1000, 'a'))[10], '\x00');
  // 65537 bytes need two chunks, the second holding one byte.
  std::string two = compress(random_bytes(65537, 4));
  EXPECT_EQ(two.size(), 10 + (4 + 4 + 65536) + (4 + 4 + 1));
}

TEST(SnappyFrame, AcceptsWellFormedStreams) {
  struct Case {
    const char* name;
    std::string stream;
    std::string content;
  };
  // Dropping the identifier leaves a bare chunk that can be placed anywhere in a stream.
  std::string compressed = compress(std::string(300, 'z')).substr(10);
  std::vector<Case> cases = {
      {"empty input", "", ""},
      {"identifier only", kIdent, ""},
      {"repeated identifier", kIdent + plain("ab") + kIdent + plain("cd"), "abcd"},
      {"skippable chunks", kIdent + chunk(0x80, "junk") + plain("a") + chunk(0xfd, "x"), "a"},
      {"padding", kIdent + chunk(0xfe, std::string(100, '\0')) + plain("a"), "a"},
      {"empty skippable", kIdent + chunk(0x99, "") + plain("b"), "b"},
      {"empty data chunk", kIdent + plain("") + plain("c"), "c"},
      {"mixed chunk types", kIdent + compressed + plain("!") + compressed,
       std::string(300, 'z') + "!" + std::string(300, 'z')},
      {"largest chunks", kIdent + plain(std::string(65536, 'p')) + repeated_compressed('r', 65536),
       std::string(65536, 'p') + std::string(65536, 'r')},
  };
  for (const auto& c : cases) {
    auto out = decompress(c.stream);
    ASSERT_TRUE(out) << c.name << ": " << out.error();
    EXPECT_EQ(*out, c.content) << c.name;
  }
}

TEST(SnappyFrame, RefusesMalformedStreams) {
  struct Case {
    const char* name;
    std::string stream;
    const char* error;  // a word the description must contain
  };
  std::string good = compress(std::string(300, 'z')).substr(10);
  std::string bad_crc = good;
  // Bytes 0 to 3 are the header and 4 to 7 the checksum, so this spoils the checksum alone.
  bad_crc[4] ^= 1;
  std::string bad_block = good;
  // Byte 9 is the second byte of the block's length, ac 02 for 300. With 7f the block claims 16300
  // bytes, still under the limit, so it fails in the decompression and not in the size check.
  bad_block[9] = '\x7f';
  std::vector<Case> cases = {
      {"data before identifier", plain("a"), "identifier"},
      {"skippable before identifier", chunk(0x80, "") + kIdent, "identifier"},
      {"short identifier", chunk(0xff, "sNaPp"), "identifier"},
      {"wrong identifier", chunk(0xff, "sNaPpX"), "identifier"},
      {"reserved 0x02", kIdent + chunk(0x02, ""), "0x02"},
      {"reserved 0x7f", kIdent + chunk(0x7f, "abcd"), "0x7f"},
      {"uncompressed checksum", kIdent + chunk(0x01, le32(0) + "abc"), "checksum"},
      {"compressed checksum", kIdent + bad_crc, "checksum"},
      {"corrupt block", kIdent + bad_block, "corrupt"},
      {"uncompressed without checksum", kIdent + chunk(0x01, "abc"), "length"},
      {"compressed without checksum", kIdent + chunk(0x00, ""), "length"},
      {"uncompressed over the limit", kIdent + plain(std::string(65537, 'a')), "length"},
      {"compressed over the limit", kIdent + repeated_compressed('r', 65537), "65537"},
      {"huge compressed chunk", kIdent + std::string("\x00\xff\xff\xff", 4), "length"},
      {"cut in a header", kIdent + std::string("\x01\x05", 2), "ends"},
      {"cut in a body", kIdent + plain("abcdef").substr(0, 7), "ends"},
  };
  for (const auto& c : cases) {
    auto out = decompress(c.stream);
    ASSERT_FALSE(out) << c.name;
    EXPECT_NE(out.error().find(c.error), std::string::npos) << c.name << ": " << out.error();
  }
}

// Whether a prefix is a complete stream depends only on where it ends.
TEST(SnappyFrame, TruncatedStreamsFailExceptAtChunkBoundaries) {
  std::string stream = kIdent + plain("hello") + chunk(0x80, "zz") + compress("world").substr(10);
  // An empty stream counts as complete. The chunk for "hello" takes 4 + 4 + 5 = 13 bytes and the
  // skippable one 4 + 2 = 6.
  std::vector<size_t> boundaries = {0, 10, 10 + 13, 10 + 13 + 6, stream.size()};
  for (size_t n = 0; n <= stream.size(); ++n) {
    bool boundary = std::find(boundaries.begin(), boundaries.end(), n) != boundaries.end();
    EXPECT_EQ(decompress(stream.substr(0, n)).has_value(), boundary) << n;
  }
}

TEST(SnappyFrame, DecodesAnyCutOfTheInput) {
  std::string content = std::string(70000, 'k') + random_bytes(5000, 5);
  // Padding and an empty skippable chunk stand between the data chunks, so the cuts fall in
  // skipped chunks as well.
  std::string stream = compress(content.substr(0, 40000)) + chunk(0xfe, std::string(20, '\0')) +
                       chunk(0x80, "") + compress(content.substr(40000)).substr(10);
  // Pieces under 4 bytes cut every header, while the largest exceeds the whole stream and gives it
  // in one call.
  for (size_t piece : {1, 2, 3, 4, 5, 7, 10, 4096, 65540, 1000000}) {
    FrameDecoder decoder;
    std::string out;
    for (size_t pos = 0; pos < stream.size(); pos += piece)
      ASSERT_TRUE(decoder.feed(std::string_view(stream).substr(pos, piece), out)) << piece;
    ASSERT_TRUE(decoder.finish()) << piece;
    EXPECT_EQ(out, content) << piece;
  }
}

TEST(SnappyFrame, RefusesEarlyAndStaysFailed) {
  FrameDecoder decoder;
  std::string out;
  ASSERT_TRUE(decoder.feed(kIdent + plain("ok"), out));
  // An oversized chunk is refused from its header, before its body arrives.
  EXPECT_FALSE(decoder.feed(std::string("\x01\xff\xff\x01", 4), out));
  // The length 0x01ffff is 131071, over the limit of 65540; the content decoded before it stays.
  EXPECT_EQ(out, "ok");
  // Even a well-formed chunk is refused now, and nothing is added to the output.
  EXPECT_FALSE(decoder.feed(plain("more"), out));
  EXPECT_FALSE(decoder.finish());
  EXPECT_EQ(out, "ok");
}

}  // namespace
}  // namespace base::snappy
