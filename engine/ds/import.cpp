#include "engine/ds/import.h"

#include <limits>
#include <string_view>
#include <utility>
#include <variant>

#include "base/utf8.h"
#include "engine/syn/grammar.h"
#include "engine/syn/parser.h"
#include "engine/syn/render.h"

namespace engine::ds {

namespace {

using syn::Parser;
using syn::Token;
using syn::TokenKind;
using syn::TokenTag;

// What one parse attempt over the untaken text gave.
struct Taken {
  sql::Statement statement;
  std::size_t bytes;
};
struct Nothing {
  std::size_t bytes;  // semicolons and blanks passed
};
struct NeedMore {};
struct Refused {
  syn::SyntaxError error;
  std::size_t start;  // of the statement, after the semicolons and blanks before it
};
using Step = std::variant<Taken, Nothing, NeedMore, Refused>;

// Where the next token starts: the end of what the statement took, the
// blanks after it included. (The span of the last token taken is not it: a
// compound token such as a string keeps the span of its first character.)
std::size_t position(Parser& p, std::string_view text) {
  return std::min<std::size_t>(p.peek().span.offset, text.size());
}

syn::PResult<Step> parse_step(Parser& p, std::string_view text, bool complete) {
  while (p.eat(TokenKind(TokenTag::SemiColon))) {
  }
  const Token first = p.peek();
  const std::size_t start = std::min<std::size_t>(first.span.offset, text.size());
  if (first.kind.tag == TokenTag::Eof) return Step{Nothing{start}};
  auto s = syn::enter_query_depth(p);
  if (s) {
    // The statement may go on in bytes not read yet.
    if (!complete && !p.eat(TokenKind(TokenTag::SemiColon))) return Step{NeedMore{}};
    return Step{Taken{std::move(*s), position(p, text)}};
  }
  // Once the input is complete no later byte can mend the error: it is final.
  if (!complete) {
    if (s.error().data_pending()) return Step{NeedMore{}};
    TokenTag after = p.peek_whitespace1().kind.tag;
    if (after == TokenTag::WhiteSpace || after == TokenTag::Eof) return Step{NeedMore{}};
  }
  return Step{Refused{std::move(s.error()), start}};
}

}  // namespace

void ImportStatementStream::make_room() {
  if (consumed_ == 0) {
    threshold_ = threshold_ > std::numeric_limits<std::uint64_t>::max() / 2 ? std::numeric_limits<std::uint64_t>::max()
                                                                            : threshold_ * 2;
    return;
  }
  buffer_.erase(0, consumed_);
  consumed_ = 0;
}

std::optional<Result<sql::Statement>> ImportStatementStream::next() {
  for (;;) {
    if (complete_ || buffer_.size() >= threshold_) {
      const std::string_view text = std::string_view(buffer_).substr(consumed_);
      const bool complete = complete_;
      auto step = syn::parse_entry_with(text, syn::ParserSettings{}, false,
                                        [&](Parser& p) { return parse_step(p, text, complete); });
      if (!step) return Result<sql::Statement>(fail(std::move(step.error())));
      if (auto* t = std::get_if<Taken>(&*step)) {
        consumed_ += t->bytes;
        return Result<sql::Statement>(std::move(t->statement));
      }
      if (auto* n = std::get_if<Nothing>(&*step)) {
        consumed_ += n->bytes;
        if (complete_) return std::nullopt;
        make_room();
        continue;
      }
      if (auto* r = std::get_if<Refused>(&*step)) {
        // Rendered against the statement's own text: parsed once more from
        // its first token, the error's places lie in that text.
        if (r->start > 0) {
          consumed_ += r->start;
          continue;
        }
        return Result<sql::Statement>(fail(syn::invalid_query(r->error, base::lossy_utf8(text))));
      }
      make_room();
      continue;
    }
    ImportRead read = source_();
    if (!read) return Result<sql::Statement>(fail(err::QueryStream(std::move(read.error()))));
    if (!*read) {
      complete_ = true;
      continue;
    }
    buffer_ += **read;
  }
}

}  // namespace engine::ds
