// Test driver for the oracle script: reads requests from stdin, one per
// record (op byte, u32 little-endian length, payload), and answers each with
// a status byte ('+' or '-'), a u32 length and the result.
//   c  payload -> CRC-32C as 4 little-endian bytes
//   e  payload -> framed stream
//   d  stream  -> content, decoded in one piece
//   p  u32 piece size then stream -> content, fed to the decoder in pieces
#include <cstdio>
#include <string>

#include "base/snappy/crc32c.h"
#include "base/snappy/frame.h"

namespace {

bool read_exact(std::string& buf, size_t n) {
  buf.resize(n);
  return std::fread(buf.data(), 1, n, stdin) == n;
}

uint32_t le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

void reply(bool ok, const std::string& body) {
  std::string head(5, '\0');
  head[0] = ok ? '+' : '-';
  for (int i = 0; i < 4; ++i) head[1 + i] = static_cast<char>((body.size() >> (8 * i)) & 0xff);
  std::fwrite(head.data(), 1, head.size(), stdout);
  std::fwrite(body.data(), 1, body.size(), stdout);
}

void answer(const base::Result<std::string>& r) {
  if (r) reply(true, *r);
  else reply(false, r.error());
}

base::Result<std::string> decode_in_pieces(std::string_view stream, size_t piece) {
  base::snappy::FrameDecoder decoder;
  std::string out;
  if (piece == 0) piece = 1;
  for (size_t pos = 0; pos < stream.size(); pos += piece)
    TRY(decoder.feed(stream.substr(pos, piece), out));
  TRY(decoder.finish());
  return out;
}

}  // namespace

int main() {
  std::string head, payload;
  while (read_exact(head, 5)) {
    if (!read_exact(payload, le32(head, 1))) return 2;
    switch (head[0]) {
      case 'c': {
        uint32_t crc = base::snappy::crc32c(payload);
        std::string out(4, '\0');
        for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((crc >> (8 * i)) & 0xff);
        reply(true, out);
        break;
      }
      case 'e': reply(true, base::snappy::compress(payload)); break;
      case 'd': answer(base::snappy::decompress(payload)); break;
      case 'p':
        if (payload.size() < 4) return 2;
        answer(decode_in_pieces(std::string_view(payload).substr(4), le32(payload, 0)));
        break;
      default: return 2;
    }
  }
  std::fflush(stdout);
  return 0;
}
