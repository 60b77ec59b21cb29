#include "engine/idx/ft/analyzer/filter.h"

#include <libstemmer.h>

#include <array>
#include <climits>
#include <string>

#include "base/memory_account.h"
#include "base/utf8.h"
#include "engine/fnc/string/text.h"
#include "engine/idx/mapper.h"
#include "engine/sql/memory.h"
#include "engine/sql/statement/define.h"

namespace engine::idx::ft {

namespace {

using Kind = PreparedFilter::Kind;

// What the n-grams of one analysed text may cost, counted as characters
// plus a token's worth for each gram: large bounds over long tokens would
// otherwise take more memory than any machine has. The budget is the room
// the query has left as the analysis starts, and passing it fails with
// the error of the ceiling that leaves no more; 256 MiB where no query's
// account is charged (nothing else bounds it there).
constexpr std::uint64_t kGramBudget = std::uint64_t{1} << 28;
constexpr std::uint64_t kGramCost = 64;

struct GramSpend {
  std::uint64_t spent = 0;
  std::uint64_t budget;
  bool from_room;
};

GramSpend gram_budget() {
  if (base::memory::current()) return {0, base::memory::room_here(), true};
  return {0, kGramBudget, false};
}

constexpr std::array<const char*, 17> kStemmers = {
    "arabic",  "danish",     "dutch",    "english", "french",  "german",  "greek", "hungarian", "italian",
    "norwegian", "portuguese", "romanian", "russian", "spanish", "swedish", "tamil", "turkish"};

struct StemmerFree {
  void operator()(sb_stemmer* s) const { sb_stemmer_delete(s); }
};

// A stemmer keeps its work area inside, so each thread has its own.
sb_stemmer* stemmer_of(sql::Language l) {
  thread_local std::array<std::unique_ptr<sb_stemmer, StemmerFree>, kStemmers.size()> stemmers;
  const auto i = static_cast<std::size_t>(l);
  if (i >= stemmers.size()) return nullptr;
  if (!stemmers[i]) stemmers[i].reset(sb_stemmer_new(kStemmers[i], "UTF_8"));
  return stemmers[i].get();
}

std::string stem(sql::Language l, std::string lowered) {
  sb_stemmer* s = stemmer_of(l);
  if (!s || lowered.size() > static_cast<std::size_t>(INT_MAX)) return lowered;
  const sb_symbol* r =
      sb_stemmer_stem(s, reinterpret_cast<const sb_symbol*>(lowered.data()), static_cast<int>(lowered.size()));
  if (!r) return lowered;
  return std::string(reinterpret_cast<const char*>(r), static_cast<std::size_t>(sb_stemmer_length(s)));
}

// ASCII text, the usual case, without going through ICU.
Result<std::string> mapped_case(std::string_view text, bool upper) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return fnc::string::case_map(text, upper);
  std::string out(text);
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string to_ascii(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size() && static_cast<unsigned char>(text[first]) < 0x7F) ++first;
  std::string out(text.substr(0, first));
  std::vector<std::string_view> parts;
  for (std::size_t pos = first; pos < text.size();) {
    const std::size_t from = pos;
    const auto c = base::decode_utf8(text, pos);
    if (c && *c < 0x80) {
      parts.push_back(text.substr(from, 1));
      continue;
    }
    const auto t = fnc::string::ascii_of(c ? *c : U'\uFFFD');
    parts.push_back(t ? *t : std::string_view("[?]"));
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string_view p = parts[i];
    if (p.size() >= 2 && p.back() == ' ' &&
        (i + 1 == parts.size() || (!parts[i + 1].empty() && parts[i + 1].front() == ' ')))
      p.remove_suffix(1);
    out.append(p);
  }
  return out;
}

std::uint32_t char_count(std::string_view s) {
  std::uint32_t n = 0;
  for (std::size_t pos = 0; pos < s.size(); ++n) (void)base::decode_utf8(s, pos);
  return n;
}

// Byte offsets of the character boundaries, 0 and the end included.
std::vector<std::uint32_t> boundaries(std::string_view s) {
  std::vector<std::uint32_t> out;
  out.reserve(s.size() + 1);
  for (std::size_t pos = 0; pos < s.size();) {
    out.push_back(static_cast<std::uint32_t>(pos));
    (void)base::decode_utf8(s, pos);
  }
  out.push_back(static_cast<std::uint32_t>(s.size()));
  return out;
}

Result<void> spend(GramSpend& spent, std::uint64_t grams, std::uint64_t chars) {
  spent.spent += grams * kGramCost + chars;
  if (spent.spent <= spent.budget) return {};
  if (spent.from_room) {
    const base::memory::Over o = base::memory::would_pass_here(spent.spent);
    return fail(sql::memory::refused(o == base::memory::Over::None ? base::memory::Over::Own : o, spent.spent,
                                     "the n-grams of a text"));
  }
  return fail(err::AnalyzerError("The n-grams of the text would take more than " + std::to_string(spent.budget) +
                                 " bytes."));
}

std::uint64_t lengths_sum(std::uint64_t lo, std::uint64_t hi) { return (lo + hi) * (hi - lo + 1) / 2; }

class Step {
 public:
  Step(std::vector<TextToken>& out) : out_(out) {}

  void keep(TextToken&& t) { out_.push_back(std::move(t)); }
  void keep_copy(const TextToken& t) { out_.push_back(t); }
  void new_term(const TextToken& t, std::string text, std::uint32_t offset) {
    TextToken n{.form = TextToken::Form::Owned,
                .byte_start = t.byte_start,
                .byte_end = t.byte_end,
                .start = t.start,
                .gen_start = t.gen_start + offset,
                .end = t.end,
                .len = char_count(text)};
    n.text = std::move(text);
    out_.push_back(std::move(n));
  }
  // Discard when empty, the token itself when equal to `same`, else the
  // new text.
  void one(TextToken&& t, std::string result, std::string_view same) {
    if (result.empty()) return;
    if (result == same) return keep(std::move(t));
    new_term(t, std::move(result), 0);
  }

 private:
  std::vector<TextToken>& out_;
};

Result<void> edge_ngram(const PreparedFilter& f, TextToken&& t, std::string_view text, Step& step,
                        GramSpend& spent) {
  const auto at = boundaries(text);
  const std::uint64_t n = at.size() - 1;
  if (n < f.min || f.max < f.min) return {};
  const std::uint64_t top = std::min<std::uint64_t>(n, f.max);
  TRY(spend(spent, top - f.min + 1, lengths_sum(f.min, top)));
  for (std::uint64_t len = f.min; len <= top; ++len) {
    if (len == n) step.keep_copy(t);
    else step.new_term(t, std::string(text.substr(0, at[len])), 0);
  }
  return {};
}

// A query is not split into grams: the index holds a word's prefixes of up
// to `max` characters, so a longer word is looked up as the longest of them,
// and a word typed in full finds what its prefix finds.
void edge_ngram_query(const PreparedFilter& f, TextToken&& t, std::string_view text, Step& step) {
  const auto at = boundaries(text);
  if (at.size() - 1 <= f.max) return step.keep(std::move(t));
  step.new_term(t, std::string(text.substr(0, at[f.max])), 0);
}

Result<void> ngram(const PreparedFilter& f, TextToken&& t, std::string_view text, Step& step,
                   GramSpend& spent) {
  const auto at = boundaries(text);
  const std::uint64_t n = at.size() - 1;
  if (n < f.min || f.max < f.min) return {};
  for (std::uint64_t s = 0; s + f.min <= n; ++s) {
    const std::uint64_t hi = std::min<std::uint64_t>(s + f.max, n);
    TRY(spend(spent, hi - (s + f.min) + 1, lengths_sum(f.min, hi - s)));
  }
  for (std::uint64_t s = 0; s + f.min <= n; ++s) {
    const std::uint64_t hi = std::min<std::uint64_t>(s + f.max, n);
    for (std::uint64_t e = s + f.min; e <= hi; ++e) {
      if (s == 0 && e == n) step.keep_copy(t);
      else step.new_term(t, std::string(text.substr(at[s], at[e] - at[s])), static_cast<std::uint32_t>(s));
    }
  }
  return {};
}

Result<void> filter_token(const PreparedFilter& f, TextToken&& t, std::string_view text, FilteringStage stage,
                          Step& step, GramSpend& spent) {
  switch (f.kind) {
    case Kind::Lowercase: step.one(std::move(t), TRY(mapped_case(text, false)), text); return {};
    case Kind::Uppercase: step.one(std::move(t), TRY(mapped_case(text, true)), text); return {};
    case Kind::Ascii: {
      bool ascii = true;
      for (char c : text) ascii &= static_cast<unsigned char>(c) <= 0x7E;
      if (ascii) step.keep(std::move(t));
      else step.one(std::move(t), to_ascii(text), text);
      return {};
    }
    case Kind::Snowball: {
      std::string s = stem(f.language, TRY(mapped_case(text, false)));
      step.one(std::move(t), std::move(s), text);
      return {};
    }
    case Kind::Mapper: {
      if (f.mapper) {
        auto it = f.mapper->terms.find(text);
        if (it != f.mapper->terms.end()) {
          step.new_term(t, it->second, 0);
          return {};
        }
      }
      step.keep(std::move(t));
      return {};
    }
    case Kind::EdgeNgram:
      if (stage == FilteringStage::Querying) {
        edge_ngram_query(f, std::move(t), text, step);
        return {};
      }
      return edge_ngram(f, std::move(t), text, step, spent);
    case Kind::Ngram: return ngram(f, std::move(t), text, step, spent);
  }
  step.keep(std::move(t));
  return {};
}

}  // namespace

Result<Tokens> apply_filters(Tokens tokens, const std::vector<PreparedFilter>* filters, FilteringStage stage) {
  if (!filters) return tokens;
  GramSpend spent = gram_budget();
  for (const PreparedFilter& f : *filters) {
    if (stage == FilteringStage::Querying && f.kind == Kind::Ngram) continue;
    std::vector<TextToken> out;
    out.reserve(tokens.list().size());
    Step step(out);
    for (TextToken& t : tokens.list()) {
      if (t.form == TextToken::Form::Ref ? t.start == t.end : t.text.empty()) continue;
      // For an Owned token this views its own text: every rule reads it
      // before it moves the token.
      const std::string_view text = TRY(tokens.get_token_string(t));
      TRY(filter_token(f, std::move(t), text, stage, step, spent));
    }
    tokens.list() = std::move(out);
  }
  return tokens;
}

}  // namespace engine::idx::ft
