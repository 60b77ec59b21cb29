#pragma once
// What the error tables of the engine and of the client interface share: a
// kind is a name, a message template and up to N typed fields, and each
// table checks its templates when compiling. A template writes a field
// through a placeholder: `{name}` (or `{1}`, `{2}` for unnamed fields),
// `{name:}` quoted, and `{name?text}` / `{name!text}` the text when the
// boolean field is true / false. Each table says which of the marks it
// takes and writes its own field types.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/debug_text.h"

namespace base::kinds {

template <class Type>
struct FieldSpec {
  std::string_view name;  // empty for an unnamed field
  Type type;
};

template <class Type, std::size_t N>
struct KindSpec {
  std::string_view name;
  std::string_view tmpl;
  std::array<FieldSpec<Type>, N> fields{};
  std::uint8_t count = 0;
};

template <class Type, std::size_t N, class... F>
constexpr KindSpec<Type, N> spec(std::string_view name, std::string_view tmpl, F... f) {
  static_assert(sizeof...(F) <= N, "more fields than the table holds");
  return KindSpec<Type, N>{name, tmpl, {f...}, static_cast<std::uint8_t>(sizeof...(F))};
}

// Index of the field a placeholder names: its name, or its number; -1 if none.
template <class Type, std::size_t N>
constexpr int field_index(const KindSpec<Type, N>& s, std::string_view ref) {
  for (int i = 0; i < s.count; ++i) {
    if (s.fields[i].name.empty() ? ref.size() == 1 && ref[0] == '1' + i : s.fields[i].name == ref) return i;
  }
  return -1;
}

// Every placeholder of every template is closed and names a field of its
// kind, and no kind has both named and unnamed fields. `marks` are the
// characters that may end a placeholder's field reference.
template <class Type, std::size_t N, std::size_t K>
constexpr bool templates_valid(const KindSpec<Type, N> (&table)[K], std::string_view marks) {
  for (const auto& s : table) {
    for (int i = 1; i < s.count; ++i)
      if (s.fields[i].name.empty() != s.fields[0].name.empty()) return false;
    std::string_view t = s.tmpl;
    for (std::size_t p = t.find('{'); p != t.npos; p = t.find('{', p + 1)) {
      auto e = t.find('}', p);
      if (e == t.npos) return false;
      auto ref = t.substr(p + 1, e - p - 1);
      if (field_index(s, ref.substr(0, ref.find_first_of(marks))) < 0) return false;
    }
  }
  return true;
}

// Writes the kind's template to `out`, handing each placeholder to
// `put(out, field index, mark, text after the mark)`; the mark is 0 where
// the placeholder has none. The templates are checked when compiling.
template <class Type, std::size_t N, class Put>
void fill(std::string& out, const KindSpec<Type, N>& s, std::string_view marks, Put&& put) {
  std::string_view t = s.tmpl;
  while (!t.empty()) {
    auto open = t.find('{');
    out.append(t.substr(0, open));
    if (open == t.npos) break;
    auto close = t.find('}', open);
    std::string_view ref = t.substr(open + 1, close - open - 1);
    t.remove_prefix(close + 1);
    auto cut = ref.find_first_of(marks);
    const int i = field_index(s, ref.substr(0, cut));
    if (cut == ref.npos) put(out, i, '\0', std::string_view());
    else put(out, i, ref[cut], ref.substr(cut + 1));
  }
}

// The structural diagnostic text of an error of kind `s`: the bare name, a
// tuple of unnamed fields or a struct of named ones, each written by
// `field(i)`.
template <class Type, std::size_t N, class Field>
void debug(DebugOut& o, const KindSpec<Type, N>& s, Field&& field) {
  if (s.count == 0) {
    o.write(s.name);
  } else if (s.fields[0].name.empty()) {
    DebugTuple t(o, s.name);
    for (std::size_t i = 0; i < s.count; ++i) t.item([&] { field(i); });
    t.finish();
  } else {
    DebugStruct d(o, s.name);
    for (std::size_t i = 0; i < s.count; ++i) d.field(s.fields[i].name, [&] { field(i); });
    d.finish();
  }
}

}  // namespace base::kinds
