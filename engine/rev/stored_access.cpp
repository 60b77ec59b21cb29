/*
 * Gives grant bearers their own codec, which on writing puts a digest in place of a key that
 * starts with the bearer prefix, and instantiates the access group.
 */
#include "engine/rev/walks.h"

#include "engine/iam/bearer.h"

namespace engine::rev {

Written Codec<sql::GrantBearer>::write(Out& out, const sql::GrantBearer& v) {
  write_revision(out, base::describe::revision_of<sql::GrantBearer>());
  // Only the written copy changes: `v` keeps its key.
  if (v.key.starts_with(iam::kBearerPrefix)) return detail::write_fields(out, sql::GrantBearer{v.id, iam::bearer_digest(v.key)});
  return detail::write_fields(out, v);
}

Read<sql::GrantBearer> Codec<sql::GrantBearer>::read(Input& in) {
  REV_TRY(r, read_revision_of(in, base::describe::revision_of<sql::GrantBearer>(), "GrantBearer"));
  return detail::read_fields<sql::GrantBearer>(in, r);
}

PINEBOX_GROUP_ACCESS_(REV_INSTANTIATE_)

}  // namespace engine::rev
