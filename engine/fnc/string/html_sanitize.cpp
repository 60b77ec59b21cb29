// The HTML sanitiser: an HTML5 parse of the fragment, then a walk that keeps
// only what the default policy allows and writes it out again.
#include <gumbo.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/fnc/string/string.h"
#include "engine/fnc/string/text.h"
#include "engine/sql/memory.h"

namespace engine::fnc::string {

namespace {

using namespace std::string_view_literals;

// Sorted, for binary search.
constexpr std::array kKept = {
    "a"sv,      "abbr"sv,   "acronym"sv, "area"sv,       "article"sv, "aside"sv,  "b"sv,      "bdi"sv,     "bdo"sv,
    "blockquote"sv, "br"sv, "caption"sv, "center"sv,     "cite"sv,    "code"sv,   "col"sv,    "colgroup"sv, "data"sv,
    "dd"sv,     "del"sv,    "details"sv, "dfn"sv,        "div"sv,     "dl"sv,     "dt"sv,     "em"sv,      "figcaption"sv,
    "figure"sv, "footer"sv, "h1"sv,      "h2"sv,         "h3"sv,      "h4"sv,     "h5"sv,     "h6"sv,      "header"sv,
    "hgroup"sv, "hr"sv,     "i"sv,       "img"sv,        "ins"sv,     "kbd"sv,    "li"sv,     "map"sv,     "mark"sv,
    "nav"sv,    "ol"sv,     "p"sv,       "pre"sv,        "q"sv,       "rp"sv,     "rt"sv,     "rtc"sv,     "ruby"sv,
    "s"sv,      "samp"sv,   "small"sv,   "span"sv,       "strike"sv,  "strong"sv, "sub"sv,    "summary"sv, "sup"sv,
    "table"sv,  "tbody"sv,  "td"sv,      "th"sv,         "thead"sv,   "time"sv,   "tr"sv,     "tt"sv,      "u"sv,
    "ul"sv,     "var"sv,    "wbr"sv,
};
static_assert(kKept.size() == 75);

constexpr std::array kSchemes = {
    "bitcoin"sv, "ftp"sv,  "ftps"sv,   "geo"sv,  "http"sv,        "https"sv, "im"sv,  "irc"sv,    "ircs"sv,
    "magnet"sv,  "mailto"sv, "mms"sv,  "mx"sv,   "news"sv,        "nntp"sv,  "openpgp4fpr"sv, "sip"sv, "sms"sv,
    "smsto"sv,   "ssh"sv,  "tel"sv,    "url"sv,  "webcal"sv,      "wtai"sv,  "xmpp"sv,
};

struct ElementAttributes {
  std::string_view element;
  std::initializer_list<std::string_view> names;
};

const ElementAttributes kAttributes[] = {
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

bool attribute_allowed(std::string_view tag, std::string_view name) {
  if (name == "lang" || name == "title") return true;
  for (const auto& e : kAttributes)
    if (e.element == tag) return std::find(e.names.begin(), e.names.end(), name) != e.names.end();
  return false;
}

bool url_valued(std::string_view name) { return name == "href" || name == "src" || name == "cite"; }


// A relative URL passes; an absolute one only with a listed scheme. The
// scheme is read as a browser reads it: past any leading controls and
// spaces (a written "&#x1;" is one), and without the tabs and line breaks
// inside it, so "java&#9;script:" is a javascript URL.
bool url_allowed(std::string_view url) {
  std::size_t i = 0;
  while (i < url.size() && static_cast<unsigned char>(url[i]) <= 0x20) ++i;
  std::string scheme;
  for (; i < url.size(); ++i) {
    const char c = url[i];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == ':') return std::find(kSchemes.begin(), kSchemes.end(), scheme) != kSchemes.end();
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
      return true;  // not a scheme: a relative path with a colon in it
    scheme.push_back(ascii_lower(c));
  }
  return true;
}

using Text = sql::memory::Built<std::string>;

// How much of the parser's tree is made between two looks at the query's
// room.
constexpr std::size_t kTreeCheck = std::size_t{64} << 10;

// Characters the parser would not read back as themselves when written
// raw: controls and noncharacters (it reads those as U+FFFD) and the
// carriage return (read as a line feed). Written as references, they read
// back as they were. None of them is a C1 control whose reference the
// parser maps to another character: those reach the text only by the
// references that stand for themselves.
bool written_as_reference(char32_t c) {
  return (c >= 0x1 && c <= 0x8) || c == 0xB || (c >= 0xD && c <= 0x1F) || (c >= 0x7F && c <= 0x9F) ||
         (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// The code point at s[i] and its length in bytes; U+FFFD for a byte that
// starts no well-formed sequence (the parser writes one for a reference to
// a number past U+10FFFF), which is then one byte long.
std::pair<char32_t, std::size_t> code_point(std::string_view s, std::size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return {c, 1};
  const std::size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return {0xFFFD, 1};
  char32_t cp = c & (0x7Fu >> len);
  for (std::size_t k = 1; k < len; ++k) {
    const unsigned char t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = cp << 6 | (t & 0x3Fu);
  }
  // Overlong forms, surrogates and numbers past the last code point.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return {0xFFFD, 1};
  return {cp, len};
}

Result<void> escape(std::string_view s, bool attribute, Text& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const auto u = static_cast<unsigned char>(c);
    if (c == '&') {
      TRY(out.append("&amp;"));
    } else if (attribute && c == '"') {
      TRY(out.append("&quot;"));
    } else if (!attribute && c == '<') {
      TRY(out.append("&lt;"));
    } else if (!attribute && c == '>') {
      TRY(out.append("&gt;"));
    } else if (u == 0) {
      // Where the parser leaves a zero byte in its text (between table
      // rows) a reading of it would drop it, so it is dropped here.
      continue;
    } else if (u >= 0x20 && u < 0x7F) {
      TRY(out.push_back(c));
    } else {
      const auto [cp, len] = code_point(s, i);
      if (cp == 0xA0) {
        TRY(out.append("&nbsp;"));
      } else if (written_as_reference(cp)) {
        TRY(out.append("&#x"));
        bool started = false;
        for (int shift = 20; shift >= 0; shift -= 4) {
          const unsigned d = (cp >> shift) & 0xF;
          if (d || started || shift == 0) TRY(out.push_back(kHex[d])), started = true;
        }
        TRY(out.push_back(';'));
      } else if (cp == 0xFFFD && len == 1) {
        TRY(out.append("\xEF\xBF\xBD"));
      } else {
        TRY(out.append(s.substr(i, len)));
      }
      i += len - 1;
    }
  }
  return {};
}

Result<void> open_element(const GumboElement& e, std::string_view tag, Text& out) {
  TRY(out.push_back('<'));
  TRY(out.append(tag));
  for (unsigned i = 0; i < e.attributes.length; ++i) {
    const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
    const std::string_view name = a->name;
    if (!attribute_allowed(tag, name)) continue;
    if (url_valued(name) && !url_allowed(a->value)) continue;
    TRY(out.push_back(' '));
    TRY(out.append(name));
    TRY(out.append("=\""));
    TRY(escape(a->value, true, out));
    TRY(out.push_back('"'));
  }
  if (tag == "a") TRY(out.append(" rel=\"noopener noreferrer\""));
  return out.push_back('>');
}

bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// What is written must read back as the tree it was written from, so that
// sanitising it again changes nothing. The parser moves or closes an
// element it meets in some places: a block closes an open paragraph, a
// list item an open one, a heading the heading it stands in; a row outside
// a table is no row, a row in a table gets a row group. The tree left once
// elements are taken out (an object around a block in a paragraph, a
// footer around rows), or the parser's own where it kept a table open, can
// hold such an element. It is written as the parser would rebuild it: the
// row group, row or column group around rows, cells and columns written
// out, and an element that would close or leave its place left out as the
// policy's dropped ones are, its content kept.
enum Trait : std::uint16_t {
  kKeptTrait = 1 << 0,
  kSpecial = 1 << 1,          // the parser's special elements that hold content
  kClosesParagraph = 1 << 2,  // start tags that close a p in button scope
  kHeading = 1 << 3,
  kScopeBoundary = 1 << 4,    // where the parser's default scope ends
  kTablePart = 1 << 5,        // only in a table
  kHoldsRows = 1 << 6,        // table, tbody, thead, tr, colgroup: white space and parts only
  kVoid = 1 << 7,
};

const std::array<std::uint16_t, GUMBO_TAG_LAST + 1>& traits() {
  static const auto table = [] {
    std::array<std::uint16_t, GUMBO_TAG_LAST + 1> t{};
    auto mark = [&](std::initializer_list<std::string_view> names, std::uint16_t trait) {
      for (std::string_view n : names) t[gumbo_tag_enum(std::string(n).c_str())] |= trait;
    };
    for (std::string_view n : kKept) t[gumbo_tag_enum(std::string(n).c_str())] |= kKeptTrait;
    const auto headings = {"h1"sv, "h2"sv, "h3"sv, "h4"sv, "h5"sv, "h6"sv};
    mark(headings, kHeading | kSpecial | kClosesParagraph);
    mark({"article", "aside", "blockquote", "caption", "center", "colgroup", "dd", "details", "div", "dl", "dt",
          "figcaption", "figure", "footer", "header", "hgroup", "li", "nav", "ol", "p", "pre", "summary", "table",
          "tbody", "td", "th", "thead", "tr", "ul"},
         kSpecial);
    mark({"article", "aside", "blockquote", "center", "details", "div", "dl", "figcaption", "figure", "footer",
          "header", "hgroup", "nav", "ol", "p", "summary", "ul", "pre", "li", "dd", "dt", "table", "hr"},
         kClosesParagraph);
    mark({"caption", "table", "td", "th"}, kScopeBoundary);
    mark({"caption", "colgroup", "col", "tbody", "thead", "tr", "td", "th"}, kTablePart);
    mark({"table", "tbody", "thead", "tr", "colgroup"}, kHoldsRows);
    mark({"area", "br", "col", "hr", "img", "wbr"}, kVoid);
    t[GUMBO_TAG_UNKNOWN] = 0;
    return t;
  }();
  return table;
}

bool has(GumboTag tag, std::uint16_t trait) { return (traits()[tag] & trait) != 0; }

// A kept element open around the writing, and what the parser would see
// from it.
struct Open {
  GumboTag tag;
  bool implied;     // a row group, row or column group written around parts
  bool paragraph;   // a p open in button scope
  bool item;        // an li the next li would close
  bool definition;  // a dd or dt the next dd or dt would close
  bool link;        // an a since the last cell or caption
  bool ruby;        // a ruby in scope
};

Open opened(GumboTag tag, const std::vector<Open>& open, bool implied = false) {
  Open o = open.empty() ? Open{} : open.back();
  o.tag = tag;
  o.implied = implied;
  if (has(tag, kScopeBoundary)) o.paragraph = o.ruby = false;
  if (tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH || tag == GUMBO_TAG_CAPTION) o.link = false;
  // The list item loops look through elements that are not special, and
  // through div and p.
  if (has(tag, kSpecial) && tag != GUMBO_TAG_DIV && tag != GUMBO_TAG_P) o.item = o.definition = false;
  if (tag == GUMBO_TAG_P) o.paragraph = true;
  if (tag == GUMBO_TAG_LI) o.item = true;
  if (tag == GUMBO_TAG_DD || tag == GUMBO_TAG_DT) o.definition = true;
  if (tag == GUMBO_TAG_A) o.link = true;
  if (tag == GUMBO_TAG_RUBY) o.ruby = true;
  return o;
}

// Where a table part stands: in its parent as it is, in the wrapper the
// parser would supply (a row group for a row, a row for a cell, a column
// group for a column), or nowhere.
enum class Fit : std::uint8_t { Here, Wrapped, Nowhere };
Fit table_fit(GumboTag parent, GumboTag tag) {
  const bool cell = tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH;
  switch (parent) {
    case GUMBO_TAG_TABLE:
      if (tag == GUMBO_TAG_CAPTION || tag == GUMBO_TAG_COLGROUP || tag == GUMBO_TAG_TBODY || tag == GUMBO_TAG_THEAD)
        return Fit::Here;
      return tag == GUMBO_TAG_TR || tag == GUMBO_TAG_COL || cell ? Fit::Wrapped : Fit::Nowhere;
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_THEAD: return tag == GUMBO_TAG_TR ? Fit::Here : cell ? Fit::Wrapped : Fit::Nowhere;
    case GUMBO_TAG_TR: return cell ? Fit::Here : Fit::Nowhere;
    case GUMBO_TAG_COLGROUP: return tag == GUMBO_TAG_COL ? Fit::Here : Fit::Nowhere;
    default: return Fit::Nowhere;
  }
}

// Outside the table parts: whether the parser would leave the element
// where it is written.
bool stays(GumboTag tag, const std::vector<Open>& open) {
  if (has(tag, kTablePart)) return false;
  if (open.empty()) return true;
  const Open& at = open.back();
  if (at.paragraph && has(tag, kClosesParagraph)) return false;
  if (has(tag, kHeading) && has(at.tag, kHeading)) return false;
  if (tag == GUMBO_TAG_LI && at.item) return false;
  if ((tag == GUMBO_TAG_DD || tag == GUMBO_TAG_DT) && at.definition) return false;
  if (tag == GUMBO_TAG_A && at.link) return false;
  if (at.ruby && (tag == GUMBO_TAG_RP || tag == GUMBO_TAG_RT || tag == GUMBO_TAG_RTC)) {
    // The end tags the parser implies before them.
    const GumboTag p = at.tag;
    if (p == GUMBO_TAG_DD || p == GUMBO_TAG_DT || p == GUMBO_TAG_LI || p == GUMBO_TAG_P || p == GUMBO_TAG_RP ||
        p == GUMBO_TAG_RT || (tag == GUMBO_TAG_RTC && p == GUMBO_TAG_RTC))
      return false;
  }
  return true;
}

Result<void> close_tag(GumboTag tag, Text& out) {
  TRY(out.append("</"));
  TRY(out.append(gumbo_normalized_tagname(tag)));
  return out.push_back('>');
}

// Iterative, so that deeply nested input cannot exhaust the stack.
Result<void> write_children(const GumboVector& top, Text& out) {
  struct Step {
    const GumboNode* node;  // null for a closing tag
  };
  std::vector<Step> stack;
  std::vector<Open> open;
  auto push_children = [&](const GumboVector& children) {
    for (unsigned i = children.length; i > 0; --i) stack.push_back({static_cast<const GumboNode*>(children.data[i - 1])});
  };
  auto close_implied = [&]() -> Result<void> {
    while (!open.empty() && open.back().implied) {
      TRY(close_tag(open.back().tag, out));
      open.pop_back();
    }
    return {};
  };
  auto open_implied = [&](GumboTag tag) -> Result<void> {
    TRY(out.push_back('<'));
    TRY(out.append(gumbo_normalized_tagname(tag)));
    TRY(out.push_back('>'));
    open.push_back(opened(tag, open, true));
    return {};
  };
  // Where the text of a pre element would begin: the parser drops one line
  // feed there, so a text that starts with one gets another.
  std::size_t pre_text = std::string::npos;
  push_children(top);
  while (!stack.empty()) {
    const Step step = stack.back();
    stack.pop_back();
    if (!step.node) {
      TRY(close_implied());
      TRY(close_tag(open.back().tag, out));
      open.pop_back();
      continue;
    }
    const GumboNode* node = step.node;
    switch (node->type) {
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        const GumboElement& e = node->v.element;
        if (e.tag == GUMBO_TAG_SCRIPT || e.tag == GUMBO_TAG_STYLE) break;
        // Foreign content (SVG, MathML) is never kept, only its text.
        bool write = e.tag_namespace == GUMBO_NAMESPACE_HTML && has(e.tag, kKeptTrait);
        if (write && !open.empty() && has(open.back().tag, kHoldsRows)) {
          // A part that the wrappers written so far do not hold closes
          // them, if the element they stand in holds it.
          std::size_t at = open.size() - 1;
          Fit fit = table_fit(open[at].tag, e.tag);
          while (fit == Fit::Nowhere && open[at].implied) fit = table_fit(open[--at].tag, e.tag);
          write = fit != Fit::Nowhere;
          while (write && open.size() > at + 1) {
            TRY(close_tag(open.back().tag, out));
            open.pop_back();
          }
          for (; write && fit == Fit::Wrapped; fit = table_fit(open.back().tag, e.tag)) {
            const GumboTag parent = open.back().tag;
            TRY(open_implied(parent == GUMBO_TAG_TABLE ? (e.tag == GUMBO_TAG_COL ? GUMBO_TAG_COLGROUP : GUMBO_TAG_TBODY)
                                                       : GUMBO_TAG_TR));
          }
        } else if (write) {
          write = stays(e.tag, open);
        }
        if (!write) {
          push_children(e.children);
          break;
        }
        TRY(open_element(e, gumbo_normalized_tagname(e.tag), out));
        if (has(e.tag, kVoid)) break;
        if (e.tag == GUMBO_TAG_PRE) pre_text = out.get().size();
        stack.push_back({nullptr});
        open.push_back(opened(e.tag, open));
        push_children(e.children);
        break;
      }
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA: {
        const std::string_view text = node->v.text.text;
        if (out.get().size() == pre_text && text.starts_with('\n')) TRY(out.push_back('\n'));
        // Among a table's parts the parser keeps only white space; other
        // text there would be read out of the table the next time.
        if (!open.empty() && has(open.back().tag, kHoldsRows)) {
          for (char c : text)
            if (c == ' ' || c == '\t' || c == '\n' || c == '\f') TRY(out.push_back(c));
          break;
        }
        TRY(escape(text, false, out));
        break;
      }
      case GUMBO_NODE_COMMENT:
      case GUMBO_NODE_DOCUMENT: break;
    }
  }
  return close_implied();
}

// Elements that never hold content.
bool empty_element(std::string_view n) {
  return one_of(n, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image", "img",
                    "input", "keygen", "link", "meta", "param", "source", "track", "wbr"});
}

// Elements a parser closes by itself when another of their kind (or of
// their row, list or table) opens: a long run of them does not nest.
bool self_closing_kind(std::string_view n) {
  return one_of(n, {"p", "li", "dd", "dt", "option", "optgroup", "rb", "rp", "rt", "rtc", "tr", "td", "th",
                    "thead", "tbody", "tfoot", "caption", "colgroup", "a", "nobr", "button", "form", "select",
                    "html", "head", "body", "frameset", "menuitem"});
}

// Elements whose content is text up to their own end tag.
bool raw_text(std::string_view n) {
  return one_of(n, {"script", "style", "xmp", "iframe", "noembed", "noframes", "noscript", "textarea", "title"});
}

std::size_t find_ascii_nocase(std::string_view s, std::string_view what, std::size_t from) {
  for (std::size_t i = from; i + what.size() <= s.size(); ++i) {
    std::size_t k = 0;
    while (k < what.size() && ascii_lower(s[i + k]) == what[k]) ++k;
    if (k == what.size()) return i;
  }
  return std::string_view::npos;
}

bool tag_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The position of the '>' ending the tag whose name ends at `i`, skipping
// quoted attribute values; npos when the text ends first.
std::size_t tag_end(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    const char c = s[i];
    if (c == '>') return i;
    if (c == '=') {
      std::size_t k = i + 1;
      while (k < s.size() && (s[k] == ' ' || s[k] == '\t' || s[k] == '\n' || s[k] == '\f' || s[k] == '\r')) ++k;
      if (k < s.size() && (s[k] == '"' || s[k] == '\'')) {
        const std::size_t close = s.find(s[k], k + 1);
        if (close == std::string_view::npos) return close;
        i = close + 1;
        continue;
      }
      i = k;
      continue;
    }
    ++i;
  }
  return std::string_view::npos;
}

// The parser walks its stack of open elements for many tags, which makes
// deep nesting cost the depth squared (100,000 nested divs: over a minute).
// Past `deepest` open elements, as a quick reading of the tags counts them,
// start tags and their end tags are left out and their content joins the
// element at that depth, as browsers do. Text that never nests that deep is
// handed on untouched; false then, and `out` is not written.
bool bound_nesting(std::string_view s, std::size_t deepest, std::string& out) {
  std::size_t depth = 0, copied = 0, i = 0;
  // The depth at which SVG or MathML content began; 0 outside it. There
  // "/>" closes an element, in HTML it does not.
  std::size_t foreign = 0;
  bool changed = false;
  auto drop = [&](std::size_t from, std::size_t to) {
    out.append(s.substr(copied, from - copied));
    copied = to;
    changed = true;
  };
  while ((i = s.find('<', i)) != std::string_view::npos) {
    if (s.compare(i, 4, "<!--") == 0) {
      const std::size_t end = s.find("-->", i + 4);
      if (end == std::string_view::npos) break;
      i = end + 3;
      continue;
    }
    if (i + 1 >= s.size()) break;
    const bool close = s[i + 1] == '/';
    const std::size_t name_at = i + 1 + (close ? 1 : 0);
    if (s[i + 1] == '!' || s[i + 1] == '?' || (close && name_at < s.size() && !tag_letter(s[name_at]))) {
      const std::size_t end = s.find('>', i + 1);
      if (end == std::string_view::npos) break;
      i = end + 1;
      continue;
    }
    if (name_at >= s.size() || !tag_letter(s[name_at])) {
      ++i;
      continue;
    }
    std::size_t name_end = name_at;
    std::string name;
    while (name_end < s.size() && s[name_end] != '>' && s[name_end] != '/' && s[name_end] != ' ' &&
           s[name_end] != '\t' && s[name_end] != '\n' && s[name_end] != '\f' && s[name_end] != '\r') {
      if (name.size() < 16) name.push_back(ascii_lower(s[name_end]));
      ++name_end;
    }
    const std::size_t end = tag_end(s, name_end);
    if (end == std::string_view::npos) break;
    const std::size_t next = end + 1;
    if (!close && name == "plaintext") break;
    if (!close && raw_text(name)) {
      const std::size_t stop = find_ascii_nocase(s, "</" + name, next);
      if (stop == std::string_view::npos) break;
      i = stop;
      continue;
    }
    const bool slash = end > name_end && s[end - 1] == '/';
    if (empty_element(name) || self_closing_kind(name) || (!close && slash && foreign != 0)) {
      i = next;
      continue;
    }
    if (!close) {
      ++depth;
      if (foreign == 0 && (name == "svg" || name == "math")) foreign = depth;
      if (depth > deepest) drop(i, next);
    } else if (depth > 0) {
      if (depth > deepest) drop(i, next);
      if (depth == foreign) foreign = 0;
      --depth;
    }
    i = next;
  }
  if (changed) out.append(s.substr(copied));
  return changed;
}

// The parser's tree, block by block. The parser cannot fail an allocation
// and may build far more than its input (a formatting element reopened in
// every paragraph): once the query has less than a grain of room left, or
// a block is refused, the allocator jumps back out of the parse (plain C
// frames with nothing to undo) and every block made so far is freed.
// Jumping, not throwing: the parser is C, and an exception must not cross
// its frames.
struct ParseTree {
  // Keeps the blocks at malloc's alignment.
  struct alignas(16) Head {
    Head* prev;
    Head* next;
  };
  Head blocks{&blocks, &blocks};
  std::jmp_buf stop;
  std::size_t unchecked = 0;
  std::uint64_t made = 0;
  base::memory::Over over = base::memory::Over::None;

  ParseTree() = default;
  ParseTree(const ParseTree&) = delete;
  ParseTree& operator=(const ParseTree&) = delete;
  ~ParseTree() {
    while (blocks.next != &blocks) {
      Head* h = blocks.next;
      blocks.next = h->next;
      ::operator delete(h);
    }
  }
};

// The blocks are the program's own, so that the query's account sees the
// tree. The parser never writes its document's quirks mode when it parses
// a fragment, and reads it all the same: from malloc's memory a table
// sometimes stayed inside an open paragraph. Zeroed memory reads as no
// quirks, the mode of a page with a doctype.
void* zeroed(void* user, std::size_t size) {
  auto* t = static_cast<ParseTree*>(user);
  t->unchecked += size;
  t->made += size;
  if (t->unchecked >= kTreeCheck) {
    t->unchecked = 0;
    if (const auto o = base::memory::would_pass_here(base::memory::kGrain); o != base::memory::Over::None) {
      t->over = o;
      std::longjmp(t->stop, 1);
    }
  }
  void* p = size > SIZE_MAX - sizeof(ParseTree::Head) ? nullptr : ::operator new(sizeof(ParseTree::Head) + size, std::nothrow);
  if (!p) {
    // Refused by the step's scope for the ceiling it names, or by malloc.
    const base::memory::Over o = base::memory::Refusing::refused();
    t->over = o == base::memory::Over::None ? base::memory::Over::Own : o;
    std::longjmp(t->stop, 1);
  }
  std::memset(p, 0, sizeof(ParseTree::Head) + size);
  auto* h = static_cast<ParseTree::Head*>(p);
  h->prev = &t->blocks;
  h->next = t->blocks.next;
  t->blocks.next->prev = h;
  t->blocks.next = h;
  return h + 1;
}
void release(void*, void* p) {
  if (!p) return;
  auto* h = static_cast<ParseTree::Head*>(p) - 1;
  h->prev->next = h->next;
  h->next->prev = h->prev;
  ::operator delete(h);
}

// The parse, or null when the allocator gave it up. Nothing here or below
// has a destructor to skip.
GumboOutput* parse_html(const GumboOptions& options, std::string_view s, ParseTree& t) {
  if (setjmp(t.stop) != 0) return nullptr;
  return gumbo_parse_with_options(&options, s.data(), s.size());
}

}  // namespace

Result<sql::Value> html_sanitize(std::string_view s) { return html_sanitize_within(s, kSanitizeDeepest); }

Result<sql::Value> html_sanitize_within(std::string_view s, std::size_t deepest) {
  std::string bounded;
  if (bound_nesting(s, deepest, bounded)) s = bounded;
  GumboOptions options = kGumboDefaultOptions;
  // Parsed as the content of a body element.
  options.fragment_context = GUMBO_TAG_BODY;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  // Each recorded error copies the stack of open elements: deep nesting
  // would cost memory of the depth squared. Nothing reads them.
  options.max_errors = 0;
  ParseTree tree;
  options.allocator = zeroed;
  options.deallocator = release;
  options.userdata = &tree;
  GumboOutput* parsed = parse_html(options, s, tree);
  if (tree.over != base::memory::Over::None) return fail(sql::memory::refused(tree.over, tree.made, "the parse of an HTML text"));
  Text out("a text");
  if (parsed) {
    // A fragment parses into an html element holding the nodes.
    const GumboNode* root = parsed->root;
    Result<void> written;
    if (root && root->type == GUMBO_NODE_ELEMENT) written = write_children(root->v.element.children, out);
    gumbo_destroy_output(&options, parsed);
    TRY(std::move(written));
  }
  return sql::Value(sql::Strand(TRY(std::move(out).take())));
}

}  // namespace engine::fnc::string
