#pragma once
// Where a query's terms occur in one record's values (Offseter), and those
// values with each occurrence marked (Highlighter). Both work from the
// stored term offsets, not from analysing the values again.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/err/error.h"
#include "engine/idx/ft/offsets.h"

namespace engine::sql {
class Value;
struct Idiom;
}  // namespace engine::sql

namespace engine::idx::ft {

class Offseter {
 public:
  explicit Offseter(bool partial) : partial_(partial) {}

  // With `partial`, an occurrence matched through an n-gram of a longer word
  // covers only the term's own length from where the n-gram begins. A start
  // seen before keeps its end unless this record's own end reaches further.
  void add(std::uint32_t term_len, std::span<const Offset> records);

  // { "<value index>": [{ s, e }, ...] } in start order, keys in text
  // order; NONE when nothing was added.
  sql::Value into_value() const;

  // Value index to (start to end), in characters.
  const std::map<std::uint32_t, std::map<std::uint32_t, std::uint32_t>>& ranges() const { return ranges_; }

 private:
  bool partial_;
  std::map<std::uint32_t, std::map<std::uint32_t, std::uint32_t>> ranges_;
};

class Highlighter {
 public:
  // The values `path` reaches in `doc`, flattened as the analyzer flattens
  // them so that a stored value index names the same text; prefix and
  // suffix as their raw texts. Fails only on nesting too deep.
  static Result<Highlighter> make(const sql::Value& prefix, const sql::Value& suffix, bool partial,
                                  const sql::Idiom& path, const sql::Value& doc);

  void highlight(std::uint32_t term_len, std::span<const Offset> records) { offsets_.add(term_len, records); }

  // Each text with every range wrapped in the prefix and suffix: NONE for no
  // text, a string for one, an array otherwise. The stored text is HTML
  // escaped, ranges that overlap are merged first, and the prefix and suffix
  // go in as given. A stored position beyond its text fails with
  // HighlightError "position overflow: P - len: L".
  Result<sql::Value> into_value() const;

 private:
  Highlighter(std::string prefix, std::string suffix, bool partial, bool has_fields, std::vector<std::string> texts)
      : prefix_(std::move(prefix)),
        suffix_(std::move(suffix)),
        has_fields_(has_fields),
        texts_(std::move(texts)),
        offsets_(partial) {}

  std::string prefix_, suffix_;
  bool has_fields_;
  std::vector<std::string> texts_;
  Offseter offsets_;
};

// Each query term's stored occurrences in one record: the term's length in
// characters and its offset records, as the index reads them.
using Occurrences = std::vector<std::pair<std::uint32_t, OffsetRecords>>;

// The values `path` reaches in `record` with the occurrences marked
// (Highlighter); HighlightError as into_value. `unmarked`: a text field
// with no occurrence is given escaped straight from the record (the fast
// path UnmarkedHighlight).
Result<sql::Value> highlight_occurrences(const Occurrences& found, const sql::Value& prefix, const sql::Value& suffix,
                                         bool partial, const sql::Idiom& path, const sql::Value& record,
                                         bool unmarked = true);
// Where the occurrences lie (Offseter::into_value).
sql::Value offsets_of(const Occurrences& found, bool partial);

}  // namespace engine::idx::ft
