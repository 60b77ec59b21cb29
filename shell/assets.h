#pragma once
// The stored page: found by exact path, decoded afresh on every lookup.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets_data.h"

namespace shell {

class AssetSet {
 public:
  AssetSet(std::span<const AssetEntry> entries, std::vector<std::string> script_hashes)
      : entries_(entries), script_hashes_(std::move(script_hashes)) {}
  // The set the build made from the page folder.
  static AssetSet stored();

  // The asset's bytes; nothing for a path that is not exactly an entry's
  // (or whose stream does not decode).
  std::optional<std::string> get(std::string_view path) const;
  std::span<const AssetEntry> list() const { return entries_; }
  // The hashes that hold for every page; no page has its own.
  std::vector<std::string> page_hashes(std::string_view page) const;

 private:
  std::span<const AssetEntry> entries_;
  std::vector<std::string> script_hashes_;
};

// The Content-Type a front sends for a stored path.
std::string_view content_type(std::string_view path);

// The path a request names: "" and "/" give the page; a path without its
// leading "/" gets one, so the window's "index.html" finds "/index.html".
std::string asset_path(std::string_view request_path);

// What both fronts send with every page response.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "worker-src 'self' blob:; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";

}  // namespace shell
