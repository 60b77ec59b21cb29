/*
 * Turns stored term offsets into either a table of ranges per value or the record's texts with
 * those ranges marked. Ranges are gathered by value index and start through add or highlight, and
 * must all be in before into_value is called. Positions count characters, so a text with ranges is
 * first mapped to byte offsets, its ranges checked and merged, and only then cut and escaped.
 */
#include "engine/idx/ft/highlighter.h"

#include <algorithm>

#include "base/utf8.h"
#include "engine/sql/stack.h"
#include "engine/sql/value.h"
#include "engine/sql/value_ops.h"

namespace engine::idx::ft {

void Offseter::add(std::uint32_t term_len, std::span<const Offset> records) {
  for (const Offset& o : records) {
    std::uint32_t start = o.start, end = o.end;
    if (partial_) {
      // For a record with gen_start 2 and end 8, length 3 gives [2, 5) and length 9 gives [2, 8).
      // A gen_start past the end is pulled back to it, leaving an empty range. The sum is 64-bit
      // because start + term_len can exceed 32 bits.
      start = std::min(o.gen_start, o.end);
      end = static_cast<std::uint32_t>(std::min<std::uint64_t>(o.end, std::uint64_t{start} + term_len));
    }
    auto& at = ranges_[o.index];
    auto [it, fresh] = at.try_emplace(start, end);
    // The comparison uses the record's own end but stores the adjusted one, so call order counts:
    // with partial, lengths 3 then 2 on a word [0, 9) leave [0, 2), since 9 exceeds the stored 3.
    if (!fresh && o.end > it->second) it->second = end;
  }
}

sql::Value Offseter::into_value() const {
  if (ranges_.empty()) return sql::Value();
  sql::Object out;
  for (const auto& [index, ranges] : ranges_) {
    sql::Array list;
    list.reserve(ranges.size());
    for (const auto& [s, e] : ranges) {
      sql::Object r;
      r.emplace("s", sql::Value(std::int64_t{s}));
      r.emplace("e", sql::Value(std::int64_t{e}));
      list.emplace_back(std::move(r));
    }
    out.emplace(std::to_string(index), sql::Value(std::move(list)));
  }
  return sql::Value(std::move(out));
}

namespace {

// & < > " ' as their HTML entities.
void escape_html(std::string_view text, std::string& out) {
  // Byte by byte: no byte of a multi-byte UTF-8 sequence is ASCII, and bytes
  // that are no UTF-8 at all pass unchanged, so decoding gives them back.
  // The bytes between two entities go in as one run.
  out.reserve(out.size() + text.size());
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view entity;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      case '\'': entity = "&#39;"; break;
      // This continues the for loop, so a plain byte stays in the pending run and only the five
      // entity cases reach the appends below.
      default: continue;
    }
    out.append(text.data() + run, i - run);
    out.append(entity);
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
}

// The byte offset of every character of `s`, and s.size() last; characters
// are split as the tokenizer splits them, so positions agree with offsets.
std::vector<std::size_t> scalar_starts(std::string_view s) {
  std::vector<std::size_t> at;
  at.reserve(s.size() + 1);
  for (std::size_t pos = 0; pos < s.size();) {
    at.push_back(pos);
    (void)base::decode_utf8(s, pos);
  }
  // The extra entry lets a range end at the last character and makes at.size() - 1 the character
  // count. With two-byte accented letters, 'été à' gives 0, 2, 3, 5, 6, 8, so [4, 5) covers bytes
  // 6 to 8.
  at.push_back(s.size());
  return at;
}

std::uint64_t scalar_count(std::string_view s) {
  std::uint64_t n = 0;
  for (std::size_t pos = 0; pos < s.size(); ++n) (void)base::decode_utf8(s, pos);
  return n;
}

// Goes depth first, and the push order is the value index: [true, { a: 'z', b: 7 }] gives true as
// 0, z as 1 and 7 as 2. Other kinds add no text and take no index.
Result<void> flatten_texts(const sql::Value& v, std::vector<std::string>& out) {
  switch (v.kind()) {
    case sql::ValueKind::Strand: out.push_back(v.as_strand()); return {};
    case sql::ValueKind::Bool: out.emplace_back(v.as_bool() ? "true" : "false"); return {};
    case sql::ValueKind::Number: out.push_back(v.as_raw_string()); return {};
    case sql::ValueKind::Array:
      for (const sql::Value& e : v.as_array()) TRY(sql::deep([&] { return flatten_texts(e, out); }));
      return {};
    case sql::ValueKind::Object:
      for (const auto& [k, e] : v.as_object()) TRY(sql::deep([&] { return flatten_texts(e, out); }));
      return {};
    default: return {};
  }
}

err::Error position_overflow(std::uint64_t position, std::uint64_t length) {
  return err::HighlightError("position overflow: " + std::to_string(position) +
                             " - len: " + std::to_string(length));
}

}  // namespace

Result<Highlighter> Highlighter::make(const sql::Value& prefix, const sql::Value& suffix, bool partial,
                                      const sql::Idiom& path, const sql::Value& doc) {
  const auto fields = sql::value_ops::resolve_positions(doc, path.parts);
  std::vector<std::string> texts;
  for (const auto& [p, v] : fields) TRY(flatten_texts(v, texts));
  return Highlighter(prefix.as_raw_string(), suffix.as_raw_string(), partial, !fields.empty(), std::move(texts));
}

Result<sql::Value> Highlighter::into_value() const {
  if (!has_fields_) return sql::Value();
  const std::uint64_t prefix_len = scalar_count(prefix_), suffix_len = scalar_count(suffix_);
  std::vector<std::string> out;
  out.reserve(texts_.size());
  for (std::size_t i = 0; i < texts_.size(); ++i) {
    const std::string& text = texts_[i];
    std::string marked;
    const auto& all = offsets_.ranges();
    // Without the bound the cast would wrap, and a text past the 32-bit indexes would pick up an
    // earlier text's ranges.
    auto found = i <= UINT32_MAX ? all.find(static_cast<std::uint32_t>(i)) : all.end();
    if (found == all.end()) {
      escape_html(text, marked);
      out.push_back(std::move(marked));
      continue;
    }
    const auto& ranges = found->second;
    const std::vector<std::size_t> at = scalar_starts(text);
    // The check replays the insertions on the raw text, so the error names
    // the position and length that marking in stored order would meet.
    std::uint64_t inserted = 0, length = at.size() - 1;
    // Both sums grow alike, so passing means s and e are at most the character count, which keeps
    // at[s] and at[e] below in bounds. On 'hello' with marks of 3 and 4 characters, [0, 1) raises
    // length from 5 to 12 and inserted to 7; a start of 6 then gives 13 and fails.
    for (const auto& [s, e] : ranges) {
      if (s + inserted > length) return fail(position_overflow(s, length));
      inserted += prefix_len;
      length += prefix_len;
      if (e + inserted > length) return fail(position_overflow(e, length));
      inserted += suffix_len;
      length += suffix_len;
    }
    // Overlapping ranges become one, or a second prefix would open inside
    // the first mark and the marks would no longer nest.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> merged;
    for (const auto& [s, e] : ranges) {
      // A stored end before its start becomes an empty range, so to - from below cannot wrap.
      const std::uint32_t end = std::max(s, e);
      // The map yields ascending starts, so comparing with the last merged range is enough. The
      // max keeps the longer end when one range lies inside another.
      if (!merged.empty() && s < merged.back().second) merged.back().second = std::max(merged.back().second, end);
      else merged.emplace_back(s, end);
    }
    std::size_t done = 0;
    for (const auto& [s, e] : merged) {
      const std::size_t from = at[s], to = at[e];
      escape_html(std::string_view(text).substr(done, from - done), marked);
      marked += prefix_;
      escape_html(std::string_view(text).substr(from, to - from), marked);
      marked += suffix_;
      done = to;
    }
    escape_html(std::string_view(text).substr(done), marked);
    out.push_back(std::move(marked));
  }
  if (out.empty()) return sql::Value();
  if (out.size() == 1) return sql::Value(sql::Strand(std::move(out.front())));
  sql::Array list;
  list.reserve(out.size());
  for (std::string& s : out) list.emplace_back(sql::Strand(std::move(s)));
  return sql::Value(std::move(list));
}

Result<sql::Value> highlight_occurrences(const Occurrences& found, const sql::Value& prefix, const sql::Value& suffix,
                                         bool partial, const sql::Idiom& path, const sql::Value& record,
                                         bool unmarked) {
  // A text field with no occurrence, as most rows of a search have: the
  // text escaped, without resolving the path's positions into copies.
  const bool none = unmarked && std::ranges::all_of(found, [](const auto& f) { return f.second.records.empty(); });
  const auto* field = path.parts.size() == 1 ? std::get_if<sql::Part::Field>(&path.parts.front().v) : nullptr;
  // o is set only for a one-part field path into an object record without occurrences; anything
  // else, a field that is no string included, goes through Highlighter.
  if (const sql::Object* o = none && field ? record.get_if<sql::Object>() : nullptr)
    if (auto at = o->find(field->name); at != o->end() && at->second.is_strand()) {
      std::string marked;
      escape_html(at->second.as_strand(), marked);
      return sql::Value(sql::Strand(std::move(marked)));
    }
  Highlighter h = TRY(Highlighter::make(prefix, suffix, partial, path, record));
  for (const auto& [len, records] : found) h.highlight(len, records.records);
  return h.into_value();
}

sql::Value offsets_of(const Occurrences& found, bool partial) {
  Offseter o(partial);
  for (const auto& [len, records] : found) o.add(len, records.records);
  return o.into_value();
}

}  // namespace engine::idx::ft
