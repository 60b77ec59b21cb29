/*
 * Serves the page's files from Brotli streams built into the program. A request's path goes
 * through asset_path to take the form the entries use, get then looks for an exact match and
 * decompresses it, and content_type picks the type from the path's ending. Nothing decoded is
 * kept, so lookups share only constant data.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <memory>

namespace shell {

namespace {

std::optional<std::string> decode(std::span<const unsigned char> stream) {
  std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::string out;
  const uint8_t* in = stream.data();
  size_t in_left = stream.size();
  for (;;) {
    const size_t before = out.size();
    // Each pass adds 64 KiB of room and then cuts off what the decoder left unused. The write
    // pointer is taken after the resize, which may move the buffer. An asset of 100,000 bytes
    // fills 65,536 in the first pass; the second leaves 31,072 of 131,072 unused.
    out.resize(before + (std::size_t(64) << 10));
    uint8_t* next = reinterpret_cast<uint8_t*>(out.data()) + before;
    size_t out_left = out.size() - before;
    const auto r = BrotliDecoderDecompressStream(state.get(), &in_left, &in, &out_left, &next, nullptr);
    out.resize(out.size() - out_left);
    // Bytes left over after the end of the stream make the entry count as undecodable.
    if (r == BROTLI_DECODER_RESULT_SUCCESS) return in_left == 0 ? std::optional(std::move(out)) : std::nullopt;
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // an error, or a stream cut short
  }
}

}  // namespace

AssetSet AssetSet::stored() {
  // The set only views the entry table, which lives as long as the program; the hash is copied.
  return AssetSet({data::kAssets, data::kAssetCount}, {std::string(data::kScriptHash)});
}

std::optional<std::string> AssetSet::get(std::string_view path) const {
  for (const AssetEntry& e : entries_)
    if (e.path == path) return decode(e.stored);
  return std::nullopt;
}

std::vector<std::string> AssetSet::page_hashes(std::string_view) const { return script_hashes_; }

std::string_view content_type(std::string_view path) {
  struct Type {
    std::string_view ext, type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"},  {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},    {".svg", "image/svg+xml"},
      {".json", "application/json"},          {".png", "image/png"},
      {".ico", "image/x-icon"},               {".woff2", "font/woff2"},
      {".wasm", "application/wasm"},          {".txt", "text/plain; charset=utf-8"},
      {".ttf", "font/ttf"},
  };
  // The comparison is case-sensitive, so "/A.PNG" gets the fallback type.
  for (const Type& t : kTypes)
    if (path.ends_with(t.ext)) return t.type;
  return "application/octet-stream";
}

std::string asset_path(std::string_view request_path) {
  if (request_path.empty() || request_path == "/") return "/index.html";
  if (request_path.front() == '/') return std::string(request_path);
  return "/" + std::string(request_path);
}

}  // namespace shell
