/*
 * Turns an error's kind and stored fields into text, and gives forgiving access to those fields.
 * Rendering looks up the kind's KindSpec and lets base::kinds walk it, calling back here to write
 * the field at each position. The accessors go through field(), which substitutes an empty
 * constant where nothing is stored, while the writers trust the types declared in the table. The
 * rest builds errors and payloads: a located Unreachable, and wrappers for system errors and other
 * components' texts.
 */
#include "engine/err/error.h"

#include <cstring>
#include <ostream>

namespace engine::err {

Error::Error(Kind kind, std::vector<Field> fields) : kind_(kind) {
  // With no fields the pointer stays null, so every reader has to test it before use.
  if (!fields.empty()) fields_ = std::make_shared<const std::vector<Field>>(std::move(fields));
}

namespace {

class EmptyPayload final : public Payload {
 public:
  void fmt(std::string&) const override {}
  void debug(base::DebugOut& o) const override { o.write("None"); }
};

// The accessors return references, so their fallbacks need to be objects that outlive the call.
const Field kNoField{std::string()};
const std::string kNoText;
const EmptyPayload kNoPayload;

}  // namespace

const Field& Error::field(std::size_t i) const { return fields_ && i < fields_->size() ? (*fields_)[i] : kNoField; }

const std::string& Error::text(std::size_t i) const {
  const auto* t = std::get_if<std::string>(&field(i));
  return t ? *t : kNoText;
}

std::uint64_t Error::number(std::size_t i) const {
  const auto* n = std::get_if<std::uint64_t>(&field(i));
  return n ? *n : 0;
}

const Payload& Error::payload(std::size_t i) const {
  const auto* p = std::get_if<PayloadPtr>(&field(i));
  // Two checks: the field must hold a payload pointer, and that pointer may itself be null.
  return p && *p ? **p : kNoPayload;
}

Excerpt Error::excerpt(std::size_t i) const {
  const KindSpec& s = spec_of(kind_);
  // A kept excerpt must not be cut again: 1023 bytes plus the 26-byte mark is 1049, over the 1024
  // limit, so a second cut would damage the mark. The count test comes first because it guards the
  // read of s.fields[i].
  if (i < s.count && s.fields[i].type == FieldType::Excerpt) return Excerpt(Excerpt::Kept{}, text(i));
  return Excerpt(text(i));
}

void Payload::fmt_excerpt(std::string& out) const {
  std::string text;
  // The whole text is rendered before the cut, so a payload with long text should override this to
  // bound the memory used.
  fmt(text);
  out += Excerpt(std::move(text)).text();
}

bool Error::is_signal() const {
  switch (kind_) {
    case Kind::Ignore:
    case Kind::Break:
    case Kind::Continue:
    case Kind::RetryWithId:
    case Kind::Return:
      return true;
    // A new kind counts as an ordinary error until it is listed above.
    default:
      return false;
  }
}

namespace {

// std::get throws if the stored alternative differs from t. The factories' compile-time checks
// keep the two in step, and all three integer widths are stored as uint64_t.
void write_field(std::string& out, const Field& f, FieldType t) {
  switch (t) {
    case FieldType::Text:
    case FieldType::Excerpt: out += std::get<std::string>(f); return;
    case FieldType::U64:
    case FieldType::U32:
    case FieldType::U8: out += std::to_string(std::get<std::uint64_t>(f)); return;
    case FieldType::Bool: out += std::get<bool>(f) ? "true" : "false"; return;
    case FieldType::F64: base::append_f64(out, std::get<double>(f)); return;
    default:
      if (const auto& p = std::get<PayloadPtr>(f)) p->fmt(out);
      return;
  }
}

void debug_field(base::DebugOut& o, const Field& f, FieldType t) {
  switch (t) {
    case FieldType::Text:
    case FieldType::Excerpt: o.quoted(std::get<std::string>(f)); return;
    case FieldType::U64:
    case FieldType::U32:
    case FieldType::U8: o.u64(std::get<std::uint64_t>(f)); return;
    case FieldType::Bool: o.boolean(std::get<bool>(f)); return;
    case FieldType::F64: o.f64(std::get<double>(f)); return;
    default:
      // A null payload still shows as None here, whereas write_field leaves it out of the message.
      if (const auto& p = std::get<PayloadPtr>(f)) p->debug(o);
      else o.write("None");
      return;
  }
}

}  // namespace

void Error::fmt(std::string& out) const {
  const KindSpec& s = spec_of(kind_);
  // The mark selects the form: none writes the field plainly, '?' adds the template's own text
  // only when a bool field is true, and any other quotes and escapes a text field, so a"b becomes
  // "a\"b". TableCheck's "not " appears for true and vanishes for false.
  base::kinds::fill(out, s, kMarks, [&](std::string& o, int i, char mark, std::string_view text) {
    const Field& f = field(static_cast<std::size_t>(i));
    if (mark == '\0') write_field(o, f, s.fields[i].type);
    else if (mark == '?') {
      if (std::get<bool>(f)) o.append(text);
    } else {
      base::append_quoted(o, std::get<std::string>(f));
    }
  });
}

std::string Error::message() const {
  std::string out;
  fmt(out);
  return out;
}

void Error::debug(base::DebugOut& o) const {
  const KindSpec& s = spec_of(kind_);
  base::kinds::debug(o, s, [&](std::size_t i) { debug_field(o, field(i), s.fields[i].type); });
}

std::string Error::debug(bool pretty) const {
  std::string out;
  base::DebugOut o(out, pretty);
  debug(o);
  return out;
}

std::ostream& operator<<(std::ostream& os, const Error& e) { return os << e.message(); }

Error unreachable(std::string_view message, std::source_location at) {
  // Keep the path from the source tree's top folder on, so texts do not
  // depend on where the tree was built.
  std::string_view path = at.file_name();
  for (std::string_view top : {"/engine/", "/base/", "/sdk/", "/app/"}) {
    // The first folder in the list that matches wins, at its last occurrence, and p + 1 drops the
    // leading slash: /tmp/engine/err/a.cpp becomes engine/err/a.cpp. A path with no match is kept
    // whole.
    if (auto p = path.rfind(top); p != path.npos) {
      path.remove_prefix(p + 1);
      break;
    }
  }
  std::string text(path);
  text += ':';
  text += std::to_string(at.line());
  text += ": ";
  text += message;
  // The error is only built here; the caller has to return it.
  return Unreachable(std::move(text));
}

namespace {

class TextPayload final : public Payload {
 public:
  explicit TextPayload(std::string text) : text_(std::move(text)) {}
  void fmt(std::string& out) const override { out += text_; }
  void debug(base::DebugOut& o) const override { o.quoted(text_); }

 private:
  std::string text_;
};

class OsPayload final : public Payload {
 public:
  // The text is copied at once because a later strerror call may overwrite the buffer it returns.
  explicit OsPayload(int code) : code_(code), text_(std::strerror(code)) {}
  void fmt(std::string& out) const override {
    out += text_;
    out += " (os error " + std::to_string(code_) + ")";
  }
  void debug(base::DebugOut& o) const override {
    base::DebugStruct d(o, "Os");
    d.field("code", [&] { o.i64(code_); });
    d.field("message", [&] { o.quoted(text_); });
    d.finish();
  }

 private:
  int code_;
  std::string text_;
};

// Its debug form is bare words, without the quotes TextPayload adds.
class VersionstampPayload final : public Payload {
 public:
  void fmt(std::string& out) const override { out += "invalid versionstamp"; }
  void debug(base::DebugOut& o) const override { o.write("invalid versionstamp"); }
};

}  // namespace


PayloadPtr io_error(int errnum) { return std::make_shared<OsPayload>(errnum); }
PayloadPtr component_error(std::string text) { return std::make_shared<TextPayload>(std::move(text)); }
PayloadPtr invalid_versionstamp() {
  // The payload has no state, so one instance, created on first use, serves all callers.
  static const PayloadPtr p = std::make_shared<VersionstampPayload>();
  return p;
}

}  // namespace engine::err
