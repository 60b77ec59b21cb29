#pragma once
// The access decision: may this actor take this action on this resource?
// Three permit rules decide it; nothing permits by default.
//   - any role may View every kind at or below the actor's level;
//   - Editor may Edit the non-IAM kinds at or below the actor's level;
//   - Owner may Edit every kind at or below the actor's level.
// "At or below" follows the level chain database < namespace < root, so a
// record user or an anonymous actor is never permitted.
#include "engine/iam/error.h"
#include "engine/sql/statement/auth.h"

namespace engine::iam {

// Success, or NotAllowed naming the actor, the action and the resource.
IamResult<void> is_allowed(const sql::Actor& actor, sql::Action action, const sql::Resource& resource);

}  // namespace engine::iam
