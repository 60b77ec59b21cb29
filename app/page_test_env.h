#pragma once
// The page's side of the dispatcher, for the tests and drivers that run the
// commands as the page runs them: a connected client behind the shared
// lock, a dispatcher over it, and each command's one reply waited for. No
// test framework here: the refusal driver and the fuzz targets use it too.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands.h"
#include "sdk/client.h"
#include "sdk/response.h"

namespace app::test {

// A wait with no end: until the reply comes.
inline constexpr std::chrono::milliseconds kUntilAnswered = std::chrono::milliseconds::max();

// One reply, waited for. A reply that comes after the wait gave up goes
// nowhere.
class ReplySlot {
 public:
  ReplySlot();
  Responder responder() const;
  // The reply once it came, taken out of the slot; none when it did not
  // within `within`.
  std::optional<Reply> wait(std::chrono::milliseconds within) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The product's limits, with each command's deadline ten times as long in
// a sanitizer's build, whose every step takes several times as long.
DispatcherLimits check_limits();

class Page {
 public:
  // `client` is connected, its namespace and database selected.
  explicit Page(sdk::Marquee client, DispatcherLimits limits = check_limits());
  // The dispatcher's commands end first, then the client goes.
  ~Page();
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  SharedClient& client() { return *client_; }
  Dispatcher& dispatcher() { return *dispatcher_; }

  // The command's reply, through `dispatch` as the fronts call it; none
  // when it did not come within `within`.
  std::optional<Reply> call(std::string name, Payload payload, std::chrono::milliseconds within);
  // The same with the arguments as JSON text, parsed as the front parses
  // it; none also when the text does not parse.
  std::optional<Reply> call_json(std::string name, std::string_view args_json, std::chrono::milliseconds within);

  // A query as the store's owner, under the client's lock.
  sdk::Result<sdk::Response> query(std::string_view text);

 private:
  std::shared_ptr<SharedClient> client_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

}  // namespace app::test
