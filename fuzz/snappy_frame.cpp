// Framing decoder: any input is refused or decoded, never crashes; decoding
// in pieces agrees with decoding whole; what decodes survives re-encoding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/snappy/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t piece = data[0] + 1;
  std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);

  auto whole = base::snappy::decompress(stream);

  base::snappy::FrameDecoder decoder;
  std::string out;
  bool ok = true;
  for (size_t pos = 0; ok && pos < stream.size(); pos += piece)
    ok = decoder.feed(stream.substr(pos, piece), out).has_value();
  ok = ok && decoder.finish().has_value();
  if (ok != whole.has_value()) std::abort();
  if (!ok) return 0;
  if (out != *whole) std::abort();

  auto again = base::snappy::decompress(base::snappy::compress(*whole));
  if (!again || *again != *whole) std::abort();
  return 0;
}
