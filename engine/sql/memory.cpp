#include "engine/sql/memory.h"

#include <array>
#include <string>
#include <vector>

#include "engine/cnf/settings.h"
#include "engine/sql/value.h"

namespace engine::sql::memory {

namespace {

// A std::map node's links and colour, beside its key and value.
constexpr std::uint64_t kNodeOverhead = 32;

std::uint64_t text_bytes(const std::string& s) {
  // Short texts live in the string itself.
  return s.capacity() > 15 ? s.capacity() + 1 : 0;
}

std::uint64_t id_bytes(const Id& id) {
  if (const auto* s = std::get_if<std::string>(&id.v)) return text_bytes(*s);
  return 0;
}

}  // namespace

std::uint64_t limit() { return cnf::QUERY_MEMORY_LIMIT.get(); }

Result<void> check(std::uint64_t bytes, std::string_view what) {
  const std::uint64_t most = limit();
  if (bytes <= most) return {};
  std::string text(what);
  text += " of about " + std::to_string(bytes) + " bytes, past the memory limit of a query (" +
          std::to_string(most) + " bytes, MARQUEE_QUERY_MEMORY_LIMIT)";
  return fail(err::InsufficientReserve(std::move(text)));
}

std::uint64_t approx_size(const Value& top) {
  std::uint64_t total = 0;
  // A record's values fit the array on the stack; a larger tree spills the
  // rest onto the heap. The order they are summed in does not matter.
  constexpr std::size_t kNear = 32;
  std::array<const Value*, kNear> near;
  std::size_t n_near = 0;
  std::vector<const Value*> far;
  auto push = [&](const Value* v) {
    if (n_near < kNear)
      near[n_near++] = v;
    else
      far.push_back(v);
  };
  push(&top);
  while (n_near != 0 || !far.empty()) {
    const Value* v;
    if (!far.empty()) {
      v = far.back();
      far.pop_back();
    } else {
      v = near[--n_near];
    }
    total += sizeof(Value);
    switch (v->kind()) {
      case ValueKind::Strand: total += sizeof(Strand) + text_bytes(v->as_strand()); break;
      case ValueKind::Bytes: total += v->as_bytes().data.capacity(); break;
      case ValueKind::Array:
        total += (v->as_array().capacity() - v->as_array().size()) * sizeof(Value);
        for (const Value& e : v->as_array()) push(&e);
        break;
      case ValueKind::Object:
        total += sizeof(Object);
        for (const auto& [k, e] : v->as_object()) {
          total += kNodeOverhead + sizeof(std::string) + text_bytes(k);
          push(&e);
        }
        break;
      case ValueKind::Thing: {
        const Thing& t = v->get<Thing>();
        total += sizeof(Thing) + text_bytes(t.tb) + id_bytes(t.id);
        break;
      }
      default: break;
    }
  }
  return total;
}

Result<void> Tally::add(const Value& v, std::string_view what) {
  if (count_++ % kEvery == 0) sample_ = approx_size(v);
  bytes_ += sample_;
  // Checked with each measured item: between them the estimate only grows by
  // the last sample.
  if (count_ % kEvery == 1) return check(bytes_, what);
  return {};
}

Result<void> Tally::add_bytes(std::uint64_t n, std::uint64_t bytes, std::string_view what) {
  bytes_ += n * bytes;
  return check(bytes_, what);
}

}  // namespace engine::sql::memory
