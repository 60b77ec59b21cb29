#pragma once
// What a query may do: four allow/deny pairs of target sets (function
// targets first), then three switches.
#include <memory>
#include <set>
#include <string>

namespace engine::ctx {

// A set of targets: none, the listed ones, or all.
struct Targets {
  enum class State : std::uint8_t { None, Some, All };
  State state = State::None;
  std::set<std::string> listed;

  static std::shared_ptr<const Targets> none();
  static std::shared_ptr<const Targets> all();
};

struct Capabilities {
  std::shared_ptr<const Targets> allow_funcs;
  std::shared_ptr<const Targets> deny_funcs;
  std::shared_ptr<const Targets> allow_net;
  std::shared_ptr<const Targets> deny_net;
  std::shared_ptr<const Targets> allow_third;
  std::shared_ptr<const Targets> deny_third;
  std::shared_ptr<const Targets> allow_fourth;
  std::shared_ptr<const Targets> deny_fourth;
  bool first_switch = false;
  bool guest_access = false;
  bool live_query_notifications = true;

  // Functions all allowed, none denied; network targets neither allowed nor
  // denied; the third and fourth all allowed; live-query notifications on.
  static Capabilities new_default();
};

}  // namespace engine::ctx
