#include "engine/sql/payload.h"

#include "base/describe_debug.h"
#include "engine/sql/clause.h"
#include "engine/sql/fmt.h"

namespace engine::sql {

namespace {

template <class T>
class Held final : public err::Payload {
 public:
  explicit Held(T v) : v_(std::move(v)) {}
  void fmt(std::string& out) const override {
    if constexpr (std::is_same_v<T, Idiom>) sql::fmt(out, v_);
    else v_.fmt(out);
  }
  void debug(base::DebugOut& out) const override { base::debug(out, v_); }
  const T& held() const { return v_; }

 private:
  T v_;
};

}  // namespace

err::PayloadPtr payload(Value v) { return std::make_shared<Held<Value>>(std::move(v)); }
err::PayloadPtr payload(Thing t) { return std::make_shared<Held<Thing>>(std::move(t)); }
err::PayloadPtr payload(Idiom i) { return std::make_shared<Held<Idiom>>(std::move(i)); }
err::PayloadPtr payload(Distance d) { return std::make_shared<Held<Distance>>(std::move(d)); }

const Value* value_of(const err::Payload& p) {
  auto* h = dynamic_cast<const Held<Value>*>(&p);
  return h ? &h->held() : nullptr;
}

const Thing* thing_of(const err::Payload& p) {
  auto* h = dynamic_cast<const Held<Thing>*>(&p);
  return h ? &h->held() : nullptr;
}

}  // namespace engine::sql
