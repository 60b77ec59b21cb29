// Patch text from arbitrary bytes: reading must not crash, what it reads must
// survive a write-and-read round trip, applying must not crash, and a patch
// made from the target to the result must turn the one into the other.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/dmp/dmp.h"

using namespace base::dmp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t cut = in.find('\0');
  std::string_view patch_text = in.substr(0, cut);
  std::string_view target = cut == std::string_view::npos ? std::string_view{} : in.substr(cut + 1);

  auto patches = patch_from_text(patch_text);
  if (!patches) return 0;
  auto again = patch_from_text(patch_to_text(*patches));
  if (!again || *again != *patches) __builtin_trap();

  Settings s;
  s.diff_work_limit = 200000;
  Dmp dmp(s);
  auto applied = dmp.patch_apply(*patches, from_utf8(target));
  if (!applied) return 0;
  const Text old_text = from_utf8(target);
  auto back = dmp.patch_apply(dmp.patch_make(old_text, applied->text), old_text);
  if (!back || back->text != applied->text) __builtin_trap();
  return 0;
}
