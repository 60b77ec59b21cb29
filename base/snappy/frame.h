#pragma once
// The Snappy framing format: a stream identifier chunk followed by chunks of
// at most 64 KiB of uncompressed data, each carrying the masked CRC-32C of
// that data.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace base::snappy {

// Most uncompressed bytes one data chunk may hold.
inline constexpr size_t kMaxChunkData = 65536;

// The framed stream of `data`: the stream identifier, then one chunk per
// 64 KiB of input, compressed unless compression saves too little. Empty
// input gives the stream identifier alone.
std::string compress(std::string_view data);
// The most bytes compress gives for `size` bytes of input.
size_t max_compressed_size(size_t size);
// Writes what compress gives for `data` at `out`, which has room for
// max_compressed_size(data.size()) bytes, and returns its length.
size_t compress_to(std::string_view data, char* out);

// The content of the whole framed stream `stream`. Fails with a description
// when the stream is malformed, corrupt or truncated.
base::Result<std::string> decompress(std::string_view stream);

// Incremental decoder: the stream may arrive in pieces of any size. Memory
// stays bounded by one chunk however the input is cut; skippable chunks are
// skipped without being buffered.
class FrameDecoder {
 public:
  // Decodes what `input` completes and appends the content to `out`. On
  // failure `out` keeps the content of the chunks before the bad one, and
  // the decoder refuses every later call.
  base::Result<void> feed(std::string_view input, std::string& out);

  // Fails when the stream stopped inside a chunk or the decoder has failed.
  base::Result<void> finish() const;

 private:
  base::Result<void> start_chunk();
  base::Result<void> finish_chunk(std::string_view body, std::string& out);
  base::Result<void> fail(std::string message);

  std::array<unsigned char, 4> header_{};
  size_t header_len_ = 0;  // 4 once a chunk's header is read and until the chunk ends
  uint8_t type_ = 0;
  size_t remaining_ = 0;  // body bytes still to come
  bool skipping_ = false;
  bool seen_identifier_ = false;
  bool failed_ = false;
  std::string body_;
};

}  // namespace base::snappy
