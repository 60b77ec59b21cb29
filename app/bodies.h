#pragma once
// The bodies of the schema, tag, language, snippet and search commands, as
// the catalogue names them: arguments in, reply JSON text out.
#include "app/body.h"

namespace app::bodies {

BodyReply init_db(SharedClient& c, Args& a);
BodyReply search(SharedClient& c, Args& a);
// The page shows the Ctrl key hints on Linux; needs no client.
BodyReply get_os();
BodyReply create_snippet(SharedClient& c, Args& a);
BodyReply get_snippet(SharedClient& c, Args& a);
BodyReply update_snippet(SharedClient& c, Args& a);
BodyReply delete_snippet(SharedClient& c, Args& a);
BodyReply get_all_snippets(SharedClient& c, Args& a);
BodyReply get_multiple_snippets(SharedClient& c, Args& a);
BodyReply create_tag(SharedClient& c, Args& a);
BodyReply get_all_tags(SharedClient& c, Args& a);
BodyReply initialize_languages(SharedClient& c, Args& a);
BodyReply get_all_languages(SharedClient& c, Args& a);
BodyReply delete_all_languages(SharedClient& c, Args& a);

}  // namespace app::bodies
