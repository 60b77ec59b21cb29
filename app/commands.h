#pragma once
// The dispatcher of the command catalogue (app/catalogue.h). A command
// whose body needs no client (`get_os`) is answered at once; every other
// command waits its turn in a lane: its arguments are read in catalogue
// order, then its body runs on the client's handle for its effect, its
// requests ending at its deadline (CommandDeadline), and its reply goes
// back once. The commands on the shared client run one at a time
// in the order they came; `run_query` runs a page's text, which may take any
// time, in a lane of its own beside them. A command that waits too long is
// answered with an error instead of running.
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/catalogue.h"
#include "app/invocation.h"
#include "app/lane.h"

namespace app {

// The arguments of `c` read from the page's payload by their keys, in
// catalogue order, as its body gets them; needs no store. Fails with the
// text the page is answered: "invalid args `<key>` for command `<name>`: "
// and the reason.
std::expected<Args, std::string> read_args(Command c, const Payload& payload);

// A body as the dispatcher runs it: the catalogue's, or a test's own.
using Body = std::function<BodyReply(SharedClient&, Args&)>;

struct DispatcherLimits {
  // The longest a command waits for its turn.
  std::chrono::milliseconds wait = std::chrono::seconds(20);
  // How many times its catalogue deadline (duration_of) a command's body
  // may run, from when it starts: for a check's build whose every step
  // takes several times as long (the sanitizers'), or a check of the
  // deadline itself.
  double deadline_scale = 1;
  // `run_query` commands running at once.
  std::size_t queries = 4;
  // Commands waiting in each lane.
  std::size_t queue = 256;
};

class Dispatcher {
 public:
  // `client` is null after a failed namespace and database selection.
  explicit Dispatcher(std::shared_ptr<SharedClient> client, DispatcherLimits limits = {});
  ~Dispatcher();

  // Whether every worker started.
  bool ready() const { return ordered_->ready() && queries_->ready(); }

  // A test's own body in place of the catalogue's.
  void replace_body(Command c, Body body) { bodies_[static_cast<std::size_t>(c)] = std::move(body); }

  // True when the name is a command: its reply then goes (or went) through
  // the invocation's responder. False leaves the invocation untouched.
  bool invoke_handler(Invocation& inv);
  // As the fronts call it: a declined name is rejected with
  // "Command <name> not found".
  void dispatch(Invocation inv);

 private:
  void run(Command c, Invocation& inv);
  std::shared_ptr<SharedClient> client_;
  std::array<Body, kCommandCount> bodies_;
  DispatcherLimits limits_;
  // Last: they go first, so queued commands finish while the bodies live.
  std::unique_ptr<CommandLane> ordered_;
  std::unique_ptr<CommandLane> queries_;
};

// The rejection value of a failed body: {"Db": text} or {"Api": text}.
std::string rejection_json(const sdk::Error& e);

}  // namespace app
