#include "engine/syn/render.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/describe_debug.h"

namespace engine::syn {
namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

std::uint64_t char_count(std::string_view s) {
  std::uint64_t n = 0;
  for (unsigned char c : s) n += !is_continuation(c);
  return n;
}

struct Line {
  std::size_t begin;
  std::size_t len;  // without the line break
};

// Lines split at LF, one after another; a CR right before the LF belongs to
// the break; a final LF starts no further line; an empty text is one line.
class Lines {
 public:
  explicit Lines(std::string_view s) : s_(s) {}
  std::optional<Line> next() {
    if (done_) return std::nullopt;
    const std::size_t lf = s_.find('\n', b_);
    if (lf == std::string_view::npos) {
      done_ = true;
      if (b_ < s_.size() || !any_) return Line{b_, s_.size() - b_};
      return std::nullopt;
    }
    any_ = true;
    std::size_t e = lf;
    if (e > b_ && s_[e - 1] == '\r') --e;
    const Line l{b_, e - b_};
    b_ = lf + 1;
    done_ = b_ == s_.size();
    return l;
  }

 private:
  std::string_view s_;
  std::size_t b_ = 0;
  bool any_ = false, done_ = false;
};

// Decodes the character starting at s[i], which is not a continuation
// byte; a character runs up to the next byte that is not one, so malformed
// text still counts exactly as char_count counts it.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  auto c = static_cast<unsigned char>(s[i]);
  char32_t v = c < 0x80 ? c : c < 0xE0 ? (c & 0x1F) : c < 0xF0 ? (c & 0x0F) : (c & 0x07);
  std::size_t k = 1;
  for (; i + k < s.size() && is_continuation(static_cast<unsigned char>(s[i + k])); ++k)
    v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  len = k;
  return v;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// f(byte start, character) for each character of the line after any stray
// continuation bytes at its start, until f returns false.
template <class F>
void for_each_char(std::string_view line, F&& f) {
  std::size_t i = 0;
  while (i < line.size() && is_continuation(static_cast<unsigned char>(line[i]))) ++i;
  while (i < line.size()) {
    std::size_t len;
    const char32_t c = decode_at(line, i, len);
    if (!f(i, c)) return;
    i += len;
  }
}

}  // namespace

std::pair<Location, Location> Location::of_source_end(std::string_view source) {
  Lines lines(source);
  Line last{};
  std::uint64_t count = 0;
  for (auto l = lines.next(); l; l = lines.next(), ++count) last = *l;
  std::uint64_t c = char_count(source.substr(last.begin, last.len));
  if (c == 0) c = 1;
  return {{count, c}, {count, c + 1}};
}

std::pair<Location, Location> Location::range_of_span(std::string_view source, Span span) {
  const std::size_t s = span.offset;
  const std::size_t e = std::size_t(span.offset) + span.len;
  if (s >= source.size()) return of_source_end(source);
  auto chars = [&](const Line& l, std::size_t upto) { return char_count(source.substr(l.begin, upto - l.begin)); };
  auto after = [&](const Line& l) { return chars(l, l.begin + l.len) + 1; };
  Lines lines(source);
  std::optional<Line> l = lines.next(), prev;
  std::optional<Location> start;
  std::size_t i = 0;  // l is the line at index i
  for (; l; prev = l, l = lines.next(), ++i) {
    // Within a line break: the position after the line it ends.
    if (s < l->begin) {
      start = Location{i, after(*prev)};
      break;
    }
    if (s < l->begin + l->len) {
      start = Location{i + 1, chars(*l, s) + 1};
      break;
    }
  }
  if (!start) return of_source_end(source);
  for (; l; prev = l, l = lines.next(), ++i) {
    if (e < l->begin) return {*start, {i, after(*prev)}};
    if (e < l->begin + l->len) return {*start, {i + 1, chars(*l, e) + 1}};
  }
  return {*start, of_source_end(source).second};
}

Snippet Snippet::from_source(std::string_view source, Span span, std::optional<std::string> label, MessageKind kind) {
  auto [start, end] = Location::range_of_span(source, span);
  Snippet sn;
  sn.location = start;
  sn.length = start.line == end.line && end.column >= start.column ? end.column - start.column : 1;
  sn.label = std::move(label);
  sn.kind = kind;

  // The line's text, between the (line-1)-th and line-th line feed.
  std::size_t b = 0;
  for (std::uint64_t n = 1; n < start.line; ++n) {
    std::size_t lf = source.find('\n', b);
    if (lf == std::string_view::npos) break;
    b = lf + 1;
  }
  std::size_t lf = source.find('\n', b);
  std::string_view line = source.substr(b, lf == std::string_view::npos ? std::string_view::npos : lf - b);

  // Two passes over the line's characters rather than a table of them: a
  // parse error may sit on a line of megabytes.
  std::uint64_t p = start.column - 1;
  std::size_t count = 0, first = 0, text_end = 0;
  bool leading = true;
  for_each_char(line, [&](std::size_t, char32_t c) {
    const bool blank = is_white_space(c);
    if (leading && count < p && blank) ++first;
    else leading = false;
    if (!blank) text_end = count + 1;
    ++count;
    return true;
  });
  std::size_t last = std::max(first, text_end);
  std::uint64_t offset = p - first;
  bool cut_start = false;
  if (offset >= 51) {
    first = std::min<std::size_t>(last, first + (offset - 10));
    offset = 10;
    cut_start = true;
  }
  bool cut_end = false;
  if (last - first >= 81) {
    last = first + (cut_start ? 74 : 77);
    cut_end = true;
  }
  // The first character starts the line, stray continuation bytes included;
  // an index past the characters is the line's end.
  std::size_t from = first == 0 ? 0 : line.size(), to = last == 0 ? 0 : line.size();
  std::size_t ci = 0;
  for_each_char(line, [&](std::size_t at, char32_t) {
    if (ci != 0 && ci == first) from = at;
    if (ci != 0 && ci == last) to = at;
    return ++ci <= last;
  });
  sn.source = std::string(line.substr(from, to - from));
  sn.offset = offset;
  sn.truncation =
      cut_start ? (cut_end ? Truncation::Both : Truncation::Start) : (cut_end ? Truncation::End : Truncation::None);
  return sn;
}

void Snippet::fmt(std::string& out) const {
  const std::string num = std::to_string(location.line);
  const std::size_t w = num.size();
  const bool dots_start = truncation == Truncation::Start || truncation == Truncation::Both;
  const bool dots_end = truncation == Truncation::End || truncation == Truncation::Both;
  out.append(w, ' ');
  out += "--> [";
  out += num;
  out += ':';
  out += std::to_string(location.column);
  out += "]\n";
  out.append(w, ' ');
  out += " |\n";
  out += num;
  out += " | ";
  if (dots_start) out += "...";
  out += source;
  if (dots_end) out += "...";
  out += '\n';
  out.append(w, ' ');
  out += " | ";
  out.append(offset + (dots_start ? 3 : 0), ' ');
  out.append(length, '^');
  out += ' ';
  if (label) out += *label;
}

void RenderedError::fmt(std::string& out) const {
  std::size_t size = out.size();
  for (const auto& e : errors) size += e.size() + 8;
  for (const auto& s : snippets) size += s.source.size() + s.offset + s.length + (s.label ? s.label->size() : 0) + 80;
  // Doubling at least, so appending many errors to one text stays linear.
  if (out.capacity() < size) out.reserve(std::max(size, 2 * out.capacity()));
  if (errors.size() == 1) {
    out += errors[0];
    out += '\n';
  } else if (errors.size() > 1) {
    out += "- " + errors[0] + "\n";
    out += "caused by:\n";
    for (std::size_t i = 1; i < errors.size(); ++i) out += "    - " + errors[i] + "\n";
  }
  for (const auto& s : snippets) {
    s.fmt(out);
    out += '\n';
  }
}

void RenderedError::debug(base::DebugOut& o) const {
  base::DebugStruct s(o, "RenderedError");
  s.field("errors", [&] { base::debug(o, errors); }).field("snippets", [&] { base::debug(o, snippets); });
  s.finish();
}

RenderedError SyntaxError::render(std::string_view source) const {
  // Oldest element first: collect the chain, then walk it backwards.
  std::size_t n = 0, causes = 0;
  for (const Diagnostic* d = diagnostic_.get(); d; d = d->next.get()) {
    ++n;
    causes += std::holds_alternative<std::string>(d->kind);
  }
  std::vector<const Diagnostic*> chain;
  chain.reserve(n);
  for (const Diagnostic* d = diagnostic_.get(); d; d = d->next.get()) chain.push_back(d);
  RenderedError r;
  r.errors.reserve(causes);
  r.snippets.reserve(chain.size() - causes);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (const auto* cause = std::get_if<std::string>(&(*it)->kind)) {
      r.errors.push_back(*cause);
    } else {
      const auto& p = std::get<Diagnostic::Place>((*it)->kind);
      r.snippets.push_back(Snippet::from_source(source, p.span, p.label, p.kind));
    }
  }
  return r;
}

err::Error invalid_query(const SyntaxError& e, std::string_view source) {
  return err::InvalidQuery(err::PayloadPtr(std::make_shared<RenderedError>(e.render(source))));
}

}  // namespace engine::syn
