// The application's records read from content: the one unit that compiles
// the content walk for them (sdk/content/read_write.h declares the readers
// everywhere else). A record read or written in a new way is added here.
#include <vector>

#include "app/records.h"
#include "app/settings.h"
#include "sdk/content/walk.h"

namespace sdk::content {

#define APP_CONTENT_READ_(T) template Result<T> read<T>(Content&&, Ctx&);
APP_CONTENT_READ_(app::Snippet)
APP_CONTENT_READ_(std::vector<app::Snippet>)
APP_CONTENT_READ_(app::Project)
APP_CONTENT_READ_(std::vector<app::Project>)
APP_CONTENT_READ_(app::Language)
APP_CONTENT_READ_(std::vector<app::Language>)
APP_CONTENT_READ_(std::vector<app::Tag>)
APP_CONTENT_READ_(app::Settings)
APP_CONTENT_READ_(app::SnippetInertResponse)
#undef APP_CONTENT_READ_

}  // namespace sdk::content
