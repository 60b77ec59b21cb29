#include "base/regex/regex.h"

#include <re2/re2.h>

namespace base::regex {

base::Result<Regex> Regex::compile(std::string_view pattern) {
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
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *re_);
}

}  // namespace base::regex
