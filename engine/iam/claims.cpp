#include "engine/iam/claims.h"

#include <array>
#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>

#include "engine/cnf/claims.h"
#include "engine/sql/value.h"
#include "engine/syn/json.h"

namespace engine::iam {

namespace {

constexpr std::size_t kMaxDepth = 128;

enum class Slot : std::uint8_t { Iat, Nbf, Exp, Iss, Sub, Aud, Jti, Ns, Db, Ac, Id, Rl, Extra };
constexpr std::size_t kSlots = 12;
constexpr std::array<std::string_view, kSlots> kWritten{"iat", "nbf", "exp", "iss", "sub", "aud",
                                                       "jti", "NS",  "DB",  "AC",  "ID",  "RL"};

struct Alias {
  std::string_view upper, lower, short_tail, long_tail;
  Slot slot;
};
constexpr std::array<Alias, 5> kEngineClaims{{{"NS", "ns", "ns", "namespace", Slot::Ns},
                                              {"DB", "db", "db", "database", Slot::Db},
                                              {"AC", "ac", "ac", "access", Slot::Ac},
                                              {"ID", "id", "id", "record", Slot::Id},
                                              {"RL", "rl", "rl", "roles", Slot::Rl}}};

Slot slot_of(std::string_view key) {
  for (std::size_t i = 0; i < 7; ++i)
    if (key == kWritten[i]) return static_cast<Slot>(i);
  const bool prefixed = key.starts_with(kClaimPrefix);
  const std::string_view tail = prefixed ? key.substr(kClaimPrefix.size()) : std::string_view();
  for (const Alias& a : kEngineClaims) {
    if (key == a.upper || key == a.lower) return a.slot;
    if (prefixed && (tail == a.short_tail || tail == a.long_tail)) return a.slot;
  }
  return Slot::Extra;
}

// JSON string text; bytes from 0x80 pass as they are (the input was UTF-8).
void quote(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

using Json = nlohmann::json;

// Reads the payload event by event so that repeats stay visible, numbers
// never pass through a double and nesting is bounded.
class Reader final : public nlohmann::json_sax<Json> {
 public:
  Claims claims;
  std::string error;

  bool null() override {
    if (capturing()) return emit("null");
    if (list_) return bad("expected a string in the list");
    if (!pending_) return bad("expected struct Claims");
    pending_.reset();
    return true;
  }
  bool boolean(bool b) override {
    if (capturing()) return emit(b ? "true" : "false");
    return bad_value("a boolean");
  }
  bool number_integer(number_integer_t v) override {
    if (capturing()) return emit(std::to_string(v));
    return time(v);
  }
  bool number_unsigned(number_unsigned_t v) override {
    if (capturing()) return emit(std::to_string(v));
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return bad("an integer beyond 64 signed bits");
    return time(static_cast<std::int64_t>(v));
  }
  bool number_float(number_float_t, const string_t& raw) override {
    if (capturing()) return emit(raw);
    return bad_value("a number that is no integer");
  }
  bool binary(binary_t&) override { return bad("binary"); }
  bool string(string_t& s) override {
    if (capturing()) {
      prefix();
      quote(extra_text_, s);
      return finish_capture();
    }
    if (list_) {
      list_->push_back(std::move(s));
      return true;
    }
    if (!pending_) return bad("expected struct Claims");
    const Slot slot = *pending_;
    pending_.reset();
    switch (slot) {
      case Slot::Iss: claims.iss = std::move(s); return true;
      case Slot::Sub: claims.sub = std::move(s); return true;
      case Slot::Jti: claims.jti = std::move(s); return true;
      case Slot::Ns: claims.ns = std::move(s); return true;
      case Slot::Db: claims.db = std::move(s); return true;
      case Slot::Ac: claims.ac = std::move(s); return true;
      case Slot::Id: claims.id = std::move(s); return true;
      case Slot::Aud: claims.aud = Audience{std::move(s)}; return true;
      case Slot::Rl: return bad("invalid type: string, expected a sequence");
      default: return bad("invalid type: string, expected i64");
    }
  }
  bool start_object(std::size_t) override {
    if (++depth_ > kMaxDepth) return bad("recursion limit exceeded");
    if (depth_ == 1) return true;
    if (capturing()) {
      prefix();
      stack_.push_back({true, false, false});
      extra_text_ += '{';
      return true;
    }
    return bad_value("an object");
  }
  bool key(string_t& k) override {
    if (capturing()) {
      prefix();
      quote(extra_text_, k);
      extra_text_ += ':';
      stack_.back().after_key = true;
      return true;
    }
    const Slot slot = slot_of(k);
    if (slot == Slot::Extra) {
      extra_key_ = std::move(k);
      extra_text_.clear();
      capture_ = true;
      return true;
    }
    const auto i = static_cast<std::size_t>(slot);
    if (seen_[i]) return bad("duplicate field `" + std::string(kWritten[i]) + "`");
    seen_[i] = true;
    pending_ = slot;
    return true;
  }
  bool end_object() override {
    --depth_;
    if (capturing() && !stack_.empty()) {
      stack_.pop_back();
      extra_text_ += '}';
      return finish_capture();
    }
    return true;
  }
  bool start_array(std::size_t) override {
    if (++depth_ > kMaxDepth) return bad("recursion limit exceeded");
    if (depth_ == 1) return bad("invalid type: sequence, expected struct Claims");
    if (capturing()) {
      prefix();
      stack_.push_back({false, false, false});
      extra_text_ += '[';
      return true;
    }
    if (list_ || !pending_) return bad_value("an array");
    if (*pending_ != Slot::Aud && *pending_ != Slot::Rl) return bad_value("an array");
    list_.emplace();
    return true;
  }
  bool end_array() override {
    --depth_;
    if (capturing()) {
      stack_.pop_back();
      extra_text_ += ']';
      return finish_capture();
    }
    if (*pending_ == Slot::Aud) claims.aud = Audience{std::move(*list_)};
    else claims.rl = std::move(*list_);
    list_.reset();
    pending_.reset();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    if (error.empty()) error = e.what();
    return false;
  }

 private:
  struct Open {
    bool object;
    bool has_item;
    bool after_key;
  };

  bool capturing() const { return capture_; }
  // The comma before an item of an open container of a captured value.
  void prefix() {
    if (stack_.empty()) return;
    Open& top = stack_.back();
    if (top.object && top.after_key) {
      top.after_key = false;
      return;
    }
    if (top.has_item) extra_text_ += ',';
    top.has_item = true;
  }
  bool emit(std::string_view text) {
    prefix();
    extra_text_ += text;
    return finish_capture();
  }
  // A captured value is whole once no container of it is open.
  bool finish_capture() {
    if (!stack_.empty()) return true;
    claims.extra_claims.insert_or_assign(std::move(extra_key_), std::move(extra_text_));
    capture_ = false;
    return true;
  }
  bool time(std::int64_t v) {
    if (list_) return bad("expected a string in the list");
    if (!pending_) return bad("expected struct Claims");
    const Slot slot = *pending_;
    pending_.reset();
    switch (slot) {
      case Slot::Iat: claims.iat = v; return true;
      case Slot::Nbf: claims.nbf = v; return true;
      case Slot::Exp: claims.exp = v; return true;
      case Slot::Aud: return bad("data did not match any variant of untagged enum Audience");
      default: return bad("invalid type: integer, expected a string");
    }
  }
  bool bad_value(std::string_view what) {
    if (pending_ == Slot::Aud || (list_ && pending_ == Slot::Aud))
      return bad("data did not match any variant of untagged enum Audience");
    if (!pending_ && !list_) return bad("invalid type: " + std::string(what) + ", expected struct Claims");
    return bad("invalid type: " + std::string(what));
  }
  bool bad(std::string text) {
    if (error.empty()) error = std::move(text);
    return false;
  }

  std::size_t depth_ = 0;
  std::array<bool, kSlots> seen_{};
  std::optional<Slot> pending_;
  std::optional<std::vector<std::string>> list_;
  bool capture_ = false;
  std::string extra_key_;
  std::string extra_text_;
  std::vector<Open> stack_;
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void put_list(std::string& out, const std::vector<std::string>& list) {
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ',';
    quote(out, list[i]);
  }
  out += ']';
}

sql::Value strands(const std::vector<std::string>& list) {
  sql::Array a;
  a.reserve(list.size());
  for (const auto& s : list) a.emplace_back(sql::Value(std::string_view(s)));
  return sql::Value(std::move(a));
}

template <class C>
sql::Value token_object(C&& c) {
  sql::Object o;
  auto text = [&](const char* name, auto& field) {
    if (field) o.insert_or_assign(name, sql::Value(std::string_view(*field)));
  };
  auto number = [&](const char* name, const std::optional<std::int64_t>& field) {
    if (field) o.insert_or_assign(name, sql::Value(*field));
  };
  text("iss", c.iss);
  text("sub", c.sub);
  if (c.aud) {
    if (const auto* one = std::get_if<std::string>(&c.aud->v)) o.insert_or_assign("aud", sql::Value(std::string_view(*one)));
    else o.insert_or_assign("aud", strands(std::get<std::vector<std::string>>(c.aud->v)));
  }
  number("iat", c.iat);
  number("nbf", c.nbf);
  number("exp", c.exp);
  text("jti", c.jti);
  text("NS", c.ns);
  text("DB", c.db);
  text("AC", c.ac);
  text("ID", c.id);
  if (c.rl) o.insert_or_assign("RL", strands(*c.rl));
  for (const auto& [key, json] : c.extra_claims)
    if (auto v = syn::json(json)) o.insert_or_assign(key, std::move(*v));
  return sql::Value(std::move(o));
}

}  // namespace

std::string Claims::serialize() const {
  std::string out = "{";
  auto member = [&](std::string_view name) {
    if (out.size() > 1) out += ',';
    quote(out, name);
    out += ':';
  };
  auto number = [&](std::string_view name, const std::optional<std::int64_t>& v) {
    if (!v) return;
    member(name);
    out += std::to_string(*v);
  };
  auto text = [&](std::string_view name, const std::optional<std::string>& v) {
    if (!v) return;
    member(name);
    quote(out, *v);
  };
  number("iat", iat);
  number("nbf", nbf);
  number("exp", exp);
  text("iss", iss);
  text("sub", sub);
  if (aud) {
    member("aud");
    if (const auto* one = std::get_if<std::string>(&aud->v)) quote(out, *one);
    else put_list(out, std::get<std::vector<std::string>>(aud->v));
  }
  text("jti", jti);
  text("NS", ns);
  text("DB", db);
  text("AC", ac);
  text("ID", id);
  if (rl) {
    member("RL");
    put_list(out, *rl);
  }
  for (const auto& [key, json] : extra_claims) {
    member(key);
    out += json;
  }
  out += '}';
  return out;
}

base::Result<Claims> Claims::deserialize(std::string_view payload) {
  std::size_t at = 0;
  while (at < payload.size() && is_blank(payload[at])) ++at;
  // Checked here because the JSON reader would also skip a byte-order mark.
  if (at == payload.size() || payload[at] != '{') return base::fail("invalid type: expected struct Claims");
  Reader reader;
  bool ok = false;
  try {
    ok = Json::sax_parse(payload.begin(), payload.end(), &reader, nlohmann::detail::input_format_t::json, true);
  } catch (const std::exception& e) {
    return base::fail(std::string("the claims could not be read: ") + e.what());
  }
  if (!ok) return base::fail(reader.error.empty() ? "the claims could not be read" : reader.error);
  return std::move(reader.claims);
}

sql::Value Claims::to_value() const { return token_object(*this); }
sql::Value Claims::into_value() && { return token_object(std::move(*this)); }

const base::jwt::Header& SystemTokenHeader::get() const {
  static const base::jwt::Header header{.alg = base::jwt::Algorithm::HS512, .typ = "JWT", .kid = std::nullopt};
  return header;
}

base::Result<UnverifiedClaims> read_unverified(std::string_view token) {
  auto read = TRY(cnf::read_unverified_claims(token));
  auto claims = TRY(Claims::deserialize(read.claims));
  return UnverifiedClaims{std::move(read.header), std::move(claims)};
}

}  // namespace engine::iam
