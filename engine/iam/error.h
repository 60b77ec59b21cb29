#pragma once
// The identity-and-access error: a role name that is no role, or a refused
// request. The engine error carries it in its kind IamError.
#include <expected>
#include <string>
#include <variant>

#include "base/describe.h"
#include "engine/err/error.h"

namespace engine::iam {

struct Error {
  struct InvalidRole {
    std::string name;
    DESCRIBE_TUPLE(InvalidRole, FIELD(name))
  };
  // The texts name the refused request for diagnostics; the message never
  // shows them.
  struct NotAllowed {
    std::string actor;
    std::string action;
    std::string resource;
    DESCRIBE(NotAllowed, FIELD(actor), FIELD(action), FIELD(resource))
  };
  std::variant<InvalidRole, NotAllowed> v;
  DESCRIBE_VARIANTS(Error, v, ALTERNATIVE(InvalidRole, 0), ALTERNATIVE(NotAllowed, 1))

  // "Invalid role '<name>'" or "Not enough permissions to perform this action".
  std::string message() const;
};
static_assert(std::variant_size_v<decltype(Error::v)> == 2);

template <class T>
using IamResult = std::expected<T, Error>;

// Always the kind IamError, holding `e`.
err::Error into_error(Error e);
// The iam::Error an IamError holds, or nullptr for any other error.
const Error* iam_error_of(const err::Error& e);

}  // namespace engine::iam
