// Bodies not built yet: each fails with FeatureNotYetImplemented naming the
// function as called. Building one means defining it in its family's file
// and deleting its line here. One family per block, blocks apart.
#include "engine/fnc/builtin.h"

namespace engine::fnc::body {

#define PENDING(id) \
  Result<sql::Value> id(Call& c, Args& a) { return nyi(c, a); }


#undef PENDING

}  // namespace engine::fnc::body
