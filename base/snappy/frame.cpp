/*
 * Writes and reads framed Snappy streams. Writing puts the identifier first, then cuts the input
 * into blocks and stores each one compressed or plain behind a header and a masked checksum.
 * Reading is a state machine: feed gathers a 4-byte header, start_chunk judges it, and
 * finish_chunk checks the body and appends its content. The state lives in the decoder between
 * calls, so a stream may be cut anywhere, and finish must be called last to notice one that stops
 * early.
 */
#include "base/snappy/frame.h"

#include <snappy.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/snappy/crc32c.h"

namespace base::snappy {
namespace {

constexpr uint8_t kCompressed = 0x00;
constexpr uint8_t kUncompressed = 0x01;
constexpr uint8_t kStreamIdentifier = 0xff;
constexpr std::string_view kIdentifierBody = "sNaPpY";
constexpr size_t kChecksumSize = 4;

size_t max_compressed_chunk() {
  static const size_t n = ::snappy::MaxCompressedLength(kMaxChunkData) + kChecksumSize;
  return n;
}

uint32_t get_le32(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

std::string hex_byte(uint8_t b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02x", b);
  return buf;
}

// The length is three bytes, lowest first, and counts everything after the header, checksum
// included: 65540 is written as 04 00 01.
void put_header_at(char* p, uint8_t type, size_t length) {
  p[0] = static_cast<char>(type);
  p[1] = static_cast<char>(length & 0xff);
  p[2] = static_cast<char>((length >> 8) & 0xff);
  p[3] = static_cast<char>((length >> 16) & 0xff);
}

void put_le32_at(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

}  // namespace

// The division rounds up, so 65537 bytes count as two chunks and 0 bytes as none, which leaves the
// 10 bytes of the identifier.
size_t max_compressed_size(size_t size) {
  const size_t chunks = (size + kMaxChunkData - 1) / kMaxChunkData;
  const size_t per_chunk = 4 + kChecksumSize + ::snappy::MaxCompressedLength(std::min(size, kMaxChunkData));
  return 4 + kIdentifierBody.size() + chunks * per_chunk;
}

// Each chunk is compressed straight into its place in the stream; a chunk
// that compresses too little is copied over its own attempt.
size_t compress_to(std::string_view data, char* base) {
  char* p = base;
  put_header_at(p, kStreamIdentifier, kIdentifierBody.size());
  std::memcpy(p + 4, kIdentifierBody.data(), kIdentifierBody.size());
  p += 4 + kIdentifierBody.size();
  for (size_t pos = 0; pos < data.size(); pos += kMaxChunkData) {
    std::string_view block = data.substr(pos, kMaxChunkData);
    uint32_t crc = mask_crc(crc32c(block));
    // Room for the header and checksum is left open, since the type and length are known only
    // after the compression.
    char* body = p + 4 + kChecksumSize;
    size_t compressed_len = 0;
    ::snappy::RawCompress(block.data(), block.size(), body, &compressed_len);
    // Saving under an eighth is not worth the decompression on every read.
    if (compressed_len < block.size() - block.size() / 8) {
      // A block of 1000 bytes is stored compressed at 874 bytes or fewer, and plain from 875 on.
      put_header_at(p, kCompressed, compressed_len + kChecksumSize);
    } else {
      put_header_at(p, kUncompressed, block.size() + kChecksumSize);
      std::memcpy(body, block.data(), block.size());
      compressed_len = block.size();
    }
    // The checksum covers the uncompressed block, so it is the same whichever type was chosen.
    put_le32_at(p + 4, crc);
    p = body + compressed_len;
  }
  return static_cast<size_t>(p - base);
}

// The stream is sized for the worst case and never zero-filled. The
// operation's size argument is not used: GCC 12's library passes the
// capacity there.
std::string compress(std::string_view data) {
  std::string out;
  out.resize_and_overwrite(max_compressed_size(data.size()),
                           [&](char* base, size_t) { return compress_to(data, base); });
  return out;
}

base::Result<std::string> decompress(std::string_view stream) {
  FrameDecoder decoder;
  std::string out;
  TRY(decoder.feed(stream, out));
  // feed accepts a stream that stops mid-chunk, as more could follow; only this call turns a
  // truncated one into an error.
  TRY(decoder.finish());
  return out;
}

base::Result<void> FrameDecoder::fail(std::string message) {
  failed_ = true;
  return base::fail(std::move(message));
}

// Judges a chunk by its header alone, so that nothing is buffered for a
// chunk that would be refused anyway.
base::Result<void> FrameDecoder::start_chunk() {
  type_ = header_[0];
  remaining_ = size_t{header_[1]} | size_t{header_[2]} << 8 | size_t{header_[3]} << 16;
  skipping_ = false;
  if (!seen_identifier_ && type_ != kStreamIdentifier)
    return fail("snappy frame: stream does not begin with a stream identifier");
  if (type_ == kStreamIdentifier) {
    if (remaining_ != kIdentifierBody.size())
      return fail("snappy frame: stream identifier chunk of length " + std::to_string(remaining_));
  } else if (type_ == kCompressed) {
    // The lower bound is what lets finish_chunk read four checksum bytes without looking at the
    // body's size.
    if (remaining_ < kChecksumSize || remaining_ > max_compressed_chunk())
      return fail("snappy frame: compressed chunk of invalid length " + std::to_string(remaining_));
  } else if (type_ == kUncompressed) {
    if (remaining_ < kChecksumSize || remaining_ > kMaxChunkData + kChecksumSize)
      return fail("snappy frame: uncompressed chunk of invalid length " +
                  std::to_string(remaining_));
  } else if (type_ < 0x80) {
    return fail("snappy frame: reserved unskippable chunk type " + hex_byte(type_));
  } else {
    skipping_ = true;  // skippable chunks 0x80-0xfd and padding
  }
  return {};
}

base::Result<void> FrameDecoder::finish_chunk(std::string_view body, std::string& out) {
  // Marks the decoder as between chunks, so the next byte starts a new header. The body may be a
  // view of body_, which therefore stays untouched here and is cleared when the next header is
  // complete.
  header_len_ = 0;
  if (type_ == kStreamIdentifier) {
    if (body != kIdentifierBody) return fail("snappy frame: invalid stream identifier");
    seen_identifier_ = true;
    return {};
  }
  uint32_t expected = unmask_crc(get_le32(body));
  std::string_view data = body.substr(kChecksumSize);
  size_t start = out.size();
  if (type_ == kCompressed) {
    size_t length = 0;
    if (!::snappy::GetUncompressedLength(data.data(), data.size(), &length))
      return fail("snappy frame: corrupt compressed chunk");
    // The length is only what the block claims about itself, so it is checked before the output
    // grows by that much.
    if (length > kMaxChunkData)
      return fail("snappy frame: compressed chunk announces " + std::to_string(length) +
                  " uncompressed bytes");
    // Written over by the decompression, so not zero-filled first.
    bool ok = false;
    // Earlier chunks occupy the first `start` bytes and are kept. When decompression fails,
    // returning `start` drops whatever was partly written.
    out.resize_and_overwrite(start + length, [&](char* p, size_t) {
      ok = ::snappy::RawUncompress(data.data(), data.size(), p + start);
      return ok ? start + length : start;
    });
    if (!ok) return fail("snappy frame: corrupt compressed chunk");
  } else {
    out.append(data);
  }
  uint32_t actual = crc32c(std::string_view(out).substr(start));
  if (actual != expected) {
    // The content was appended before it could be checked, so a mismatch takes it off again.
    out.resize(start);
    char buf[96];
    std::snprintf(buf, sizeof buf, "snappy frame: checksum mismatch (expected %08x, got %08x)",
                  expected, actual);
    return fail(buf);
  }
  return {};
}

base::Result<void> FrameDecoder::feed(std::string_view input, std::string& out) {
  if (failed_) return base::fail("snappy frame: decoder used after a failure");
  // The second condition completes a chunk with an empty body when the input ends right after its
  // header. Without it such a chunk would stay open and finish would report a stream cut inside
  // it.
  while (!input.empty() || (header_len_ == 4 && remaining_ == 0)) {
    if (header_len_ < 4) {
      size_t n = std::min(4 - header_len_, input.size());
      std::copy_n(input.data(), n, header_.data() + header_len_);
      header_len_ += n;
      input.remove_prefix(n);
      if (header_len_ < 4) break;
      TRY(start_chunk());
      body_.clear();
      continue;
    }
    if (skipping_) {
      size_t n = std::min(remaining_, input.size());
      input.remove_prefix(n);
      remaining_ -= n;
      if (remaining_ == 0) header_len_ = 0;
      continue;
    }
    // Whole chunks in the input are decoded in place; only a chunk cut by
    // the end of a piece is copied.
    if (body_.empty() && input.size() >= remaining_) {
      // Holds only while nothing is buffered: once body_ has the start of a chunk, the rest must
      // be joined to it below.
      std::string_view body = input.substr(0, remaining_);
      input.remove_prefix(remaining_);
      remaining_ = 0;
      TRY(finish_chunk(body, out));
      continue;
    }
    // Taking no more than remaining_ leaves the next chunk's bytes in the input: with 2 body bytes
    // missing and 6 at hand, 4 stay for the next header.
    size_t n = std::min(remaining_, input.size());
    body_.append(input.data(), n);
    input.remove_prefix(n);
    remaining_ -= n;
    if (remaining_ == 0) TRY(finish_chunk(body_, out));
  }
  return {};
}

base::Result<void> FrameDecoder::finish() const {
  if (failed_) return base::fail("snappy frame: decoder used after a failure");
  // A stream of no bytes at all passes here, and decompress gives empty content for it.
  if (header_len_ != 0) return base::fail("snappy frame: stream ends inside a chunk");
  return {};
}

}  // namespace base::snappy
