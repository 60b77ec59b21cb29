// The stored leg: read(write(v)) in the stored form, every byte consumed.
#include "engine/rev/walks.h"
#include "tests/forms/forms_env.h"

namespace forms {

namespace {

// Returns the text of the first failure, or an empty string once count instances have passed; a
// count of zero or less passes with nothing checked.
template <class T>
std::string stored_check(std::uint32_t seed, int count) {
  engine::sql::DescribedGen g(seed);
  for (int i = 0; i < count; ++i) {
    const T v = g.make<T>();
    const std::string text = base::debug_text(v);
    engine::rev::Out out;
    if (auto w = engine::rev::write<T>(out, v); !w) return failure("stored", seed, i, "write failed", text);
    engine::rev::Input in(out);
    auto back = engine::rev::read<T>(in);
    if (!back) return failure("stored", seed, i, "read failed", text);
    // A reader that stops early can still give an equal value; only the bytes left over show it.
    if (in.remaining() != 0) return failure("stored", seed, i, std::to_string(in.remaining()) + " bytes left", text);
    // The texts are compared for every type, since one without == has the next check compiled out.
    if (base::debug_text(*back) != text) return failure("stored", seed, i, "read back as " + base::debug_text(*back), text);
    if constexpr (kComparable<T>) {
      if (!(*back == v)) return failure("stored", seed, i, "read back unequal", text);
    }
    // Equal values could still be written differently, so the second output must match the first;
    // out has to stay as first written until then.
    engine::rev::Out again;
    if (auto w = engine::rev::write<T>(again, *back); !w || again != out)
      return failure("stored", seed, i, "written again differently", text);
  }
  return {};
}

}  // namespace

void add_stored_legs() {
  // The type comes only as a template argument, and the result is the address of the check
  // instantiated for it.
  auto make = []<class T>() -> Leg { return &stored_check<T>; };
  add_legs("stored", make);
}

std::vector<std::string> stored_group_types() {
  std::vector<std::string> out;
#define FORMS_NAME_(T) out.push_back(type_name<engine::T>());
#define FORMS_GROUP_(G) G(FORMS_NAME_)
  REV_GROUPS_(FORMS_GROUP_)
#undef FORMS_GROUP_
#undef FORMS_NAME_
  return out;
}

}  // namespace forms
