/*
 * Hands out the compiled-in texts, whose data is defined elsewhere and only declared here. Three
 * are returned whole as views. The analyzer text and the language table are split into lines on
 * first use and kept in function statics, so later calls return the same object.
 */
#include "app/texts.h"

namespace app::text_data {
// A namespace-scope const is local to its file unless declared extern, so the definitions need
// extern as well.
extern const std::string_view schema_mql;
extern const std::string_view analyzer_indexes_mql;
extern const std::string_view all_snippets_mql;
extern const std::string_view search_mql;
extern const std::string_view languages_tsv;
}  // namespace app::text_data

namespace app::texts {

namespace {

// The lines of a data file that ends each line with a line feed.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    // Without a line feed, end is npos and substr takes the rest. "a\nb\n" gives "a" and "b", with
    // no empty line at the end.
    out.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return out;
}

}  // namespace

std::string_view schema() { return text_data::schema_mql; }

const std::array<std::string_view, 3>& analyzer_and_indexes() {
  static const std::array<std::string_view, 3> texts = [] {
    const auto l = lines_of(text_data::analyzer_indexes_mql);
    std::array<std::string_view, 3> a{};
    // Lines past the third are ignored, and missing ones leave empty views.
    for (std::size_t i = 0; i < a.size() && i < l.size(); ++i) a[i] = l[i];
    return a;
  }();
  return texts;
}

std::string_view all_snippets() { return text_data::all_snippets_mql; }

std::string_view search() { return text_data::search_mql; }

const std::vector<Language>& seed_languages() {
  static const std::vector<Language> langs = [] {
    std::vector<Language> out;
    for (std::string_view line : lines_of(text_data::languages_tsv)) {
      const auto tab = line.find('\t');
      // A line without a tab is skipped; otherwise the name stands before the first tab and the
      // lang_id after it.
      if (tab == std::string_view::npos) continue;
      out.push_back({std::string(line.substr(0, tab)), std::string(line.substr(tab + 1))});
    }
    return out;
  }();
  return langs;
}

}  // namespace app::texts
