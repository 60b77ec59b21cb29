/*
 * Builds, prints and frees the chain of diagnostics behind a syntax error. The constructor makes
 * the message node, and each span call puts a new place in front of it, so the chain runs from the
 * newest element back to the message. Printing follows the same links by recursion with a depth
 * limit, while destruction walks them in a loop.
 */
#include "engine/syn/error.h"

#include "base/describe_debug.h"
#include "engine/syn/render.h"

namespace engine::syn {

Diagnostic::~Diagnostic() {
  // Each step detaches the rest of the chain before the old node is deleted, so that node's own
  // destructor finds `next` empty and does not recurse.
  auto n = std::move(next);
  while (n) n = std::move(n->next);
}

void Diagnostic::debug(base::DebugOut& o) const { debug_at(o, 0); }

void Diagnostic::debug_at(base::DebugOut& o, std::size_t depth) const {
  // Chains the parser builds are short; a runaway one is cut rather than
  // allowed to exhaust the stack.
  if (depth >= kMaxDebugDepth) {
    o.write("..");
    return;
  }
  base::DebugStruct s(o, "Diagnostic");
  s.field("kind", [&] {
    if (const auto* cause = std::get_if<std::string>(&kind)) {
      base::DebugTuple t(o, "Cause");
      t.item([&] { o.quoted(*cause); });
      t.finish();
      return;
    }
    const auto& p = std::get<Place>(kind);
    base::DebugStruct d(o, "Span");
    d.field("kind", [&] { base::debug(o, p.kind); }).field("span", [&] { base::debug(o, p.span); }).field("label", [&] {
      base::debug(o, p.label);
    });
    d.finish();
  });
  s.field("next", [&] {
    if (!next) {
      o.write("None");
      return;
    }
    base::DebugTuple t(o, "Some");
    t.item([&] { next->debug_at(o, depth + 1); });
    t.finish();
  });
  s.finish();
}

SyntaxError::SyntaxError(std::string message) : diagnostic_(std::make_unique<Diagnostic>()) {
  diagnostic_->kind = std::move(message);
}

SyntaxError SyntaxError::with_span(Span span) && {
  auto d = std::make_unique<Diagnostic>();
  d->kind = Diagnostic::Place{span, std::nullopt, MessageKind::Error};
  d->next = std::move(diagnostic_);
  diagnostic_ = std::move(d);
  // Adding a place resets the flag, so pending() has to come after the span calls to have an
  // effect.
  data_pending_ = false;
  return std::move(*this);
}

SyntaxError SyntaxError::with_labeled_span(Span span, std::string label) && {
  auto d = std::make_unique<Diagnostic>();
  d->kind = Diagnostic::Place{span, std::move(label), MessageKind::Error};
  d->next = std::move(diagnostic_);
  diagnostic_ = std::move(d);
  data_pending_ = false;
  return std::move(*this);
}

void SyntaxError::debug(base::DebugOut& o) const {
  base::DebugStruct s(o, "SyntaxError");
  s.field("diagnostic", [&] { diagnostic_->debug(o); }).field("data_pending", [&] { o.boolean(data_pending_); });
  s.finish();
}

}  // namespace engine::syn
