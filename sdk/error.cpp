/*
 * Renders client errors as message text and JSON. Error passes the call to whichever layer it
 * holds, and ApiError fills its kind's template from its fields.
 */
#include "sdk/error.h"

#include "base/debug_text.h"
#include "engine/sql/payload.h"
#include "engine/sql/value.h"
#include "sdk/json/json.h"

namespace sdk {

namespace {

// Returned by reference for an index past the end, so it needs static storage.
const ApiField kNoField{std::string()};

}  // namespace

// As the engine's own errors show a value: by its excerpt, in every form.
engine::err::PayloadPtr api::value_field(const engine::sql::Value& v) { return engine::sql::payload(v); }

const ApiField& ApiError::field(std::size_t i) const { return i < fields_.size() ? fields_[i] : kNoField; }

const engine::err::Payload* ApiError::payload(std::size_t i) const {
  // Null both for a field of another type and for an empty pointer.
  const auto* p = std::get_if<engine::err::PayloadPtr>(&field(i));
  return p ? p->get() : nullptr;
}

void ApiError::fmt(std::string& out) const {
  base::kinds::fill(out, spec_of(kind_), kApiMarks, [&](std::string& o, int i, char mark, std::string_view text) {
    const ApiField& f = field(static_cast<std::size_t>(i));
    // A bool prints no value of its own: "?" writes the placeholder's text when it is true, "!"
    // when it is false. A field that is no bool writes nothing here.
    if (mark == '?' || mark == '!') {
      const bool* b = std::get_if<bool>(&f);
      if (b && *b == (mark == '?')) o.append(text);
    } else if (const auto* t = std::get_if<std::string>(&f)) {
      // An unmarked string goes in as it is; the remaining mark, ":", quotes and escapes it.
      if (mark == '\0') o += *t;
      else base::append_quoted(o, *t);
    } else if (const auto* n = std::get_if<std::int64_t>(&f)) {
      o += std::to_string(*n);
    } else if (const auto* u = std::get_if<std::uint64_t>(&f)) {
      o += std::to_string(*u);
    } else if (const auto* p = std::get_if<engine::err::PayloadPtr>(&f); p && *p) {
      (*p)->fmt(o);
    }
  });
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
