#include "sdk/error.h"

#include "base/debug_text.h"
#include "engine/sql/value.h"
#include "sdk/json/json.h"

namespace sdk {

namespace {

const ApiField kNoField{std::string()};

constexpr int field_index(const ApiKindSpec& s, std::string_view ref) {
  for (int i = 0; i < s.count; ++i) {
    if (s.fields[i].name.empty() ? ref.size() == 1 && ref[0] == '1' + i : s.fields[i].name == ref) return i;
  }
  return -1;
}

constexpr bool api_templates_valid() {
  for (const auto& s : kApiKinds) {
    std::string_view t = s.tmpl;
    for (std::size_t p = t.find('{'); p != t.npos; p = t.find('{', p + 1)) {
      auto e = t.find('}', p);
      if (e == t.npos) return false;
      auto ref = t.substr(p + 1, e - p - 1);
      if (field_index(s, ref.substr(0, ref.find_first_of(":?!"))) < 0) return false;
    }
  }
  return true;
}
static_assert(api_templates_valid(), "an interface error template names a field its kind lacks");

class ValueField final : public engine::err::Payload {
 public:
  explicit ValueField(const engine::sql::Value& v) : text_(v.to_string()), value_(v) {}
  void fmt(std::string& out) const override { out += text_; }
  void debug(base::DebugOut& o) const override { value_.debug(o); }

 private:
  std::string text_;
  engine::sql::Value value_;
};

}  // namespace

engine::err::PayloadPtr api::value_field(const engine::sql::Value& v) {
  return std::make_shared<ValueField>(v);
}

const ApiField& ApiError::field(std::size_t i) const { return i < fields_.size() ? fields_[i] : kNoField; }

const engine::err::Payload* ApiError::payload(std::size_t i) const {
  const auto* p = std::get_if<engine::err::PayloadPtr>(&field(i));
  return p ? p->get() : nullptr;
}

void ApiError::fmt(std::string& out) const {
  const ApiKindSpec& s = spec_of(kind_);
  std::string_view t = s.tmpl;
  while (!t.empty()) {
    auto open = t.find('{');
    out.append(t.substr(0, open));
    if (open == t.npos) break;
    auto close = t.find('}', open);
    std::string_view ref = t.substr(open + 1, close - open - 1);
    t.remove_prefix(close + 1);
    auto cut = ref.find_first_of(":?!");
    const ApiField& f = field(static_cast<std::size_t>(field_index(s, ref.substr(0, cut))));
    if (cut != ref.npos && ref[cut] != ':') {
      const bool* b = std::get_if<bool>(&f);
      if (b && *b == (ref[cut] == '?')) out.append(ref.substr(cut + 1));
      continue;
    }
    if (const auto* text = std::get_if<std::string>(&f)) {
      if (cut == ref.npos) out += *text;
      else base::append_quoted(out, *text);
    } else if (const auto* i = std::get_if<std::int64_t>(&f)) {
      out += std::to_string(*i);
    } else if (const auto* u = std::get_if<std::uint64_t>(&f)) {
      out += std::to_string(*u);
    } else if (const auto* p = std::get_if<engine::err::PayloadPtr>(&f); p && *p) {
      (*p)->fmt(out);
    }
  }
}

std::string ApiError::message() const {
  std::string out;
  fmt(out);
  return out;
}

std::string Error::message() const { return is_db() ? db()->message() : api()->message(); }

json::Json Error::to_json() const {
  json::Object o;
  o.set(is_db() ? "Db" : "Api", json::Json(message()));
  return json::Json(std::move(o));
}

}  // namespace sdk
