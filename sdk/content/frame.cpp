/*
 * Supplies the error texts and the enum handling that readers of Content share. An enum is read in
 * two steps: open_enum matches the variant name and records which form the input had, then one of
 * the payload functions checks that form against the data the variant needs and moves it out. The
 * text readers at the end take strings, with or without a wrapper and a NUL check. Errors are
 * built through message, so they are of the one Serialization kind.
 */
#include "sdk/content/frame.h"

namespace sdk::content {

Error message(std::string text) { return engine::err::Serialization(std::move(text)); }

// The found node is rendered into the text, so it must not have been moved from before this call.
Error mismatch(std::string_view expected, const Content& found) {
  std::string s = "failed to deserialize; expected ";
  s.append(expected);
  s.append(", found ");
  render(s, found);
  return message(std::move(s));
}

Error missing_field(std::string_view name) { return message("missing field `" + std::string(name) + "`"); }
Error duplicate_field(std::string_view name) { return message("duplicate field `" + std::string(name) + "`"); }

// The wording depends on the count: one name gives `a`, two give `a` or `b`, and three give one of
// `a`, `b`, `c`.
std::string name_list(std::span<const std::string_view> names) {
  std::string s;
  auto quoted = [&](std::string_view n) {
    s.push_back('`');
    s.append(n);
    s.push_back('`');
  };
  if (names.size() == 1) {
    quoted(names[0]);
  } else if (names.size() == 2) {
    quoted(names[0]);
    s.append(" or ");
    quoted(names[1]);
  } else {
    s.append("one of ");
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i) s.append(", ");
      quoted(names[i]);
    }
  }
  return s;
}

Error unknown_field(std::string_view key, std::span<const std::string_view> names) {
  return message("unknown field `" + std::string(key) + "`, expected " + name_list(names));
}
Error unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  return message("unknown variant `" + std::string(name) + "`, expected " + name_list(names));
}
Error invalid_length(std::size_t read, std::string_view expected) {
  return message("invalid length " + std::to_string(read) + ", expected " + std::string(expected));
}
Error invalid_length(std::size_t read, const LengthText& e, std::size_t count) {
  std::string text;
  if (e.counted) {
    // Joins the pieces and ends with the count, either as " with 3 elements" or as the bare number
    // right after the variant.
    text.append(e.head).append(e.owner).append(e.sep).append(e.variant);
    if (e.elements) text += " with " + std::to_string(count) + " elements";
    else text += std::to_string(count);
  }
  return invalid_length(read, text);
}
Error mismatch_named(std::string_view what, std::string_view name, const Content& found) {
  return mismatch(std::string(what) + std::string(name), found);
}
// The 1024 is fixed text here, so a change to the depth limit needs this message changed as well.
Error too_deep() { return message("nesting exceeds 1024 levels"); }

// Returns a view and not a copy, so the result is good only while the key node lives and keeps its
// text.
Result<std::string_view> key_name(const Content& key) {
  if (key.kind == Kind::String) return std::string_view(key.text);
  if (key.kind == Kind::Enum) return key.variant;
  return std::unexpected(mismatch("a struct field name or an enum variant", key));
}

// Accepts a bare name, a map with exactly one entry whose key is the name, or a real enum node. A
// map with two entries is a mismatch. Payload checks are left to the next step.
Result<Opened> open_enum(Content&& c, std::string_view enum_name, std::span<const std::string_view> variants) {
  std::string_view name;
  Opened::Form form;
  if (c.kind == Kind::String) {
    name = c.text;
    form = Opened::Form::Bare;
  } else if (c.kind == Kind::Map && c.entries.size() == 1) {
    auto k = key_name(c.entries[0].first);
    if (!k) return std::unexpected(std::move(k.error()));
    name = *k;
    form = Opened::Form::MapValue;
  } else if (c.kind == Kind::Enum) {
    name = c.variant;
    form = Opened::Form::EnumData;
  } else {
    return std::unexpected(mismatch("an enum variant of " + std::string(enum_name), c));
  }
  std::size_t pos = variants.size();
  for (std::size_t i = 0; i < variants.size(); ++i)
    if (variants[i] == name) {
      pos = i;
      break;
    }
  // name may point into c, so this error is built before c is moved below.
  if (pos == variants.size()) return std::unexpected(unknown_variant(name, variants));
  if (form == Opened::Form::MapValue) {
    // Only the entry's value goes on; the map and its key have done their work.
    Content v = std::move(c.entries[0].second);
    return Opened{pos, form, std::move(v)};
  }
  return Opened{pos, form, std::move(c)};
}

namespace {
// A bare name has no payload to show, so a unit node stands in as what was found.
Content unit_found() { return Content::unit(); }
}  // namespace

Result<void> unit_payload(Opened&& o, std::string_view enum_name) {
  switch (o.form) {
    case Opened::Form::Bare: return {};
    // A map is refused for a unit variant whatever its value is, even if that value is a unit.
    case Opened::Form::MapValue: return std::unexpected(mismatch("a unit enum variant of " + std::string(enum_name), o.node));
    case Opened::Form::EnumData:
      if (o.node.data == Data::Unit) return {};
      return std::unexpected(mismatch("a unit enum variant of " + std::string(enum_name), o.node));
  }
  return {};
}

// In the map form the value is the payload as it stands. An enum node must carry newtype data with
// exactly one item.
Result<Content> newtype_payload(Opened&& o, std::string_view enum_name) {
  switch (o.form) {
    case Opened::Form::Bare:
      return std::unexpected(mismatch("a newtype enum variant of " + std::string(enum_name), unit_found()));
    case Opened::Form::MapValue: return std::move(o.node);
    case Opened::Form::EnumData:
      if (o.node.data == Data::Newtype && o.node.items.size() == 1) return std::move(o.node.items[0]);
      return std::unexpected(mismatch("a newtype enum variant of " + std::string(enum_name), o.node));
  }
  return Content();
}

// The number of items is not compared with anything here, so the caller has to check it.
Result<std::vector<Content>> tuple_payload(Opened&& o, std::string_view enum_name) {
  switch (o.form) {
    case Opened::Form::Bare:
      return std::unexpected(mismatch("a newtype enum variant of " + std::string(enum_name), unit_found()));
    case Opened::Form::MapValue:
      if (o.node.kind == Kind::Seq) return std::move(o.node.items);
      return std::unexpected(mismatch("a sequence", o.node));
    case Opened::Form::EnumData:
      if (o.node.data == Data::Tuple) return std::move(o.node.items);
      return std::unexpected(mismatch("a tuple enum variant of " + std::string(enum_name), o.node));
  }
  return std::vector<Content>{};
}

// Hands back the whole node, not its fields, so the caller must be ready for a map or for an enum
// node with named fields.
Result<Content> fields_payload(Opened&& o, std::string_view enum_name) {
  switch (o.form) {
    case Opened::Form::Bare:
      return std::unexpected(mismatch("a newtype enum variant of " + std::string(enum_name), unit_found()));
    case Opened::Form::MapValue:
      if (o.node.kind == Kind::Map) return std::move(o.node);
      return std::unexpected(mismatch("an object-like enum variant of " + std::string(enum_name), o.node));
    case Opened::Form::EnumData:
      if (o.node.data == Data::Fields) return std::move(o.node);
      return std::unexpected(mismatch("an object-like enum variant of " + std::string(enum_name), o.node));
  }
  return Content();
}

// Strips one layer at most and ignores the struct's name. Nodes of another shape come back
// unchanged, which is what makes markers optional for the callers.
Content unwrap_newtype(Content&& c) {
  if (c.kind == Kind::Struct && c.data == Data::Newtype && c.items.size() == 1) return std::move(c.items[0]);
  return std::move(c);
}

Result<std::string> read_plain_text(Content&& c) {
  if (c.kind != Kind::String) return std::unexpected(mismatch("a string", c));
  return std::move(c.text);
}

Result<std::string> read_nul_free_text(Content&& c) {
  if (c.kind != Kind::String) return std::unexpected(mismatch("a string", c));
  // Searches the full length, so a NUL in the middle of the text is found too.
  if (c.text.find('\0') != std::string::npos) return std::unexpected(message("contained NUL byte"));
  return std::move(c.text);
}

// The wrapper must come off first, as the check beneath accepts only a string node.
Result<std::string> read_checked_text(Content&& c) { return read_nul_free_text(unwrap_newtype(std::move(c))); }

}  // namespace sdk::content
