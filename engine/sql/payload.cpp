#include "engine/sql/payload.h"

#include <string>

#include "base/describe_debug.h"
#include "engine/sql/clause.h"
#include "engine/sql/fmt.h"

namespace engine::sql {

namespace {

// An error shows at most this much of a value's text: a value it could not
// convert may be gigabytes long.
constexpr std::size_t kExcerpt = 1024;

// Ends a text cut at kExcerpt bytes: the cap may have split its last
// character, and a mark says that the rest was cut.
void mark_cut(std::string& text) {
  std::size_t lead = text.size();
  while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) --lead;
  if (lead > 0) {
    const auto c = static_cast<unsigned char>(text[lead - 1]);
    const std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (lead - 1 + len > text.size()) text.resize(lead - 1);
  }
  text += "... (cut after " + std::to_string(text.size()) + " bytes)";
}

// The value's text whole when it is short, else its first kExcerpt bytes
// (whole characters) and a mark that says the rest was cut.
template <class T>
void excerpt_into(std::string& out, const T& v) {
  std::string text;
  Out o(text, kExcerpt);
  fmt(o, v);
  if (o.clipped()) mark_cut(text);
  out += text;
}

// The same of the value's diagnostic form.
template <class T>
void debug_excerpt(base::DebugOut& out, const T& v) {
  std::string text;
  base::DebugOut o(text, out.pretty(), kExcerpt);
  base::debug(o, v);
  if (o.clipped()) mark_cut(text);
  out.write(text);
}

template <class T>
class Held final : public err::Payload {
 public:
  explicit Held(T v) : v_(std::move(v)) {}
  void fmt(std::string& out) const override {
    if constexpr (std::is_same_v<T, Idiom>) sql::fmt(out, v_);
    else if constexpr (std::is_same_v<T, Value> || std::is_same_v<T, Thing>) excerpt_into(out, v_);
    else v_.fmt(out);
  }
  void debug(base::DebugOut& out) const override {
    if constexpr (std::is_same_v<T, Value> || std::is_same_v<T, Thing>) debug_excerpt(out, v_);
    else base::debug(out, v_);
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

std::string excerpt(std::string text) {
  if (text.size() <= kExcerpt) return text;
  text.resize(kExcerpt);
  mark_cut(text);
  return text;
}

const Value* value_of(const err::Payload& p) {
  auto* h = dynamic_cast<const Held<Value>*>(&p);
  return h ? &h->held() : nullptr;
}

const Thing* thing_of(const err::Payload& p) {
  auto* h = dynamic_cast<const Held<Thing>*>(&p);
  return h ? &h->held() : nullptr;
}

}  // namespace engine::sql
