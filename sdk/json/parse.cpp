#include "sdk/json/parse.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sdk/nesting.h"

namespace sdk::json {
namespace {

using nl = nlohmann::json;

// Builds the tree as the parser reports it, one open container per level,
// so the depth lives on the heap and no event recurses.
class TreeBuilder {
 public:
  bool null() { return put(Json()); }
  bool boolean(bool b) { return put(Json(b)); }
  // The parser reports -0 here; as an integer it is zero, held unsigned.
  bool number_integer(nl::number_integer_t i) {
    return put(i < 0 ? Json(static_cast<std::int64_t>(i)) : Json(static_cast<std::uint64_t>(i)));
  }
  bool number_unsigned(nl::number_unsigned_t u) { return put(Json(static_cast<std::uint64_t>(u))); }
  bool number_float(nl::number_float_t d, const nl::string_t&) { return put(Json(static_cast<double>(d))); }
  bool string(nl::string_t& s) { return put(Json(std::move(s))); }
  bool binary(nl::binary_t&) { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) { return open(Json(Object{})); }
  bool start_array(std::size_t) { return open(Json(Array{})); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(nl::string_t& k) {
    open_.back().key = std::move(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    std::string_view m = e.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (m.starts_with('[')) {
      if (auto at = m.find("] "); at != std::string_view::npos) m.remove_prefix(at + 2);
    }
    return fail(std::string(m));
  }

  Json root;
  std::string error;

 private:
  struct Open {
    Json* node;
    std::string key;
    // Key positions once an object grows past a few entries, so a text of
    // many keys is not read in quadratic time.
    std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
  };
  static constexpr std::size_t kIndexFrom = 16;

  bool fail(std::string m) {
    if (error.empty()) error = std::move(m);
    return false;
  }

  // The slot the value went into.
  Json* place(Json v) {
    if (open_.empty()) {
      root = std::move(v);
      return &root;
    }
    Open& o = open_.back();
    if (o.node->is_array()) {
      auto& a = o.node->as_array();
      a.push_back(std::move(v));
      return &a.back();
    }
    auto& entries = o.node->as_object().entries();
    if (!o.index && entries.size() >= kIndexFrom) {
      o.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
      for (std::size_t i = 0; i < entries.size(); ++i) o.index->emplace(entries[i].first, i);
    }
    if (o.index) {
      auto [it, fresh] = o.index->emplace(o.key, entries.size());
      if (!fresh) return &(entries[it->second].second = std::move(v));
    } else {
      for (auto& [k, e] : entries)
        if (k == o.key) return &(e = std::move(v));
    }
    entries.emplace_back(std::move(o.key), std::move(v));
    return &entries.back().second;
  }

  bool put(Json v) {
    place(std::move(v));
    return true;
  }
  bool open(Json v) {
    if (open_.size() >= kMaxNesting) return fail(std::string(kNestingExceeded));
    Json* at = place(std::move(v));
    open_.push_back(Open{at, {}, nullptr});
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  std::vector<Open> open_;
};

}  // namespace

engine::Result<Json> parse(std::string_view text) {
  TreeBuilder b;
  bool ok = false;
  try {
    ok = nl::sax_parse(text.begin(), text.end(), &b, nl::input_format_t::json, true);
  } catch (const std::exception& e) {
    if (b.error.empty()) b.error = e.what();
    ok = false;
  }
  if (!ok) return engine::fail(engine::err::Serialization(b.error.empty() ? "invalid JSON text" : b.error));
  return std::move(b.root);
}

}  // namespace sdk::json
