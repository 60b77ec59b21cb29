#include "app/client.h"

namespace app {

std::expected<SharedClient::Guard, sdk::Error> SharedClient::lock() {
  if (holder_.load() == std::this_thread::get_id())
    return std::unexpected(sdk::api::InternalError("the client lock is already held by this command"));
  mu_.lock();
  holder_.store(std::this_thread::get_id());
  return Guard(this);
}

void SharedClient::release() {
  holder_.store(std::thread::id{});
  mu_.unlock();
}

}  // namespace app
