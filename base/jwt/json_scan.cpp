/*
 * Looks through JSON text without building a document. scan_object hands a Scanner to nlohmann's
 * SAX parser, which calls it for each value, key and bracket; the Scanner records the wanted
 * top-level members and ends the parse by returning false. json_depth_within instead counts
 * brackets by itself and checks no other syntax.
 */
#include "base/jwt/json_scan.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

namespace base::jwt::detail {
namespace {

using json = nlohmann::json;

// depth_ counts the open containers, so a value arriving at depth 1 belongs to the top-level key
// read last. One Scanner serves one parse, as its state is not reset.
class Scanner {
 public:
  Scanner(std::size_t max_depth, std::span<const std::string_view> wanted)
      : max_depth_(max_depth), wanted_(wanted) {}

  bool null() { return scalar(Member::Kind::Null); }
  bool boolean(bool) { return scalar(Member::Kind::Bool); }
  bool number_integer(json::number_integer_t v) { return integer(true, v); }
  // The parser reports non-negative integers here. 9223372036854775808 is one above the int64
  // maximum, so it is kept as an Integer with fits_i64 false and value 0.
  bool number_unsigned(json::number_unsigned_t v) {
    bool fits = v <= static_cast<json::number_unsigned_t>(std::numeric_limits<std::int64_t>::max());
    return integer(fits, fits ? static_cast<std::int64_t>(v) : 0);
  }
  bool number_float(json::number_float_t, const json::string_t&) { return scalar(Member::Kind::Float); }
  bool string(json::string_t& s) {
    // List elements must be taken before scalar() runs, since that would turn the list's kind into
    // Other.
    if (depth_ == 2 && in_list_) {
      if (current_) current_->list.push_back(std::move(s));
      return true;
    }
    if (!scalar(Member::Kind::String)) return false;
    if (depth_ == 1 && current_) current_->text = std::move(s);
    return true;
  }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(true); }
  bool end_array() { return close(); }
  bool key(json::string_t& k) {
    // A nested key leaves current_ alone, so an inner "exp" is not taken for the claim.
    if (depth_ != 1) return true;
    current_ = nullptr;
    if (std::find(wanted_.begin(), wanted_.end(), std::string_view(k)) != wanted_.end()) {
      members_.push_back(Member{.name = std::move(k)});
      // Taken again after every push_back, because growth of the vector moves its members.
      current_ = &members_.back();
    }
    return true;
  }
  // Leaves error empty, which makes scan_object report the general "malformed" text.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  std::string error;
  std::vector<Member> members_;

 private:
  bool scalar(Member::Kind kind) {
    if (depth_ == 0) return fail("JSON text is not an object");
    if (depth_ == 1) {
      if (current_) current_->kind = kind;
    } else if (depth_ == 2 && in_list_ && current_) {
      current_->kind = Member::Kind::Other;  // a list holding a non-string
    }
    return true;
  }
  bool integer(bool fits, std::int64_t v) {
    if (!scalar(Member::Kind::Integer)) return false;
    if (depth_ == 1 && current_) {
      current_->fits_i64 = fits;
      current_->integer = v;
    }
    return true;
  }
  bool open(bool array) {
    if (depth_ == 0 && array) return fail("JSON text is not an object");
    if (++depth_ > max_depth_) return fail("JSON nesting is too deep");
    if (depth_ == 2 && current_) {
      current_->kind = array ? Member::Kind::StringArray : Member::Kind::Other;
      in_list_ = array;
    } else if (depth_ == 3 && in_list_ && current_) {
      current_->kind = Member::Kind::Other;
    }
    return true;
  }
  bool close() {
    // Tested before the decrement: closing an inner container at depth 3 must not end the list
    // around it.
    if (depth_ == 2) in_list_ = false;
    --depth_;
    return true;
  }
  bool fail(std::string m) {
    error = std::move(m);
    return false;
  }

  std::size_t max_depth_;
  std::span<const std::string_view> wanted_;
  std::size_t depth_ = 0;
  bool in_list_ = false;
  Member* current_ = nullptr;  // the member whose value is being read; reset at every key
};

}  // namespace

base::Result<std::vector<Member>> scan_object(std::string_view text, std::size_t max_depth,
                                              std::span<const std::string_view> wanted) {
  Scanner s(max_depth, wanted);
  bool ok = false;
  try {
    // The last argument makes the parser refuse anything but blanks after the object.
    ok = json::sax_parse(text.begin(), text.end(), &s, json::input_format_t::json, true);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) return base::fail(s.error.empty() ? "JSON text is malformed" : s.error);
  return std::move(s.members_);
}

base::Result<void> json_depth_within(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    // Brackets inside strings do not count. The escaped flag skips the character after a
    // backslash, so \" does not end the string.
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > max_depth) return base::fail("JSON nesting is too deep");
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    }
  }
  return {};
}

}  // namespace base::jwt::detail
