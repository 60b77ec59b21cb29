/*
 * Wraps values, record ids, paths and distances as payloads that an error can hold and print
 * later. The payload functions move their argument into a Held, which picks the printing for its
 * type at compile time. Values and record ids are cut to err::kExcerptBytes while being written,
 * and value_of and thing_of get the held object back.
 */
#include "engine/sql/payload.h"

#include <string>

#include "base/describe_debug.h"
#include "engine/sql/clause.h"
#include "engine/sql/fmt.h"

namespace engine::sql {

namespace {

// The value's compact text whole when it is short, else its excerpt.
template <class T>
void excerpt_into(std::string& out, const T& v) {
  // A string of its own, so that mark_cut works on this value's text and not on what `out` already
  // holds.
  std::string text;
  Out o(text, err::kExcerptBytes);
  fmt(o, v);
  if (o.clipped()) err::mark_cut(text);
  out += text;
}

// The same of the value's diagnostic form.
template <class T>
void debug_excerpt(base::DebugOut& out, const T& v) {
  std::string text;
  base::DebugOut o(text, out.pretty(), err::kExcerptBytes);
  base::debug(o, v);
  if (o.clipped()) err::mark_cut(text);
  out.write(text);
}

template <class T>
class Held final : public err::Payload {
 public:
  explicit Held(T v) : v_(std::move(v)) {}
  void fmt(std::string& out) const override {
    // The qualified name is needed: inside Held a plain `fmt` finds the member. Paths are written
    // without the excerpt limit.
    if constexpr (std::is_same_v<T, Idiom>) sql::fmt(out, v_);
    else if constexpr (std::is_same_v<T, Value> || std::is_same_v<T, Thing>) excerpt_into(out, v_);
    else v_.fmt(out);
  }
  void debug(base::DebugOut& out) const override {
    if constexpr (std::is_same_v<T, Value> || std::is_same_v<T, Thing>) debug_excerpt(out, v_);
    else base::debug(out, v_);
  }
  void fmt_excerpt(std::string& out) const override {
    if constexpr (std::is_same_v<T, Value> || std::is_same_v<T, Thing>) excerpt_into(out, v_);
    else err::Payload::fmt_excerpt(out);
  }
  const T& held() const { return v_; }

 private:
  T v_;
};

}  // namespace

err::PayloadPtr payload(Value v) { return std::make_shared<Held<Value>>(std::move(v)); }
err::PayloadPtr payload(Thing t) { return std::make_shared<Held<Thing>>(std::move(t)); }
err::PayloadPtr payload(Idiom i) { return std::make_shared<Held<Idiom>>(std::move(i)); }
err::PayloadPtr payload(Distance d) { return std::make_shared<Held<Distance>>(std::move(d)); }

void Value::fmt_excerpt(std::string& out) const { excerpt_into(out, *this); }
void Thing::fmt_excerpt(std::string& out) const { excerpt_into(out, *this); }

void RawText::fmt_excerpt(std::string& out) const {
  switch (v.kind()) {
    case ValueKind::Strand: out += err::Excerpt(std::string_view(v.as_strand())).text(); return;
    case ValueKind::Datetime:
    // These texts are short by nature, so they are added uncut.
    case ValueKind::Uuid: out += v.as_raw_string(); return;
    default: v.fmt_excerpt(out); return;
  }
}

std::string excerpt(const Value& v) {
  std::string out;
  excerpt_into(out, v);
  return out;
}

std::string excerpt(const Thing& t) {
  std::string out;
  excerpt_into(out, t);
  return out;
}

const Value* value_of(const err::Payload& p) {
  // The cast gives null for a Held of another type. The pointer returned points into `p` and is
  // valid no longer than it.
  auto* h = dynamic_cast<const Held<Value>*>(&p);
  return h ? &h->held() : nullptr;
}

const Thing* thing_of(const err::Payload& p) {
  auto* h = dynamic_cast<const Held<Thing>*>(&p);
  return h ? &h->held() : nullptr;
}

}  // namespace engine::sql
