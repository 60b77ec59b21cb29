#pragma once
// The `parse::url::*` and `parse::email::*` bodies: one piece of a URL (as
// the WHATWG URL Standard serialises it) or of an e-mail address, or NONE
// when the text does not parse or lacks the piece.
#include <string_view>

#include "engine/sql/value.h"

namespace engine::fnc::string {

sql::Value url_scheme(std::string_view s);
sql::Value url_host(std::string_view s);
sql::Value url_domain(std::string_view s);
// The written port, else the scheme's default.
sql::Value url_port(std::string_view s);
sql::Value url_path(std::string_view s);
sql::Value url_query(std::string_view s);
sql::Value url_fragment(std::string_view s);
sql::Value email_user(std::string_view s);
// A domain as written, or an address literal in its standard form without
// brackets.
sql::Value email_host(std::string_view s);

}  // namespace engine::fnc::string
