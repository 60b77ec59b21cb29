#include "base/regex/regex.h"

#include <re2/re2.h>

#include <algorithm>
#include <vector>

namespace base::regex {

// The regular expression engine is not exception-safe (its caches and
// lazily built tables hold locks and half-made states): its allocations
// are never refused; the program's own output, built in a Bounded text,
// stops at the ceilings by itself.
base::Result<Regex> Regex::compile(std::string_view pattern) {
  const memory::Unrefusing unrefused;
  RE2::Options opts;
  opts.set_log_errors(false);
  // Patterns and subjects are UTF-8 text; the limit keeps pathological
  // patterns from taking unbounded memory.
  opts.set_encoding(RE2::Options::EncodingUTF8);
  opts.set_max_mem(64 << 20);
  auto re = std::make_shared<const RE2>(re2::StringPiece(pattern.data(), pattern.size()), opts);
  if (!re->ok()) return base::fail(re->error());
  return Regex(std::string(pattern), std::move(re));
}

bool Regex::is_match(std::string_view text) const {
  const memory::Unrefusing unrefused;
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *re_);
}

namespace {

bool is_word(char c) { return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool expand(const RE2& re, std::string_view tpl, const std::vector<re2::StringPiece>& groups,
            memory::Bounded<std::string>& out) {
  auto group = [&](std::string_view ref) {
    int index = -1;
    if (!ref.empty() && std::all_of(ref.begin(), ref.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      index = 0;
      for (char c : ref) {
        index = index * 10 + (c - '0');
        if (index > 100000) return true;
      }
    } else {
      const auto& names = re.NamedCapturingGroups();
      auto it = names.find(std::string(ref));
      if (it != names.end()) index = it->second;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= groups.size() || groups[index].data() == nullptr) return true;
    return out.append(std::string_view(groups[index].data(), groups[index].size()));
  };
  for (std::size_t i = 0; i < tpl.size();) {
    if (tpl[i] != '$') {
      if (!out.push_back(tpl[i++])) return false;
      continue;
    }
    if (i + 1 < tpl.size() && tpl[i + 1] == '$') {
      if (!out.push_back('$')) return false;
      i += 2;
      continue;
    }
    if (i + 1 < tpl.size() && tpl[i + 1] == '{') {
      const std::size_t close = tpl.find('}', i + 2);
      if (close != std::string_view::npos) {
        if (!group(tpl.substr(i + 2, close - i - 2))) return false;
        i = close + 1;
        continue;
      }
    }
    std::size_t j = i + 1;
    while (j < tpl.size() && is_word(tpl[j])) ++j;
    if (j == i + 1) {
      if (!out.push_back('$')) return false;
      ++i;
      continue;
    }
    if (!group(tpl.substr(i + 1, j - i - 1))) return false;
    i = j;
  }
  return true;
}

}  // namespace

bool Regex::replace_all(std::string_view text, std::string_view replacement,
                        memory::Bounded<std::string>& out) const {
  const memory::Unrefusing unrefused;
  const bool literal = replacement.find('$') == std::string_view::npos;
  std::vector<re2::StringPiece> groups(static_cast<std::size_t>(re_->NumberOfCapturingGroups()) + 1);
  std::size_t from = 0;  // start of the text not yet copied
  std::size_t at = 0;    // where the next search starts
  while (at <= text.size()) {
    if (!re_->Match(re2::StringPiece(text.data(), text.size()), at, text.size(), RE2::UNANCHORED, groups.data(),
                    static_cast<int>(groups.size())))
      break;
    const std::size_t start = static_cast<std::size_t>(groups[0].data() - text.data());
    const std::size_t end = start + groups[0].size();
    if (!out.append(text.substr(from, start - from))) return false;
    if (!(literal ? out.append(replacement) : expand(*re_, replacement, groups, out))) return false;
    from = end;
    if (end > start) {
      at = end;
      continue;
    }
    // An empty match: step over one whole character so the next search
    // cannot find the same place again.
    if (end >= text.size()) break;
    std::size_t next = end + 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    if (!out.append(text.substr(end, next - end))) return false;
    from = at = next;
  }
  return from >= text.size() || out.append(text.substr(from));
}

}  // namespace base::regex
