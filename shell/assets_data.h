#pragma once
// The build's page, as the generator stores it; read through AssetSet.
#include <cstddef>
#include <span>
#include <string_view>

namespace shell {

struct AssetEntry {
  std::string_view path;  // with its leading "/"
  std::span<const unsigned char> stored;  // one Brotli stream
};

namespace data {
extern const AssetEntry kAssets[];
extern const std::size_t kAssetCount;
extern const char kScriptHash[];
extern const std::span<const unsigned char, 4096> kIcon;
}  // namespace data

}  // namespace shell
