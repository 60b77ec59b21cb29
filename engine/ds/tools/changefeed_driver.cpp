// Runs one query per input line on a fresh store (namespace and database
// "test") and prints, per line, the last response's value as JSON, or
// "error: " and the message. Record ids and other kinds without a JSON form
// print as their text.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "engine/dbs/executor.h"
#include "engine/ds/datastore.h"
#include "engine/sql/fmt.h"
#include "engine/sql/value.h"
#include "engine/syn/query.h"

namespace {

using engine::sql::Value;
using engine::sql::ValueKind;

void quote(std::string& out, const std::string& s) {
  out += '"';
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

// Appends to out and calls itself for array elements and object values, so nesting costs stack
// depth. NONE and NULL both come out as null and cannot be told apart in the output.
void json(std::string& out, const Value& v) {
  switch (v.kind()) {
    case ValueKind::None:
    case ValueKind::Null:
      out += "null";
      return;
    case ValueKind::Bool:
      out += v.as_bool() ? "true" : "false";
      return;
    case ValueKind::Number: {
      const auto& n = v.as_number();
      if (n.is_int()) {
        out += std::to_string(n.as_int());
      } else if (n.is_float()) {
        char buf[40];
        // 17 significant digits are enough for a double to read back as the same value. A float 3
        // prints as "3" and gets ".0" below; 1e+30 already shows its kind by the "e".
        std::snprintf(buf, sizeof buf, "%.17g", n.as_float());
        out += buf;
        // A float stays a float when read back.
        if (std::string_view(buf).find_first_of(".en") == std::string_view::npos) out += ".0";
      } else {
        // Numbers that are neither int nor float go out as their own text, without quotes.
        out += v.to_string();
      }
      return;
    }
    case ValueKind::Strand:
      quote(out, *v.get_if<engine::sql::Strand>());
      return;
    case ValueKind::Array: {
      out += '[';
      bool first = true;
      for (const Value& e : v.as_array()) {
        if (!first) out += ',';
        first = false;
        json(out, e);
      }
      out += ']';
      return;
    }
    case ValueKind::Object: {
      out += '{';
      bool first = true;
      for (const auto& [k, e] : *v.get_if<engine::sql::Object>()) {
        if (!first) out += ',';
        first = false;
        quote(out, k);
        out += ':';
        json(out, e);
      }
      out += '}';
      return;
    }
    default:
      quote(out, v.to_string());
  }
}

}  // namespace

int main() {
  // mkdtemp overwrites the X's in place, so the string must be mutable, and cleanup copies it only
  // afterwards.
  std::string dir = (std::filesystem::temp_directory_path() / "pinebox-cf-XXXXXX").string();
  if (!::mkdtemp(dir.data())) {
    std::cerr << "cannot make a temporary directory\n";
    return 1;
  }
  // Declared before the store, so it is destroyed after it: the directory goes once ds has been
  // released, also on the early return below. The error_code overload keeps a failed removal from
  // throwing out of the destructor.
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } cleanup{dir};
  auto ds = engine::ds::Datastore::open(dir + "/db");
  if (!ds || !(*ds)->check_storage_version() || !(*ds)->join_cluster()) {
    std::cerr << "the store does not open\n";
    return 1;
  }
  engine::ctx::Session session;
  session.ns = "test";
  session.db = "test";
  // A failing line prints its error and the loop goes on. Lines share one store, so later queries
  // see what earlier ones wrote.
  for (std::string line; std::getline(std::cin, line);) {
    std::string out;
    auto q = engine::syn::parse(line);
    if (!q) {
      out = "error: " + q.error().message();
    } else if (auto rs = (*ds)->process(std::move(*q), session, nullptr); !rs) {
      out = "error: " + rs.error().message();
    } else if (rs->empty()) {
      out = "null";
    } else if (!rs->back().result) {
      // Only the last response counts: an error in an earlier statement of the same line is not
      // shown.
      out = "error: " + rs->back().result.error().message();
    } else {
      json(out, *rs->back().result);
    }
    // endl flushes per query, so a process reading through a pipe gets each answer before sending
    // the next line.
    std::cout << out << std::endl;
  }
  return 0;
}
