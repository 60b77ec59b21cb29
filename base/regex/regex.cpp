#include "base/regex/regex.h"

#include <re2/re2.h>

#include <algorithm>
#include <map>
#include <vector>

namespace base::regex {

namespace {

// The compiled form is given back under its own account, as it was made.
struct Release {
  memory::AccountRef account;
  void operator()(const RE2* re) const noexcept {
    const memory::Charging charging(account);
    delete re;
  }
};

}  // namespace

// The regular expression engine is not exception-safe (its caches and
// lazily built tables hold locks and half-made states): its allocations
// are never refused; the program's own output, built in a Bounded text,
// stops at the ceilings by itself.
base::Result<Regex> Regex::compile(std::string_view pattern, memory::Account* parent) {
  const memory::Unrefusing unrefused;
  RE2::Options opts;
  opts.set_log_errors(false);
  // Patterns and subjects are UTF-8 text.
  opts.set_encoding(RE2::Options::EncodingUTF8);
  opts.set_max_mem(static_cast<std::int64_t>(kMemory));
  memory::AccountRef account = memory::Account::make(UINT64_MAX, parent);
  const RE2* made;
  {
    const memory::Charging charging(account);
    made = new RE2(re2::StringPiece(pattern.data(), pattern.size()), opts);
  }
  std::shared_ptr<const RE2> re(made, Release{account});
  if (!re->ok()) return base::fail(re->error());
  return Regex(std::string(pattern), std::move(re), std::move(account));
}

std::uint64_t Regex::held() const {
  const std::int64_t used = account_ ? account_->used() : 0;
  return used > 0 ? static_cast<std::uint64_t>(used) : 0;
}

namespace {

// The parse of a pattern in units of one node of the engine's tree:
// counted repeats multiply what they repeat, as the engine writes them out.
class Expansion {
 public:
  explicit Expansion(std::string_view p) : p_(p) {}

  // A group's nesting is kept on a list of the enclosing sequences rather
  // than the call stack: a pattern may open millions of groups.
  std::uint64_t units() {
    struct Open {
      std::uint64_t total, last;
    };
    std::vector<Open> open;
    std::uint64_t total = 0, last = 0;
    // A group is its sequence and a node; it is then the last item of the
    // sequence that holds it.
    auto close = [&] {
      const std::uint64_t group = add(total, 1);
      total = add(open.back().total, group);
      last = group;
      open.pop_back();
    };
    while (at_ < p_.size()) {
      const char c = p_[at_];
      if (c == ')') {
        ++at_;
        // An unbalanced ")" ends the pattern's sequence early; the engine
        // refuses it, but what follows still counts.
        if (open.empty()) last = 0;
        else close();
      } else if (c == '(') {
        ++at_;
        skip_group_head();
        open.push_back({total, last});
        total = last = 0;
      } else if (c == '[') {
        last = char_class();
        total = add(total, last);
      } else if (c == '\\') {
        last = escape();
        total = add(total, last);
      } else if (c == '{') {
        std::uint64_t copies = 0, optional = 0;
        if (last > 0 && repeat(copies, optional)) {
          // An optional copy is a node more, and its nesting another;
          // `last` is counted once already.
          const std::uint64_t all = add(times(last, copies), times(add(last, 2), optional));
          total = add(total, all > last ? all - last : 0);
          last = all;
        } else {
          ++at_;
          last = 1;
          total = add(total, 1);
        }
      } else if (c == '*' || c == '+' || c == '?' || c == '|') {
        ++at_;
        total = add(total, 1);
        if (c == '|') last = 0;
      } else {
        ++at_;
        skip_continuation();
        last = 1;
        total = add(total, 1);
      }
    }
    // Groups left open end with the pattern.
    while (!open.empty()) close();
    return total;
  }

 private:
  // The most a count stands for: the engine refuses a larger one.
  static constexpr std::uint64_t kMostCount = 1001;
  static constexpr std::uint64_t kMost = std::uint64_t{1} << 62;
  // What a copy of a named Unicode class takes, as measured.
  static constexpr std::uint64_t kCategoryUnits = 2048;
  static constexpr std::uint64_t kScriptUnits = 128;

  static std::uint64_t add(std::uint64_t a, std::uint64_t b) { return a + b > kMost ? kMost : a + b; }
  static std::uint64_t times(std::uint64_t a, std::uint64_t b) { return b != 0 && a > kMost / b ? kMost : a * b; }

  void skip_continuation() {
    while (at_ < p_.size() && (static_cast<unsigned char>(p_[at_]) & 0xC0) == 0x80) ++at_;
  }

  // "?:", "?P<name>", "?<name>", "?flags:" or "?flags" after "(".
  void skip_group_head() {
    if (at_ >= p_.size() || p_[at_] != '?') return;
    ++at_;
    if (at_ < p_.size() && (p_[at_] == 'P' || p_[at_] == '<')) {
      const std::size_t close = p_.find('>', at_);
      at_ = close == std::string_view::npos ? p_.size() : close + 1;
      return;
    }
    while (at_ < p_.size() && p_[at_] != ':' && p_[at_] != ')') ++at_;
    if (at_ < p_.size() && p_[at_] == ':') ++at_;
  }

  // A class is a node and its ranges, each copy of it a copy of them. A
  // negated class that names a Unicode class spans most of Unicode.
  std::uint64_t char_class() {
    ++at_;
    std::uint64_t ranges = 0;
    const bool negated = at_ < p_.size() && p_[at_] == '^';
    if (negated) ++at_;
    if (at_ < p_.size() && p_[at_] == ']') ++at_, ++ranges;
    bool unicode = false;
    while (at_ < p_.size() && p_[at_] != ']') {
      if (p_[at_] == '\\') {
        unicode = unicode || (at_ + 1 < p_.size() && (p_[at_ + 1] == 'p' || p_[at_ + 1] == 'P'));
        ranges += escape() - 1;
      } else if (p_.substr(at_, 2) == "[:") {
        const std::size_t close = p_.find(":]", at_ + 2);
        at_ = close == std::string_view::npos ? at_ + 1 : close + 2;
        ranges += 4;
      } else {
        ++at_;
        skip_continuation();
        // "a-z" is one range.
        if (at_ + 1 < p_.size() && p_[at_] == '-' && p_[at_ + 1] != ']') {
          at_ += 2;
          skip_continuation();
        }
        ++ranges;
      }
    }
    if (at_ < p_.size()) ++at_;
    return negated && unicode ? std::max(ranges, 2 * kScriptUnits) : 2 + ranges;
  }

  // A general category ("L", "Nd", "Any") spans most of Unicode, and each
  // copy is written out as a large automaton; a script is a few dozen ranges.
  static std::uint64_t unicode_class(std::string_view name) {
    return name.size() <= 2 || name == "Any" ? kCategoryUnits : kScriptUnits;
  }

  // A literal, or a class and its ranges.
  std::uint64_t escape() {
    ++at_;
    if (at_ >= p_.size()) return 1;
    const char e = p_[at_++];
    if (e == 'Q') {
      // Literal text up to "\\E": a node per character.
      const std::size_t end = p_.find("\\E", at_);
      const std::size_t stop = end == std::string_view::npos ? p_.size() : end;
      const std::uint64_t n = stop - at_;
      at_ = end == std::string_view::npos ? p_.size() : end + 2;
      return n == 0 ? 1 : n;
    }
    if ((e == 'p' || e == 'P' || e == 'x') && at_ < p_.size() && p_[at_] == '{') {
      const std::size_t close = p_.find('}', at_);
      const std::size_t end = close == std::string_view::npos ? p_.size() : close;
      std::string_view name = p_.substr(at_ + 1, end - at_ - 1);
      at_ = std::min(end + 1, p_.size());
      if (e == 'x') return 1;
      if (name.starts_with('^')) name.remove_prefix(1);
      return unicode_class(name);
    }
    switch (e) {
      case 'p': case 'P': {
        const std::string_view name = p_.substr(at_, at_ < p_.size() ? 1 : 0);
        if (at_ < p_.size()) ++at_;
        return unicode_class(name);
      }
      case 'd': case 'D': return 3;
      case 'w': case 'W': return 6;
      case 's': case 'S': return 8;
      default: skip_continuation(); return 1;
    }
  }

  // "{n}", "{n,}" or "{n,m}" at at_: how many copies the engine writes out,
  // and how many of them are optional. False, moving nothing, for a "{"
  // that is a literal.
  bool repeat(std::uint64_t& copies, std::uint64_t& optional) {
    std::size_t i = at_ + 1;
    auto number = [&](std::uint64_t& v) {
      const std::size_t from = i;
      v = 0;
      while (i < p_.size() && p_[i] >= '0' && p_[i] <= '9') {
        v = std::min(v * 10 + static_cast<std::uint64_t>(p_[i] - '0'), kMostCount);
        ++i;
      }
      return i > from;
    };
    std::uint64_t lo = 0, hi = 0;
    if (!number(lo)) return false;
    hi = lo;
    // "{n,}" is n copies and a star of one more.
    const bool open = i < p_.size() && p_[i] == ',' && (++i, !number(hi));
    if (open) hi = lo + 1;
    if (i >= p_.size() || p_[i] != '}') return false;
    at_ = i + 1;
    if (at_ < p_.size() && p_[at_] == '?') ++at_;
    hi = std::max(lo, hi);
    copies = std::max<std::uint64_t>(lo, 1);
    optional = hi - lo;
    return true;
  }

  std::string_view p_;
  std::size_t at_ = 0;
};

// What one unit takes while the engine parses and simplifies: measured
// over counted repeats of literals, groups and classes.
constexpr std::uint64_t kBytesPerUnit = 96;

}  // namespace

std::uint64_t Regex::expansion(std::string_view pattern) {
  const std::uint64_t units = Expansion(pattern).units();
  return units > UINT64_MAX / kBytesPerUnit ? UINT64_MAX : units * kBytesPerUnit;
}

bool Regex::is_match(std::string_view text) const {
  const memory::Unrefusing unrefused;
  // The automata a match builds stay with the expression.
  const memory::Charging charging(account_);
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *re_);
}

namespace {

bool is_word(char c) { return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool expand(const RE2& re, const memory::AccountRef& account, std::string_view tpl,
            const std::vector<re2::StringPiece>& groups, memory::Bounded<std::string>& out) {
  auto group = [&](std::string_view ref) {
    int index = -1;
    if (!ref.empty() && std::all_of(ref.begin(), ref.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      index = 0;
      for (char c : ref) {
        index = index * 10 + (c - '0');
        if (index > 100000) return true;
      }
    } else {
      const auto& names = [&]() -> const std::map<std::string, int>& {
        // Made at the first call, and kept by the expression.
        const memory::Charging charging(account);
        return re.NamedCapturingGroups();
      }();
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
    bool found;
    {
      const memory::Charging charging(account_);
      found = re_->Match(re2::StringPiece(text.data(), text.size()), at, text.size(), RE2::UNANCHORED, groups.data(),
                         static_cast<int>(groups.size()));
    }
    if (!found) break;
    const std::size_t start = static_cast<std::size_t>(groups[0].data() - text.data());
    const std::size_t end = start + groups[0].size();
    if (!out.append(text.substr(from, start - from))) return false;
    if (!(literal ? out.append(replacement) : expand(*re_, account_, replacement, groups, out))) return false;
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
