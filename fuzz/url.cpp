// Parses arbitrary bytes as a URL; a parsed URL must serialise to a text that
// parses back to the same URL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/url/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)base::url::parse_host(input, false);
  (void)base::url::parse_host(input, true);
  auto url = base::url::parse(input);
  if (!url) return 0;
  std::string href = url->href();
  (void)url->origin();
  (void)url->host();
  (void)url->search();
  (void)url->hash();
  auto again = base::url::parse(href);
  if (!again || *again != *url || again->href() != href) std::abort();
  return 0;
}
