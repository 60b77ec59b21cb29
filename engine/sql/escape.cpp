/*
 * Turns names, object keys, record id texts and strings into query text, leaving them bare where
 * their characters allow it and otherwise quoting them. Each function first decides whether the
 * text is plain, then wraps it and escapes its closing mark and backslashes. The character tests
 * cover ASCII alone, so a name with any other byte is quoted. Reserved words matter to ident_text,
 * which tests them before the plain check.
 */
#include "engine/sql/escape.h"

#include <array>

namespace engine::sql::escape {

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word(char c) { return is_letter(c) || is_digit(c) || c == '_'; }

// Entries must be in capitals, because equal_upper folds the word it is given and not the entry.
// The array size has to follow the list.
constexpr std::array<std::string_view, 41> kReserved = {
    "AFTER",  "ALL",     "ALTER",  "ANALYZE", "BEFORE", "BEGIN",  "BREAK",  "BY",     "CANCEL", "COMMIT", "CONTINUE",
    "CREATE", "DEFINE",  "DIFF",   "FALSE",   "FOR",    "IF",     "INFO",   "INSERT", "KILL",   "LET",    "LIVE",
    "NONE",   "NULL",    "OPTION", "RAND",    "REBUILD", "RELATE", "REMOVE", "RETURN", "SELECT", "SHOW",  "SLEEP",
    "TABLE",  "THROW",   "TRUE",   "UPDATE",  "UPSERT", "USE",    "VALUE",  "WHERE",
};

bool equal_upper(std::string_view word, std::string_view upper) {
  if (word.size() != upper.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

// Backslashes are doubled too: the lexer reads them as escapes inside every
// quoted name.
std::string quoted(std::string_view text, char open, char close, std::string_view escaped_close) {
  std::string out;
  out.reserve(text.size() + 2);
  out += open;
  for (char c : text) {
    if (c == close) out += escaped_close;
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  out += close;
  return out;
}

}  // namespace

std::optional<std::string> escape_reserved_keyword(std::string_view ident) {
  for (auto w : kReserved)
    if (equal_upper(ident, w)) return "`" + std::string(ident) + "`";
  return std::nullopt;
}

std::string escape_ident(std::string_view ident) {
  // Handled first because the next test reads ident[0].
  if (ident.empty()) return "``";
  bool plain = (is_letter(ident[0]) || ident[0] == '_');
  for (char c : ident) plain = plain && is_word(c);
  if (plain) return std::string(ident);
  return quoted(ident, '`', '`', "\\`");
}

std::string ident_text(std::string_view ident) {
  // Must come first: escape_ident would return a word such as select bare, as it is made of
  // letters.
  if (auto r = escape_reserved_keyword(ident)) return *r;
  return escape_ident(ident);
}

std::string quote_object_key(std::string_view key) {
  if (key.empty()) return "\"\"";
  // A key like 3 or 3a is quoted because of its first digit; reserved words stay bare as keys.
  bool plain = !is_digit(key[0]);
  for (char c : key) plain = plain && is_word(c);
  if (plain) return std::string(key);
  return quoted(key, '"', '"', "\\\"");
}

std::string escape_rid(std::string_view text) {
  bool plain = !text.empty();
  bool all_digits = true;
  for (char c : text) {
    plain = plain && is_word(c);
    all_digits = all_digits && is_digit(c);
  }
  // Text made of digits alone is bracketed, since an integer id is written as bare digits: the
  // text 123 becomes ⟨123⟩, while 12a stays bare.
  if (plain && !all_digits) return std::string(text);
  static constexpr std::string_view kClose = "\u27e9";
  std::string out = "\u27e8";
  // Room for the two brackets, three bytes each in UTF-8.
  out.reserve(text.size() + 6);
  for (std::size_t i = 0; i < text.size();) {
    // Compares the whole three-byte bracket, as its first byte also begins other characters. Near
    // the end substr returns a shorter piece, which cannot match.
    if (text.substr(i, kClose.size()) == kClose) {
      out += '\\';
      out += kClose;
      i += kClose.size();
    } else if (text[i] == '\\') {
      out += "\\\\";
      ++i;
    } else {
      out += text[i++];
    }
  }
  out += kClose;
  return out;
}

std::string quote_str(std::string_view text) {
  // A single quote in the text selects double quotes around it, so single quotes need no escape:
  // it's becomes "it's".
  const bool single = text.find('\'') != std::string_view::npos;
  std::string out;
  out.reserve(text.size() + 2);
  out += single ? '"' : '\'';
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (single && c == '"') out += "\\\"";
    else out += c;
  }
  out += single ? '"' : '\'';
  return out;
}

}  // namespace engine::sql::escape
