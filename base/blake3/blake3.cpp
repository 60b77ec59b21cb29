/*
 * Computes BLAKE3 digests of whole in-memory inputs. The input is cut into 1024-byte chunks, each
 * chunk is compressed block by block, and the chunk results are joined in pairs up a binary tree.
 * The root's compression needs a flag of its own, so the last chunk, and each parent built from
 * it, is held open as an Output until nothing is left to join. The hexadecimal form is made from
 * the finished digest.
 */
#include "base/blake3/blake3.h"

#include <algorithm>
#include <cstring>

namespace base::blake3 {
namespace {

constexpr std::array<uint32_t, 8> kIv = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
constexpr std::array<uint8_t, 16> kPermutation = {2, 6,  3,  10, 7, 0,  4,  13,
                                                  1, 11, 12, 5,  9, 14, 15, 8};
constexpr size_t kBlockLen = 64;
constexpr size_t kChunkLen = 1024;
constexpr uint32_t kChunkStart = 1;
constexpr uint32_t kChunkEnd = 2;
constexpr uint32_t kParent = 4;
constexpr uint32_t kRoot = 8;

using Words8 = std::array<uint32_t, 8>;
using Words16 = std::array<uint32_t, 16>;

// n must be 1 to 31, as a shift by 32 would be undefined.
constexpr uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline void g(Words16& s, int a, int b, int c, int d, uint32_t mx, uint32_t my) {
  s[a] = s[a] + s[b] + mx;
  s[d] = rotr(s[d] ^ s[a], 16);
  s[c] = s[c] + s[d];
  s[b] = rotr(s[b] ^ s[c], 12);
  s[a] = s[a] + s[b] + my;
  s[d] = rotr(s[d] ^ s[a], 8);
  s[c] = s[c] + s[d];
  s[b] = rotr(s[b] ^ s[c], 7);
}

Words16 compress(const Words8& cv, const Words16& block, uint64_t counter, uint32_t block_len,
                 uint32_t flags) {
  Words16 s = {cv[0],  cv[1],  cv[2],  cv[3],
               cv[4],  cv[5],  cv[6],  cv[7],
               kIv[0], kIv[1], kIv[2], kIv[3],
               static_cast<uint32_t>(counter), static_cast<uint32_t>(counter >> 32), block_len,
               flags};
  Words16 m = block;
  for (int round = 0; round < 7; ++round) {
    // The first four calls mix the columns of the 4x4 state and the next four its diagonals, which
    // spreads each word over the whole state.
    g(s, 0, 4, 8, 12, m[0], m[1]);
    g(s, 1, 5, 9, 13, m[2], m[3]);
    g(s, 2, 6, 10, 14, m[4], m[5]);
    g(s, 3, 7, 11, 15, m[6], m[7]);
    g(s, 0, 5, 10, 15, m[8], m[9]);
    g(s, 1, 6, 11, 12, m[10], m[11]);
    g(s, 2, 7, 8, 13, m[12], m[13]);
    g(s, 3, 4, 9, 14, m[14], m[15]);
    // The seventh round is the last, so reordering the message after it would have no use.
    if (round < 6) {
      Words16 p;
      for (size_t i = 0; i < 16; ++i) p[i] = m[kPermutation[i]];
      m = p;
    }
  }
  // The first eight words are the chaining value or, at the root, the digest. The callers here
  // read no further.
  for (size_t i = 0; i < 8; ++i) {
    s[i] ^= s[i + 8];
    s[i + 8] ^= cv[i];
  }
  return s;
}

Words8 first8(const Words16& s) {
  Words8 r;
  std::copy_n(s.begin(), 8, r.begin());
  return r;
}

// A short final block is zero-padded; its true length travels in block_len.
Words16 load_block(const uint8_t* p, size_t len) {
  uint8_t buf[kBlockLen] = {};
  std::memcpy(buf, p, len);
  Words16 w;
  // Words are put together from bytes in little-endian order, so the result does not depend on the
  // machine's.
  for (size_t i = 0; i < 16; ++i)
    w[i] = uint32_t{buf[4 * i]} | uint32_t{buf[4 * i + 1]} << 8 | uint32_t{buf[4 * i + 2]} << 16 |
           uint32_t{buf[4 * i + 3]} << 24;
  return w;
}

// The last compression of a node, kept open until it is known whether the
// node is the root.
struct Output {
  Words8 cv;
  Words16 block;
  uint64_t counter;
  uint32_t block_len;
  uint32_t flags;

  Words8 chaining_value() const { return first8(compress(cv, block, counter, block_len, flags)); }
};

Output parent_output(const Words8& left, const Words8& right) {
  Words16 block;
  std::copy(left.begin(), left.end(), block.begin());
  std::copy(right.begin(), right.end(), block.begin() + 8);
  // A parent's block is full, two 32-byte values, and its counter is 0 wherever it sits in the
  // tree.
  return {kIv, block, 0, kBlockLen, kParent};
}

// Hashes one chunk (at most 1024 bytes, at least one block even when empty)
// up to its last block.
Output chunk_output(const uint8_t* p, size_t len, uint64_t chunk_index) {
  Words8 cv = kIv;
  uint32_t start = kChunkStart;
  // Strictly greater, so the last block stays for the Output: 128 bytes compress one block here
  // and leave 64.
  while (len > kBlockLen) {
    cv = first8(compress(cv, load_block(p, kBlockLen), chunk_index, kBlockLen, start));
    // Only the first block carries the start flag; a chunk of a single block carries start and end
    // together.
    start = 0;
    p += kBlockLen;
    len -= kBlockLen;
  }
  return {cv, load_block(p, len), chunk_index, static_cast<uint32_t>(len),
          start | kChunkEnd};
}

}  // namespace

Digest hash(std::string_view data) {
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  size_t len = data.size();
  // Subtrees are merged as soon as they are complete: after chunk i the stack
  // holds one value per set bit of i, so 64 entries cover any input length.
  std::array<Words8, 64> stack;
  size_t depth = 0;
  uint64_t chunk_index = 0;
  // A chunk of exactly 1024 bytes at the end is not taken here, because it may be the root or the
  // root's right side.
  while (len > kChunkLen) {
    Words8 cv = chunk_output(p, kChunkLen, chunk_index).chaining_value();
    p += kChunkLen;
    len -= kChunkLen;
    ++chunk_index;
    // One merge for each trailing zero bit of the count. After chunk 4 (binary 100) the value
    // joins chunk 3, then the pair of chunks 1 and 2, and one value for all four goes on the
    // stack.
    for (uint64_t total = chunk_index; (total & 1) == 0; total >>= 1)
      cv = parent_output(stack[--depth], cv).chaining_value();
    stack[depth++] = cv;
  }
  // The last chunk joins the waiting subtrees from the top of the stack, smallest first. Each new
  // parent stays open, so that only the final one gets kRoot.
  Output out = chunk_output(p, len, chunk_index);
  while (depth > 0) out = parent_output(stack[--depth], out.chaining_value());
  Words16 root = compress(out.cv, out.block, 0, out.block_len, out.flags | kRoot);
  Digest d;
  // Each word is written low byte first, as the input was read.
  for (size_t i = 0; i < 8; ++i)
    for (size_t b = 0; b < 4; ++b) d[4 * i + b] = static_cast<uint8_t>(root[i] >> (8 * b));
  return d;
}

std::string hash_hex(std::string_view data) {
  static constexpr char kHex[] = "0123456789abcdef";
  Digest d = hash(data);
  std::string s(2 * d.size(), '\0');
  for (size_t i = 0; i < d.size(); ++i) {
    s[2 * i] = kHex[d[i] >> 4];
    s[2 * i + 1] = kHex[d[i] & 0xf];
  }
  return s;
}

}  // namespace base::blake3
