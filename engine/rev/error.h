#pragma once
// The error of the stored form: ten kinds with fixed texts (callers and
// stored files rely on them, "occured" included). The engine carries one as
// `Revision`.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "engine/err/error.h"

namespace engine::rev {

struct VersionedError {
  enum class Kind : std::uint8_t {
    Io, InvalidBoolValue, InvalidIntegerEncoding, IntegerOverflow, InvalidPath,
    InvalidCharEncoding, Utf8Error, Serialize, Deserialize, Conversion,
  };
  Kind kind = Kind::Io;
  // Io, Serialize, Deserialize, Conversion: the text.
  std::string text;
  // InvalidBoolValue: the byte. Utf8Error: valid bytes before the fault, and
  // the length of the bad sequence (0 when the input ended inside it).
  std::uint64_t a = 0, b = 0;

  static VersionedError eof() { return {Kind::Io, "failed to fill whole buffer"}; }
  static VersionedError deserialize(std::string t) { return {Kind::Deserialize, std::move(t)}; }
  // "Invalid revision `r` for type `T`".
  static VersionedError revision(std::uint64_t r, std::string_view type);
  // "Invalid discriminant `i` for enum `E` revision `r`".
  static VersionedError discriminant(std::uint64_t index, std::string_view type, std::uint64_t r);
  static VersionedError invalid_option(std::uint8_t byte);

  // The text the engine shows.
  std::string message() const;
  // The diagnostic form: the kind's name, then its payload in parentheses.
  std::string debug() const;
  friend bool operator==(const VersionedError&, const VersionedError&) = default;
};

template <class T>
using Read = std::expected<T, VersionedError>;
using Written = std::expected<void, VersionedError>;

// Returns a failed write at once.
#define REV_WRITE(expr)                                                     \
  do {                                                                      \
    if (auto w_ = (expr); !w_) return std::unexpected(std::move(w_.error())); \
  } while (0)

// A tree nested beyond every stack a walk may take, when reading and when
// writing it.
inline VersionedError read_too_deep() { return VersionedError::deserialize("the value nests too deeply"); }
inline VersionedError write_too_deep() { return {VersionedError::Kind::Serialize, "the value nests too deeply"}; }

// `Revision` carrying the error.
err::Error to_error(const VersionedError& e);
// A failed write as the engine reports it: ComputationDepthExceeded for a
// tree too deep to write, else `Revision`.
err::Error to_write_error(const VersionedError& e);

}  // namespace engine::rev
