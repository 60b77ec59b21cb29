/*
 * Runs parse, parse_host and default_port against fixed inputs and compares the pieces they
 * return. The wider tests are tables: each row holds an input and its expected result, and one
 * loop feeds the rows through the same checks. The parse results are tested for a value before
 * they are read, because a failed parse carries an error instead of a URL. The remaining tests
 * cover byte-level input, very long input and the rules for right-to-left domain names.
 */
#include "base/url/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace base::url {
namespace {

// What node's URL cannot show: whether the query and fragment are absent or
// empty, the kind of host, and the effective port.
struct PiecesCase {
  const char* input;
  const char* scheme;
  std::optional<HostKind> kind;
  const char* hostname;
  std::optional<int> port;
  const char* path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

TEST(UrlTest, PiecesOfParsedUrls) {
  using K = HostKind;
  const PiecesCase cases[] = {
      {"HTTPS://Example.COM/a b?x=1#top", "https", K::Domain, "example.com", 443, "/a%20b", "x=1", "top"},
      {"http://example.com:80/", "http", K::Domain, "example.com", 80, "/", std::nullopt, std::nullopt},
      {"http://example.com:8080", "http", K::Domain, "example.com", 8080, "/", std::nullopt, std::nullopt},
      {"http://example.com/?", "http", K::Domain, "example.com", 80, "/", "", std::nullopt},
      {"http://example.com#", "http", K::Domain, "example.com", 80, "/", std::nullopt, ""},
      {"http://127.0.0.1/", "http", K::Ipv4, "127.0.0.1", 80, "/", std::nullopt, std::nullopt},
      {"http://0x7f.1/", "http", K::Ipv4, "127.0.0.1", 80, "/", std::nullopt, std::nullopt},
      {"http://[::1]/", "http", K::Ipv6, "[::1]", 80, "/", std::nullopt, std::nullopt},
      {"wss://x/", "wss", K::Domain, "x", 443, "/", std::nullopt, std::nullopt},
      {"ftp://x/", "ftp", K::Domain, "x", 21, "/", std::nullopt, std::nullopt},
      {"http://bücher.example/", "http", K::Domain, "xn--bcher-kva.example", 80, "/", std::nullopt, std::nullopt},
      {"mailto:a@b.c", "mailto", std::nullopt, "", std::nullopt, "a@b.c", std::nullopt, std::nullopt},
      {"sc://h:7/p", "sc", K::Opaque, "h", 7, "/p", std::nullopt, std::nullopt},
      {"sc://h/p", "sc", K::Opaque, "h", std::nullopt, "/p", std::nullopt, std::nullopt},
      {"sc:///p", "sc", K::Empty, "", std::nullopt, "/p", std::nullopt, std::nullopt},
      {"sc:/p?", "sc", std::nullopt, "", std::nullopt, "/p", "", std::nullopt},
      {"file:///C|/x", "file", K::Empty, "", std::nullopt, "/C:/x", std::nullopt, std::nullopt},
      {"file://localhost/x", "file", K::Empty, "", std::nullopt, "/x", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = parse(c.input);
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->scheme(), c.scheme);
    // The kind is wrapped in an optional so that a URL without a host compares equal to a nullopt
    // row instead of dereferencing nothing.
    EXPECT_EQ(url->host_info() ? std::optional(url->host_info()->kind) : std::nullopt, c.kind);
    EXPECT_EQ(url->hostname(), c.hostname);
    auto port = url->port_or_default();
    EXPECT_EQ(port ? std::optional<int>(*port) : std::nullopt, c.port);
    EXPECT_EQ(url->pathname(), c.path);
    EXPECT_EQ(url->query(), c.query);
    EXPECT_EQ(url->fragment(), c.fragment);
  }
}

TEST(UrlTest, ExplicitDefaultPortIsDropped) {
  // Leading zeros do not count, so 0080 is 80, the default for http, and it vanishes from the
  // accessors and from href alike.
  auto url = parse("http://x:0080/");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->port_number(), std::nullopt);
  EXPECT_EQ(url->port(), "");
  EXPECT_EQ(url->href(), "http://x/");
}

TEST(UrlTest, DefaultPorts) {
  EXPECT_EQ(default_port("http"), 80);
  EXPECT_EQ(default_port("https"), 443);
  EXPECT_EQ(default_port("ws"), 80);
  EXPECT_EQ(default_port("wss"), 443);
  EXPECT_EQ(default_port("ftp"), 21);
  EXPECT_EQ(default_port("file"), std::nullopt);
  // The lookup is case-sensitive and expects a scheme already in lower case; parse lowers it,
  // which is how "HTTPS:" in the table above still gets 443.
  EXPECT_EQ(default_port("HTTP"), std::nullopt);
  EXPECT_EQ(default_port("gopher"), std::nullopt);
}

TEST(UrlTest, RejectsBytesThatAreNotUtf8) {
  // One kind of bad sequence in each part of a URL: a byte that never starts a character in the
  // path, a lead byte cut short by "/" in the host, a surrogate in an opaque path, and an overlong
  // "/" in the query.
  for (const char* input : {"http://a/\xff", "http://\xc3/", "sc:\xed\xa0\x80", "http://a/?\xc0\xaf"})
    EXPECT_FALSE(parse(input)) << input;
  // An embedded NUL is data, not the end of the text.
  auto url = parse(std::string_view("http://a/\0b", 11));
  ASSERT_TRUE(url);
  EXPECT_EQ(url->pathname(), "/%00b");
}

// Nothing here measures time; the sizes are chosen so that quadratic work would show as a very
// slow run.
TEST(UrlTest, LargeInputsStayLinear) {
  std::string dots = "http://a/";
  for (int i = 0; i < 200000; ++i) dots += "../";
  auto url = parse(dots);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->pathname(), "/");

  // The port is judged by its value, not its digit count: 100000 nines are out of range, while
  // 100000 zeros and a 1 are simply port 1.
  EXPECT_FALSE(parse("http://a:" + std::string(100000, '9') + "/"));
  EXPECT_TRUE(parse("http://a:" + std::string(100000, '0') + "1/"));

  std::string long_label = "http://" + std::string(100000, 'a') + ".com/";
  // A label far beyond the 63 bytes DNS allows is still accepted by parse.
  EXPECT_TRUE(parse(long_label));
  std::string long_idn = "http://";
  for (int i = 0; i < 20000; ++i) long_idn += "ü.";
  auto idn = parse(long_idn);
  ASSERT_TRUE(idn);
  // Each "ü" label is converted by itself to "xn--tda", so checking the first two is enough to see
  // the pattern.
  EXPECT_TRUE(idn->hostname().starts_with("xn--tda.xn--tda."));
}

// Node's URL skips the bidi rule, so the differential corpus cannot cover it.
TEST(UrlTest, DomainsFollowTheBidiRule) {
  const std::pair<const char*, bool> cases[] = {
      {"http://\u05e2\u05d1.example/", true},
      {"http://\u05e21.example/", true},
      {"http://a\u05e2.example/", false},
      {"http://\u05e2a.example/", false},
      {"http://\u0663/", false},
      {"http://1.\u05e2/", false},
      {"http://\u0627\u0660/", true},
  };
  for (auto [input, ok] : cases) EXPECT_EQ(parse(input).has_value(), ok) << input;
}

TEST(UrlTest, ParseHost) {
  struct Case {
    const char* input;
    bool opaque;
    std::optional<Host> want;
  };
  using K = HostKind;
  const Case cases[] = {
      {"EXAMPLE.com", false, Host{K::Domain, "example.com"}},
      {"EXAMPLE.com", true, Host{K::Opaque, "EXAMPLE.com"}},
      {"10.1", false, Host{K::Ipv4, "10.0.0.1"}},
      {"10.1", true, Host{K::Opaque, "10.1"}},
      {"[0:0::1]", true, Host{K::Ipv6, "[::1]"}},
      {"", true, Host{K::Empty, ""}},
      {"", false, std::nullopt},
      {"[::1", false, std::nullopt},
      {"[", false, std::nullopt},
      {"a b", true, std::nullopt},
      {"a%", false, std::nullopt},
      {"a%", true, Host{K::Opaque, "a%"}},
      {"ü", true, Host{K::Opaque, "%C3%BC"}},
      {"1.2.3.4.5", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto host = parse_host(c.input, c.opaque);
    // Rows that expect failure stop here, since there is no host to dereference below.
    if (!c.want) {
      EXPECT_FALSE(host.has_value());
      continue;
    }
    ASSERT_TRUE(host.has_value()) << host.error();
    EXPECT_EQ(*host, *c.want);
  }
}

}  // namespace
}  // namespace base::url
