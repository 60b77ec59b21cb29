#pragma once
// Where the client connects: the address and its kind, the engine settings
// it carries, the endpoint text of a store path, and the store path rules
// that pick the one store this build opens.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/time/time.h"
#include "engine/ctx/capabilities.h"
#include "engine/ctx/retry_observer.h"
#include "engine/err/error.h"
#include "sdk/error.h"

namespace engine::ds {
class Datastore;
}

namespace sdk {

// The kind an address's scheme (the text before its first ":") names.
struct EndpointKind {
  enum Tag : std::uint8_t {
    Http, Https, Ws, Wss, FoundationDb, Memory, RocksDb, File, TiKv, MarqueeKv, MarqueeKvVersioned, MarqueeCs,
    Unsupported,
  };
  Tag tag = Unsupported;
  std::string scheme;  // the scheme of an Unsupported kind

  // Compares the scheme exactly.
  static EndpointKind from(std::string_view scheme);
  // Http, Https, Ws and Wss: the engine runs elsewhere.
  bool is_remote() const { return tag <= Wss; }
};

enum class AuthLevel : std::uint8_t { None, Root, Other };

// The engine's settings an endpoint carries; every duration absent by default.
struct EndpointConfig {
  std::optional<base::time::Duration> query_timeout;
  // Kept for the caller; the datastore has no transaction timeout to set.
  std::optional<base::time::Duration> transaction_timeout;
  std::optional<base::time::Duration> heartbeat_interval;
  std::optional<base::time::Duration> node_expiry_interval;
  std::optional<base::time::Duration> node_cleanup_interval;
  std::optional<base::time::Duration> changefeed_gc_interval;
  engine::ctx::Capabilities capabilities = engine::ctx::Capabilities::new_default();
  bool strict = false;
  AuthLevel auth_level = AuthLevel::None;
  std::string username, password;  // root credentials, used with AuthLevel::Root only
  std::optional<std::filesystem::path> temporary_directory;
  // The folder analyzers read mapper files from; unset: the engine's setting.
  std::optional<std::filesystem::path> mapper_directory;
  // Set by a check of the retries only.
  std::shared_ptr<engine::ctx::RetryObserver> retry_observer;
  // Set by a check that reads the store's keys beside the client only:
  // handed the datastore once it is open, before the first request.
  std::function<void(const std::shared_ptr<engine::ds::Datastore>&)> opened;
  // The fast paths a differential test turns off, as
  // engine::ctx::FastPaths::off holds them; all on otherwise.
  std::uint32_t fast_paths_off = 0;
  // The worker pool's threads, for a check that runs its statements on the
  // pool on a single processor; 0 (as the product has it): one for each
  // processor the process may use.
  std::size_t worker_threads = 0;
};

struct Endpoint {
  std::string url;            // the whole address
  std::size_t scheme_end = 0;  // position of the ":" after the scheme
  std::string path;           // what the engine opens
  EndpointConfig config;

  std::string_view scheme() const { return std::string_view(url).substr(0, scheme_end); }
  EndpointKind kind() const { return EndpointKind::from(scheme()); }

  // The address as an endpoint with the default settings; InvalidUrl when
  // it names no scheme.
  static Result<Endpoint> parse(std::string_view address);
};

// "rocksdb://" and the store path cleaned lexically: bytes that are no
// UTF-8 become U+FFFD, a leading "~/" is HOME ("." when unset or no text),
// a leading "~\" HOMEPATH; "." parts go, ".." takes the part before it (or
// goes right after the root, or stays with nothing before it), repeated
// separators collapse, and nothing left is ".".
std::string rocksdb_endpoint(std::string_view path);

// The store directory a path names. "file:" and "rocksdb:" prefixes are
// removed as often as they repeat; every other engine is refused with a
// datastore error naming it, and anything else is "Unable to load the
// specified datastore".
engine::Result<std::string> store_directory(std::string_view path);

}  // namespace sdk
