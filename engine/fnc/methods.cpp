#include "engine/fnc/dispatch.h"

namespace engine::fnc {

Result<sql::Value> dispatch_method(Call& c, sql::Value receiver, std::vector<sql::Value>) {
  return fail(err::InvalidFunction(std::string(c.name),
                                   "no such method found for the " + std::string(kindof(receiver)) + " type"));
}

}  // namespace engine::fnc
