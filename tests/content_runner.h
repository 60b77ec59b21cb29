#pragma once
// The tables of the content runner (content_runner.cpp), each in a unit of
// its own: each instantiates a walk for every type it names.
#include <functional>
#include <map>
#include <string>

#include "sdk/content/value.h"

namespace content_runner {

using sdk::content::Content;
using sdk::content::Result;
using sdk::content::Settings;

// Reads a node as the named type and shows the outcome as text.
using Reader = std::function<Result<std::string>(Content&&, Settings)>;

// The readers by the type names the test files use.
const std::map<std::string, Reader>& readers();

// The form each described type's description gives, by its C++ name.
const std::map<std::string, std::string>& forms();

}  // namespace content_runner
