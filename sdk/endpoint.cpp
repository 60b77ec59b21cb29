/*
 * Turns address text into an Endpoint and its kind, and store paths into endpoint text or a
 * directory. Everything here works on the text alone, apart from reading the home folder from the
 * environment; the file system is not consulted.
 */
#include "sdk/endpoint.h"

#include <cstdlib>
#include <vector>

#include "base/utf8.h"

namespace sdk {

EndpointKind EndpointKind::from(std::string_view scheme) {
  struct Row {
    std::string_view scheme;
    Tag tag;
  };
  static constexpr Row kRows[] = {
      {"http", Http},           {"https", Https},     {"ws", Ws},     {"wss", Wss},
      {"fdb", FoundationDb},    {"mem", Memory},      {"rocksdb", RocksDb},
      {"file", File},           {"tikv", TiKv},       {"marqueekv", MarqueeKv},
      {"marqueekv+versioned", MarqueeKvVersioned},    {"marqueecs", MarqueeCs},
  };
  for (const Row& r : kRows)
    if (r.scheme == scheme) return EndpointKind{r.tag, {}};
  // Only this result keeps the scheme's text; for a known scheme the tag says it all.
  return EndpointKind{Unsupported, std::string(scheme)};
}

Result<Endpoint> Endpoint::parse(std::string_view address) {
  auto colon = address.find(':');
  // A colon in first place would leave an empty scheme, so it is refused like a missing one.
  if (colon == address.npos || colon == 0) return fail(api::InvalidUrl(std::string(address)));
  Endpoint e;
  e.url = std::string(address);
  e.scheme_end = colon;
  e.path = e.url;
  return e;
}

namespace {

std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  // With ".", "~/db" becomes "./db", which clean reduces to "db".
  if (!v || !base::is_utf8(v)) return ".";
  return v;
}

std::string clean(std::string_view p) {
  // Read before the loop, which consumes p.
  const bool rooted = !p.empty() && p[0] == '/';
  std::vector<std::string_view> parts;
  while (!p.empty()) {
    auto cut = p.find('/');
    std::string_view part = p.substr(0, cut);
    p.remove_prefix(cut == p.npos ? p.size() : cut + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A kept ".." must not be cancelled by the next one. For "a/../../x", a is pushed and
      // popped, the second ".." is kept, and the result is "../x".
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else if (!rooted) parts.push_back(part);
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out.append(parts[i]);
  }
  return out.empty() ? "." : out;
}

}  // namespace

std::string rocksdb_endpoint(std::string_view path) {
  std::string text = base::lossy_utf8(path);
  // The home text is joined before cleaning, so its own "." and ".." parts are resolved too. Since
  // clean splits at "/" only, a path with backslashes passes through as one part.
  if (text.starts_with("~/")) text = env_text("HOME") + "/" + text.substr(2);
  else if (text.starts_with("~\\")) text = env_text("HOMEPATH") + "\\" + text.substr(2);
  return "rocksdb://" + clean(text);
}

namespace {

// The prefix must not be empty, or the loop would not end.
std::string_view strip_repeated(std::string_view s, std::string_view prefix) {
  while (s.starts_with(prefix)) s.remove_prefix(prefix.size());
  return s;
}

engine::err::Error not_enabled(std::string_view engine) {
  return engine::err::Ds("Cannot connect to the `" + std::string(engine) +
                         "` storage engine as it is not enabled in this build of ZodadazOR");
}

}  // namespace

engine::Result<std::string> store_directory(std::string_view path) {
  if (path == "memory") return engine::fail(not_enabled("memory"));
  if (path.starts_with("file:")) return std::string(strip_repeated(strip_repeated(path, "file://"), "file:"));
  if (path.starts_with("rocksdb:"))
    return std::string(strip_repeated(strip_repeated(path, "rocksdb://"), "rocksdb:"));
  // Tested without a colon, unlike its neighbours, so that the versioned scheme is caught as well.
  if (path.starts_with("marqueekv")) return engine::fail(not_enabled("marqueekv"));
  if (path.starts_with("marqueecs:")) return engine::fail(not_enabled("marqueecs"));
  if (path.starts_with("indxdb:")) return engine::fail(not_enabled("indxdb"));
  if (path.starts_with("tikv:")) return engine::fail(not_enabled("tikv"));
  if (path.starts_with("fdb:")) return engine::fail(not_enabled("foundationdb"));
  return engine::fail(engine::err::Ds("Unable to load the specified datastore"));
}

}  // namespace sdk
