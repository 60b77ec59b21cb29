#pragma once
// Small token helpers shared by the statement files.
#include <string_view>

#include "engine/syn/parser.h"

namespace engine::syn::stmt {

inline bool peek_is(Parser& p, TokenKind k) { return p.peek().kind == k; }

// The next token must be `k`; otherwise the expected-token error naming it.
inline PResult<void> expect(Parser& p, TokenKind k) {
  Token t = p.next();
  if (t.kind == k) return {};
  return fail(p.unexpected(t, k.display()));
}

// The same, naming `what` in the message.
inline PResult<void> expect(Parser& p, TokenKind k, std::string_view what) {
  Token t = p.next();
  if (t.kind == k) return {};
  return fail(p.unexpected(t, what));
}

// Every clause of a statement starts with a keyword: at any other token
// the statement has ended, and the clauses left need no look.
inline bool clause_ahead(Parser& p) { return p.peek().kind.tag == TokenTag::Keyword; }

// Restores the field-or-table reading of bare words on every exit.
class FieldsOn {
 public:
  explicit FieldsOn(Parser& p) : p_(p), saved_(p.settings().identifiers_as_fields) {
    p.settings().identifiers_as_fields = true;
  }
  ~FieldsOn() { p_.settings().identifiers_as_fields = saved_; }
  FieldsOn(const FieldsOn&) = delete;
  FieldsOn& operator=(const FieldsOn&) = delete;

 private:
  Parser& p_;
  bool saved_;
};

}  // namespace engine::syn::stmt
