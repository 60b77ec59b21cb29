#include "engine/ctx/capabilities.h"

namespace engine::ctx {

std::shared_ptr<const Targets> Targets::none() { return std::make_shared<const Targets>(); }

std::shared_ptr<const Targets> Targets::all() {
  auto t = std::make_shared<Targets>();
  t->state = State::All;
  return t;
}

// Each of the eight sets is its own object, so replacing one never touches
// another capability set's lists.
Capabilities Capabilities::new_default() {
  Capabilities c;
  c.allow_funcs = Targets::all();
  c.deny_funcs = Targets::none();
  c.allow_net = Targets::none();
  c.deny_net = Targets::none();
  c.allow_third = Targets::all();
  c.deny_third = Targets::none();
  c.allow_fourth = Targets::all();
  c.deny_fourth = Targets::none();
  return c;
}

}  // namespace engine::ctx
