/*
 * Builds the errors that reads and writes of stored values return, and turns them into text. The
 * factories format their details into `text` up front, so message() has only to put the kind's
 * fixed words before it, while debug() prints the same fields in a structured form. to_error() and
 * to_write_error() pass an error on to the engine by way of message().
 */
#include "engine/rev/error.h"

#include <string>

namespace engine::rev {

VersionedError VersionedError::revision(std::uint64_t r, std::string_view type) {
  // The Deserialize kind makes message() prefix this, so revision 3 of `T` shows as "A
  // deserialization error occured: Invalid revision `3` for type `T`".
  return deserialize("Invalid revision `" + std::to_string(r) + "` for type `" + std::string(type) + "`");
}

VersionedError VersionedError::discriminant(std::uint64_t index, std::string_view type, std::uint64_t r) {
  return deserialize("Invalid discriminant `" + std::to_string(index) + "` for enum `" + std::string(type) +
                     "` revision `" + std::to_string(r) + "`");
}

VersionedError VersionedError::invalid_option(std::uint8_t byte) {
  return deserialize("Invalid option value " + std::to_string(byte));
}

std::string VersionedError::message() const {
  switch (kind) {
    case Kind::Io: return "An IO error occured: " + text;
    case Kind::InvalidBoolValue: return "Tried to deserialize a boolean value with an invalid byte value.";
    case Kind::InvalidIntegerEncoding: return "Encountered invalid integer encoding.";
    case Kind::IntegerOverflow:
      return "Encountered integer which doesn't fit the target integer type during deserialization.";
    case Kind::InvalidPath: return "Path contained invalid UTF-8 characters.";
    case Kind::InvalidCharEncoding: return "Invalid character encoding.";
    case Kind::Utf8Error:
      // `b` alone tells the two faults apart: 0 means the input ended inside a sequence, so there
      // is no bad length to report.
      if (b != 0)
        return "Invalid UTF-8 characters in string: invalid utf-8 sequence of " + std::to_string(b) +
               " bytes from index " + std::to_string(a);
      return "Invalid UTF-8 characters in string: incomplete utf-8 byte sequence from index " + std::to_string(a);
    case Kind::Serialize: return "A serialization error occured: " + text;
    case Kind::Deserialize: return "A deserialization error occured: " + text;
    case Kind::Conversion: return "A user generated conversion error occured: " + text;
  }
  return {};
}

std::string VersionedError::debug() const {
  static constexpr std::string_view names[] = {
      "Io",        "InvalidBoolValue", "InvalidIntegerEncoding", "IntegerOverflow", "InvalidPath",
      "InvalidCharEncoding", "Utf8Error", "Serialize", "Deserialize", "Conversion"};
  // Indexed by the enum's numeric value, so `names` must keep the order of Kind and gain an entry
  // with each new kind.
  const std::string name(names[static_cast<int>(kind)]);
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  switch (kind) {
    case Kind::Io: return "Io(Error { kind: UnexpectedEof, message: " + quoted + " })";
    case Kind::InvalidBoolValue: return name + "(" + std::to_string(a) + ")";
    case Kind::Utf8Error:
      return name + "(Utf8Error { valid_up_to: " + std::to_string(a) + ", error_len: " +
             (b != 0 ? "Some(" + std::to_string(b) + ")" : std::string("None")) + " })";
    case Kind::Serialize:
    case Kind::Deserialize:
    case Kind::Conversion: return name + "(" + quoted + ")";
    default: return name;
  }
}

err::Error to_error(const VersionedError& e) { return err::Revision(err::component_error(e.message())); }

err::Error to_write_error(const VersionedError& e) {
  // Equality covers kind, text, `a` and `b`. read_too_deep() has the same text but the Deserialize
  // kind, so it stays a `Revision`.
  if (e == write_too_deep()) return err::ComputationDepthExceeded();
  return to_error(e);
}

}  // namespace engine::rev
