// The search box's text through the search command, on a store prepared as
// the application prepares one, with a few snippets. Every text is answered
// with a list of snippets as JSON; each row is a snippet of the store, once,
// with its fields as stored, but its title marked: with the marks taken out
// and the HTML entities the highlighter writes read back, the title is the
// stored one, and nothing of it that the page would read as markup is left
// raw. A text whose searched part holds a NUL is refused, as a value with
// one cannot be sent to the engine.
//
// The answer is held to a model of the search, on the text's first 256
// characters: the empty text lists every snippet; otherwise every snippet
// whose title, content or tag names hold every word of the text (as the
// analyzer makes the words of the text, and the terms an index keeps of a
// field, a word longer than the longest kept term cut to it) is there, and
// no row is there that neither the words nor the titles' and contents'
// similarity select. Each title is marked exactly
// over its words of which the text holds a term, the whole word, and
// nowhere else. The model reads the terms from the engine's analyzer; the
// words of the titles and where they lie come from a tokenizer of its own,
// checked against the analyzer's terms once the store is prepared.
//
// Input: the search text.
#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_util.h"
#include "app/snippets.h"
#include "fuzz/page_store.h"
#include "tests/answers.h"

namespace {

using engine::sql::Value;
using page_store::stop;

constexpr std::string_view kOpen = "<mark class='bg-orange-400'>", kClose = "</mark>";

// The title without its marks, its entities read back; nullopt when the
// marks do not pair, or a character that must be an entity stands raw.
std::optional<std::string> unmarked(std::string_view t) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  std::string out;
  bool open = false;
  for (std::size_t i = 0; i < t.size();) {
    if (t.substr(i).starts_with(kOpen)) {
      if (open) return std::nullopt;
      open = true;
      i += kOpen.size();
      continue;
    }
    if (t.substr(i).starts_with(kClose)) {
      if (!open) return std::nullopt;
      open = false;
      i += kClose.size();
      continue;
    }
    const char c = t[i];
    if (c == '<' || c == '>' || c == '"' || c == '\'') return std::nullopt;
    if (c != '&') {
      out.push_back(c);
      ++i;
      continue;
    }
    bool known = false;
    for (const auto& [entity, ch] : kEntities)
      if (t.substr(i).starts_with(entity)) {
        out.push_back(ch);
        i += entity.size();
        known = true;
        break;
      }
    if (!known) return std::nullopt;
  }
  if (open) return std::nullopt;
  return out;
}

// The values of a query's statements as the store's owner, `q` bound; any
// failure stops the run, since the model's own questions must be answered.
std::vector<Value> values(page_store::Page& page, const std::string& text, const std::string& q = {}) {
  auto held = page.client().lock();
  if (!held) stop("search_text: the client is not there for the model");
  auto resp = held->client().query(text).bind(app::Binding{"q", Value(q)}).await();
  if (!resp) stop("search_text: the model's query failed: " + resp.error().message() + "\n  " + text);
  std::vector<Value> out;
  for (auto& [i, r] : resp->results) {
    if (!r.result) stop("search_text: the model's query failed: " + r.result.error().message() + "\n  " + text);
    out.push_back(std::move(*r.result));
  }
  return out;
}

std::vector<std::string> texts(const Value& v) {
  std::vector<std::string> out;
  if (!v.is_array()) stop("search_text: the analyzer answered no list: " + answers::value_text(v));
  for (const Value& e : v.as_array()) {
    if (!e.is_strand()) stop("search_text: the analyzer answered a term that is no text: " + answers::value_text(v));
    out.push_back(e.as_strand());
  }
  return out;
}

// The words of the text and the query's terms come from an analyzer of the
// same tokenizers and the lower case alone, which the model defines in a
// database of its own; the terms of a field from the application's.
constexpr std::string_view kModelDb = "USE NS fuzz_model DB model; ";
constexpr std::string_view kMainDb = "USE NS main DB main;";
std::vector<std::string> words_of(page_store::Page& page, const std::string& text) {
  const auto got = values(page, std::string(kModelDb) + "RETURN search::analyze('words', $q); " + std::string(kMainDb), text);
  return texts(got.at(1));
}
std::set<std::string> terms_of(page_store::Page& page, const std::string& text) {
  const auto got = values(page, "RETURN search::analyze('snippet_analyzer', $q);", text);
  const auto list = texts(got.at(0));
  return {list.begin(), list.end()};
}

// A word of a title: where it lies, in characters, and the terms the index
// keeps of it.
struct Word {
  std::uint32_t start = 0, end = 0;
  std::set<std::string> terms;
};

// Where the words of a text lie, as the tokenizers blank, punct and camel
// split it: a word ends at white space and at characters that are neither
// letters, digits nor ASCII punctuation, which belong to none; white space
// after other characters, ASCII punctuation and a capital after anything
// but a capital begin the next.
std::vector<std::pair<std::uint32_t, std::uint32_t>> word_ranges(std::string_view text) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  std::uint32_t at = 0, start = 0;
  int blank = 0, camel = 0;
  for (std::size_t pos = 0; pos < text.size(); ++at) {
    const auto c = base::decode_utf8(text, pos);
    const UChar32 u = c ? static_cast<UChar32>(*c) : 0xFFFD;
    const bool punct = u < 0x80 && std::ispunct(static_cast<unsigned char>(u));
    const auto type = u_charType(u);
    const bool numeric = type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
    const bool valid = u_hasBinaryProperty(u, UCHAR_ALPHABETIC) || numeric || punct;
    bool split = punct;
    const int b = u_isUWhiteSpace(u) ? 1 : 9;
    if (b != blank) {
      split = split || blank != 0;
      blank = b;
    }
    if (u_isULowercase(u)) {
      camel = 1;
    } else if (u_isUUppercase(u)) {
      split = split || camel != 2;
      camel = 2;
    } else {
      camel = 9;
    }
    if (split || !valid) {
      if (start < at) out.emplace_back(start, at);
      start = valid ? at : at + 1;
    }
  }
  if (start < at) out.emplace_back(start, at);
  return out;
}

// The terms edgengram(3, 10) makes of a lower-cased word: its first 3 to 10
// characters.
std::set<std::string> edge_grams(const std::string& word) {
  std::set<std::string> out;
  std::vector<std::size_t> ends;
  for (std::size_t pos = 0; pos < word.size();) {
    (void)base::decode_utf8(word, pos);
    ends.push_back(pos);
  }
  for (std::size_t n = 3; n <= std::min<std::size_t>(10, ends.size()); ++n) out.insert(word.substr(0, ends[n - 1]));
  return out;
}

// The first 10 characters of a word, the longest term edgengram(3, 10)
// keeps of it.
std::string longest_gram(const std::string& word) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < 10 && pos < word.size(); ++n) (void)base::decode_utf8(word, pos);
  return word.substr(0, pos);
}

// What the model knows of one stored snippet.
struct Modelled {
  const app::Snippet* stored = nullptr;
  std::set<std::string> title, content, tags;
  std::vector<Word> words;
};

std::vector<Modelled> make_model(page_store::Page& page) {
  (void)values(page, std::string(kModelDb) + "DEFINE ANALYZER words TOKENIZERS blank, punct, camel FILTERS lowercase; " +
                         std::string(kMainDb));
  std::vector<Modelled> out;
  for (const app::Snippet& s : page.snippets()) {
    Modelled m;
    m.stored = &s;
    m.title = terms_of(page, s.title);
    m.content = terms_of(page, s.content);
    for (const std::string& t : s.tags) m.tags.merge(terms_of(page, t));
    const auto ranges = word_ranges(s.title);
    const auto lower = words_of(page, s.title);
    if (ranges.size() != lower.size())
      stop("search_text: the model finds " + std::to_string(ranges.size()) + " words in the title " + s.title +
           ", the analyzer " + std::to_string(lower.size()));
    std::set<std::string> all;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      Word w{ranges[i].first, ranges[i].second, edge_grams(lower[i])};
      all.insert(w.terms.begin(), w.terms.end());
      m.words.push_back(std::move(w));
    }
    if (all != m.title) stop("search_text: the model's terms of the title " + s.title + " are not the analyzer's");
    out.push_back(std::move(m));
  }
  return out;
}

bool holds_all(const std::set<std::string>& terms, const std::set<std::string>& wanted) {
  for (const std::string& t : wanted)
    if (!terms.contains(t)) return false;
  return true;
}

// The title as the highlighter must give it: escaped as HTML, each word of
// which the query holds a term between the marks.
std::string marked_title(const Modelled& m, const std::set<std::string>& query) {
  const std::string& title = m.stored->title;
  std::vector<std::size_t> at;
  for (std::size_t pos = 0; pos < title.size();) {
    at.push_back(pos);
    (void)base::decode_utf8(title, pos);
  }
  at.push_back(title.size());
  std::string out;
  auto escaped = [&](std::size_t from, std::size_t to) {
    for (char c : std::string_view(title).substr(from, to - from)) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
      }
    }
  };
  std::size_t done = 0;
  for (const Word& w : m.words) {
    if (std::ranges::none_of(w.terms, [&](const std::string& t) { return query.contains(t); })) continue;
    escaped(done, at[w.start]);
    out += kOpen;
    escaped(at[w.start], at[w.end]);
    out += kClose;
    done = at[w.end];
  }
  escaped(done, title.size());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  page_store::Page& page = *page_store::Page::get();
  static const std::vector<Modelled> model = make_model(page);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto reply = page.call("search", "{\"query\":" + page_store::json_string(text) + "}");
  if (!reply) stop("search_text: the arguments do not parse");
  // The text is bound as a value, whose form for the engine holds no NUL: a
  // text with one in its bounded part fails as a request, with that error.
  const std::string sent = base::lossy_utf8(text);
  if (app::bounded_search_text(sent).find('\0') != std::string_view::npos) {
    if (reply->ok || reply->json.str().find("contained NUL byte") == std::string::npos)
      stop("search_text: a text with a NUL is not refused for it: " + reply->json.str().substr(0, 300));
    return 0;
  }
  if (!reply->ok) stop("search_text: the search failed: " + reply->json.str().substr(0, 300));
  const auto rows = sdk::json::parse(reply->json.str());
  if (!rows || !rows->is_array()) stop("search_text: the answer is no list: " + reply->json.str().substr(0, 300));
  std::set<const app::Snippet*> seen;
  for (const auto& row : rows->as_array()) {
    auto got = app::read_snippet_json(row);
    if (!got || !got->id) stop("search_text: a row is no snippet: " + sdk::json::to_text(row).substr(0, 300));
    const app::Snippet* stored = nullptr;
    for (const app::Snippet& s : page.snippets())
      if (s.id == got->id) stored = &s;
    const std::string row_text = sdk::json::to_text(row).substr(0, 300);
    if (!stored) stop("search_text: a row is no snippet of the store: " + row_text);
    if (!seen.insert(stored).second) stop("search_text: a snippet comes twice: " + row_text);
    const auto title = unmarked(got->title);
    if (!title) stop("search_text: a title's marks or entities are not well formed: " + row_text);
    if (*title != stored->title) stop("search_text: a title without its marks is not the stored one: " + row_text);
    app::Snippet same = *got;
    same.title = stored->title;
    if (!(same == *stored)) stop("search_text: a row's fields are not the stored ones: " + row_text);
  }

  // The model, on the characters the search sees.
  const std::string q(app::bounded_search_text(sent));
  // A word of the text is looked up as the index keeps it: one past the
  // edge n-grams' longest is cut to that prefix.
  std::set<std::string> query;
  for (const std::string& w : words_of(page, q)) query.insert(longest_gram(w));
  // Whether the title's or the content's similarity to the text selects a
  // snippet, by id.
  std::set<std::string> near;
  // Held here: a range-for keeps only the last temporary of its range alive
  // before C++23's rule, which GCC 12 does not have.
  const std::vector<Value> similar = values(page,
                                            "SELECT VALUE id FROM snippets WHERE string::similarity::jaro(title, $q) > "
                                            "0.69 OR string::similarity::jaro(content, $q) > 0.69;",
                                            q);
  for (const Value& id : similar.at(0).as_array()) near.insert(answers::value_text(id));
  const std::string quoted = page_store::json_string(q).substr(0, 300);
  for (const Modelled& m : model) {
    const bool found = !query.empty() && (holds_all(m.title, query) || holds_all(m.content, query) || holds_all(m.tags, query));
    const bool listed = seen.contains(m.stored);
    const std::string what = page_store::json_string(m.stored->title) + " for the text " + quoted;
    if ((q.empty() || found) && !listed) stop("search_text: a snippet the search must find is missing: " + what);
    if (listed && !q.empty() && !found && !near.contains(answers::value_text(Value(*m.stored->id))))
      stop("search_text: a snippet that nothing in the search selects is listed: " + what);
  }
  for (const auto& row : rows->as_array()) {
    const auto got = app::read_snippet_json(row);
    for (const Modelled& m : model)
      if (m.stored->id == got->id && got->title != marked_title(m, query))
        stop("search_text: a title is not marked over the words the text matches: " + got->title + "\n  the model: " +
             marked_title(m, query) + "\n  for the text " + quoted);
  }
  return 0;
}
