/*
 * Cuts one piece out of a URL or an e-mail address and returns it as a query value, with NONE both
 * for unreadable text and for a missing piece. The URL functions parse the whole text through
 * with_url and pass a lambda that picks the piece. The e-mail functions start from split_email
 * instead. No state is kept between calls.
 */
#include "engine/fnc/string/parse.h"

#include "base/url/url.h"
#include "engine/fnc/string/is.h"

namespace engine::fnc::string {

using sql::Value;

namespace {

template <class F>
Value with_url(std::string_view s, F&& f) {
  // The parsed URL lives only until f returns, so f must build a finished Value and keep no
  // reference into it.
  auto url = base::url::parse(s);
  if (!url) return Value(sql::None{});
  return f(*url);
}

// Only an absent piece becomes NONE; a piece that is present but empty stays an empty text.
Value text_or_none(const std::optional<std::string>& t) { return t ? Value(sql::Strand(*t)) : Value(sql::None{}); }

}  // namespace

Value url_scheme(std::string_view s) {
  return with_url(s, [](const base::url::Url& u) { return Value(sql::Strand(u.scheme())); });
}

Value url_host(std::string_view s) {
  return with_url(s, [](const base::url::Url& u) {
    const auto& h = u.host_info();
    if (!h || h->kind == base::url::HostKind::Empty) return Value(sql::None{});
    return Value(sql::Strand(h->text));
  });
}

Value url_domain(std::string_view s) {
  return with_url(s, [](const base::url::Url& u) {
    const auto& h = u.host_info();
    // IP address hosts give NONE here although url_host returns their text.
    if (!h || (h->kind != base::url::HostKind::Domain && h->kind != base::url::HostKind::Opaque)) return Value(sql::None{});
    return Value(sql::Strand(h->text));
  });
}

Value url_port(std::string_view s) {
  return with_url(s, [](const base::url::Url& u) {
    auto p = u.port_or_default();
    return p ? Value(static_cast<std::int64_t>(*p)) : Value(sql::None{});
  });
}

Value url_path(std::string_view s) {
  return with_url(s, [](const base::url::Url& u) { return Value(sql::Strand(u.pathname())); });
}

Value url_query(std::string_view s) {
  return with_url(s, [](const base::url::Url& u) { return text_or_none(u.query()); });
}

Value url_fragment(std::string_view s) {
  return with_url(s, [](const base::url::Url& u) { return text_or_none(u.fragment()); });
}

Value email_user(std::string_view s) {
  auto parts = split_email(s);
  return parts ? Value(sql::Strand(parts->user)) : Value(sql::None{});
}

Value email_host(std::string_view s) {
  auto parts = split_email(s);
  if (!parts) return Value(sql::None{});
  std::string_view host = parts->host;
  if (host.size() >= 2 && host.front() == '[') {
    host = host.substr(1, host.size() - 2);
    if (auto v4 = parse_ipv4(host))
      return Value(sql::Strand(std::to_string((*v4)[0]) + "." + std::to_string((*v4)[1]) + "." +
                               std::to_string((*v4)[2]) + "." + std::to_string((*v4)[3])));
    if (auto v6 = parse_ipv6(host)) return Value(sql::Strand(ipv6_text(*v6)));
  }
  // Reached by plain domains, and by a bracketed literal that neither address parser reads, which
  // is then returned without its brackets.
  return Value(sql::Strand(host));
}

}  // namespace engine::fnc::string
