#pragma once
// Shared by the identity-and-access tests.
#include <string>

#include "engine/err/error.h"

namespace engine::iam::test {

// "ok", or the error's client text.
inline std::string outcome(const Result<void>& r) { return r ? "ok" : r.error().message(); }

}  // namespace engine::iam::test
