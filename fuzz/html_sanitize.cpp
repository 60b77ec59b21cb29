// The HTML sanitiser on any text: no input crashes or hangs it, what it
// writes is already clean (sanitising the output again gives the output),
// and the output, parsed as a browser parses it, holds only what the
// default policy allows: listed elements, each with its listed attributes,
// no event handler, every link carrying its rel, and no URL in href, src or
// cite whose scheme, read as a browser reads a URL, is not listed. The lists
// are this target's own, not the sanitiser's table, so that a fault in
// either shows.
#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/fnc/string/string.h"

namespace {

using namespace std::string_view_literals;

constexpr std::array kElements = {
    "a"sv,       "abbr"sv,    "acronym"sv, "area"sv,   "article"sv, "aside"sv,      "b"sv,       "bdi"sv,
    "bdo"sv,     "blockquote"sv, "br"sv,   "caption"sv, "center"sv, "cite"sv,       "code"sv,    "col"sv,
    "colgroup"sv, "data"sv,   "dd"sv,      "del"sv,    "details"sv, "dfn"sv,        "div"sv,     "dl"sv,
    "dt"sv,      "em"sv,      "figcaption"sv, "figure"sv, "footer"sv, "h1"sv,       "h2"sv,      "h3"sv,
    "h4"sv,      "h5"sv,      "h6"sv,      "header"sv, "hgroup"sv,  "hr"sv,         "i"sv,       "img"sv,
    "ins"sv,     "kbd"sv,     "li"sv,      "map"sv,    "mark"sv,    "nav"sv,        "ol"sv,      "p"sv,
    "pre"sv,     "q"sv,       "rp"sv,      "rt"sv,     "rtc"sv,     "ruby"sv,       "s"sv,       "samp"sv,
    "small"sv,   "span"sv,    "strike"sv,  "strong"sv, "sub"sv,     "summary"sv,    "sup"sv,     "table"sv,
    "tbody"sv,   "td"sv,      "th"sv,      "thead"sv,  "time"sv,    "tr"sv,         "tt"sv,      "u"sv,
    "ul"sv,      "var"sv,     "wbr"sv,
};
static_assert(kElements.size() == 75);

struct Allowed {
  std::string_view element;
  std::vector<std::string_view> attributes;
};
const Allowed kAttributes[] = {
    {"a", {"href", "hreflang"}},
    {"bdo", {"dir"}},
    {"blockquote", {"cite"}},
    {"col", {"align", "char", "charoff", "span"}},
    {"colgroup", {"align", "char", "charoff", "span"}},
    {"del", {"cite", "datetime"}},
    {"hr", {"align", "size", "width"}},
    {"img", {"align", "alt", "height", "src", "width"}},
    {"ins", {"cite", "datetime"}},
    {"ol", {"start"}},
    {"q", {"cite"}},
    {"table", {"align", "char", "charoff", "summary"}},
    {"tbody", {"align", "char", "charoff"}},
    {"td", {"align", "char", "charoff", "colspan", "headers", "rowspan"}},
    {"tfoot", {"align", "char", "charoff"}},
    {"th", {"align", "char", "charoff", "colspan", "headers", "rowspan", "scope"}},
    {"thead", {"align", "char", "charoff"}},
    {"tr", {"align", "char", "charoff"}},
};

constexpr std::array kSchemes = {
    "bitcoin"sv, "ftp"sv, "ftps"sv, "geo"sv,  "http"sv,        "https"sv, "im"sv,    "irc"sv,   "ircs"sv,
    "magnet"sv,  "mailto"sv, "mms"sv, "mx"sv,  "news"sv,        "nntp"sv,  "openpgp4fpr"sv, "sip"sv, "sms"sv,
    "smsto"sv,   "ssh"sv, "tel"sv,  "url"sv,  "webcal"sv,      "wtai"sv,  "xmpp"sv,
};

constexpr std::string_view kRel = "noopener noreferrer";

bool listed_element(std::string_view tag) {
  return std::find(kElements.begin(), kElements.end(), tag) != kElements.end();
}

bool listed_attribute(std::string_view tag, std::string_view name) {
  if (name == "lang" || name == "title") return true;
  for (const Allowed& a : kAttributes)
    if (a.element == tag) return std::find(a.attributes.begin(), a.attributes.end(), name) != a.attributes.end();
  return false;
}

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The scheme a browser reads from an attribute's URL, lower case; none for a
// relative URL. C0 controls and spaces around the URL do not count, nor do
// tabs and line breaks anywhere in it: "java\tscript:" is a javascript URL.
std::optional<std::string> scheme_of(std::string_view url) {
  std::size_t b = 0, e = url.size();
  while (b < e && static_cast<unsigned char>(url[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(url[e - 1]) <= 0x20) --e;
  std::string scheme;
  for (std::size_t i = b; i < e; ++i) {
    const char c = url[i];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (scheme.empty() && !ascii_alpha(c)) return std::nullopt;
    if (c == ':') return scheme;
    if (!(ascii_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return std::nullopt;
    scheme.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return std::nullopt;
}

std::string_view tag_name(const GumboElement& e) {
  if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
  GumboStringPiece original = e.original_tag;
  gumbo_tag_from_original_text(&original);
  return {original.data, original.length};
}

[[noreturn]] void broken(std::string_view rule, std::string_view clean) {
  std::fprintf(stderr, "html_sanitize: %.*s\noutput: ", static_cast<int>(rule.size()), rule.data());
  std::fwrite(clean.data(), 1, clean.size(), stderr);
  std::fprintf(stderr, "\n");
  __builtin_trap();
}

// The output as a browser reads it, held to the policy's lists.
void holds_policy(std::string_view clean) {
  GumboOptions options = kGumboDefaultOptions;
  options.fragment_context = GUMBO_TAG_BODY;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  options.max_errors = 0;
  GumboOutput* parsed = gumbo_parse_with_options(&options, clean.data(), clean.size());
  if (!parsed) broken("the output does not parse", clean);
  std::vector<const GumboNode*> stack;
  auto push_children = [&](const GumboNode* n) {
    const GumboVector& c = n->v.element.children;
    for (unsigned i = 0; i < c.length; ++i) stack.push_back(static_cast<const GumboNode*>(c.data[i]));
  };
  // The fragment's nodes are the children of the html element it makes.
  push_children(parsed->root);
  std::string problem;
  while (!stack.empty() && problem.empty()) {
    const GumboNode* n = stack.back();
    stack.pop_back();
    if (n->type != GUMBO_NODE_ELEMENT && n->type != GUMBO_NODE_TEMPLATE) continue;
    const GumboElement& e = n->v.element;
    const std::string tag(tag_name(e));
    if (e.tag_namespace != GUMBO_NAMESPACE_HTML) problem = "an element outside HTML: " + tag;
    else if (!listed_element(tag)) problem = "an element the policy does not keep: " + tag;
    bool rel = false;
    for (unsigned i = 0; i < e.attributes.length && problem.empty(); ++i) {
      const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
      const std::string_view name = a->name, value = a->value;
      const std::string where = tag + " " + std::string(name) + "=\"" + std::string(value) + "\"";
      if (name.size() > 2 && name.starts_with("on")) {
        problem = "an event handler: " + where;
      } else if (tag == "a" && name == "rel") {
        rel = value == kRel;
        if (!rel) problem = "a link's rel is not \"noopener noreferrer\": " + where;
      } else if (!listed_attribute(tag, name)) {
        problem = "an attribute the policy does not keep: " + where;
      } else if (name == "href" || name == "src" || name == "cite") {
        const auto scheme = scheme_of(value);
        if (scheme && std::find(kSchemes.begin(), kSchemes.end(), *scheme) == kSchemes.end())
          problem = "a URL of the scheme \"" + *scheme + "\": " + where;
      }
    }
    if (problem.empty() && tag == "a" && !rel) problem = "a link without its rel";
    push_children(n);
  }
  gumbo_destroy_output(&options, parsed);
  if (!problem.empty()) broken(problem, clean);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace s = engine::fnc::string;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto once = s::html_sanitize(input);
  if (!once) __builtin_trap();
  const auto& clean = once->as_strand();
  const auto twice = s::html_sanitize(clean);
  if (!twice) __builtin_trap();
  if (twice->as_strand() != clean) {
    std::fprintf(stderr, "once:  ");
    std::fwrite(clean.data(), 1, clean.size(), stderr);
    std::fprintf(stderr, "\ntwice: ");
    std::fwrite(twice->as_strand().data(), 1, twice->as_strand().size(), stderr);
    std::fprintf(stderr, "\n");
    __builtin_trap();
  }
  holds_policy(clean);
  return 0;
}
