#pragma once
// URLs as web browsers parse and write them: scheme, credentials, host (domain
// after IDNA mapping, IPv4, IPv6, opaque), port, path, query and fragment.
// Every accessor answers from the normalised form, not the input text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace base::url {

enum class HostKind : std::uint8_t { Domain, Ipv4, Ipv6, Opaque, Empty };

struct Host {
  HostKind kind = HostKind::Empty;
  // Serialised form: ASCII domain, dotted IPv4, bracketed IPv6, encoded opaque text.
  std::string text;
  friend bool operator==(const Host&, const Host&) = default;
};

// The default port of a special scheme ("http" 80, "https" 443, "ws" 80,
// "wss" 443, "ftp" 21); none for any other scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// True for ftp, file, http, https, ws and wss.
bool is_special_scheme(std::string_view scheme);

class Url {
 public:
  // Whole serialisation.
  std::string href() const;
  // "scheme://host[:port]" for special network schemes (and blob: over
  // http/https), otherwise "null".
  std::string origin() const;
  // Scheme followed by ":".
  std::string protocol() const { return scheme_ + ":"; }
  // Lower-case scheme without ":".
  const std::string& scheme() const { return scheme_; }
  bool is_special() const { return is_special_scheme(scheme_); }

  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }

  const std::optional<Host>& host_info() const { return host_; }
  // Host and port ("" without a host).
  std::string host() const;
  // Serialised host alone ("" without a host).
  std::string hostname() const;

  // Port as text, "" when none is written or it equals the default.
  std::string port() const;
  // The written port; one equal to the scheme's default is never kept.
  std::optional<std::uint16_t> port_number() const { return port_; }
  // The written port, else the scheme's default.
  std::optional<std::uint16_t> port_or_default() const;

  bool has_opaque_path() const { return opaque_path_; }
  // "/a/b" for a hierarchical path; the opaque text for e.g. "mailto:x".
  std::string pathname() const;

  // "?query" or "" when the query is absent or empty.
  std::string search() const;
  // "#fragment" or "" when the fragment is absent or empty.
  std::string hash() const;
  // Query and fragment without their marks; nullopt when absent.
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  friend bool operator==(const Url&, const Url&) = default;

 private:
  friend class Parser;
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<Host> host_;
  std::optional<std::uint16_t> port_;
  bool opaque_path_ = false;
  // Segments of a hierarchical path, or the single opaque path text.
  std::vector<std::string> path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Parses an absolute URL (no base). Fails on a missing scheme, invalid UTF-8,
// or an invalid host, port or IP address literal, with a short reason.
Result<Url> parse(std::string_view input);

// Parses a host as a special URL would (domain, IPv4 or bracketed IPv6), or
// as an opaque host when `opaque`.
Result<Host> parse_host(std::string_view input, bool opaque);

}  // namespace base::url
