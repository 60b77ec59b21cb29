#pragma once
// The FST map: a minimal acyclic transducer from byte-string keys to 64-bit
// outputs, built once from ascending entries and then only read. Its bytes
// are stored inside the terms tree's nodes, so the builder must produce them
// exactly; the reader accepts what the builder writes and refuses, rather
// than misreads, anything that would lead it outside the bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace engine::idx::trees::fst {

namespace detail {
// One node read in place from the bytes; address 0 is the empty final node.
struct Node {
  enum class Form : std::uint8_t { Empty, Next, One, General };
  Form form = Form::Empty;
  bool final = true;
  std::uint64_t final_output = 0;
  std::uint32_t count = 0;
  std::uint64_t start = 0;  // offset of the lowest byte
  // Next and one-transition forms.
  std::uint8_t input0 = 0;
  std::uint64_t output0 = 0, target0 = 0;
  // General form: where the regions begin, and the field widths.
  std::uint64_t inputs_at = 0, deltas_at = 0, outputs_at = 0, index_at = 0;
  std::uint8_t tsize = 0, osize = 0;
  bool has_index = false;
};
}  // namespace detail

// Builds the bytes of one map. Keys must come strictly ascending (unsigned
// bytewise, a prefix before its extensions).
class Builder {
 public:
  Builder();
  ~Builder();
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  // Fails, adding nothing, on a key not above the previous one.
  base::Result<void> insert(std::string_view key, std::uint64_t output);
  // The finished bytes; the builder is spent afterwards.
  std::string finish() &&;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// An opened map. Opening walks every reachable node once, so later reads
// cannot fail: they never leave the bytes and the key count is the number
// of keys the nodes hold.
class Map {
 public:
  // Fails with "FST error" on bytes the opening checks refuse, or whose
  // nodes lie outside them or disagree with the footer.
  static base::Result<Map> open(std::string bytes);

  std::uint64_t version() const { return version_; }
  std::uint64_t type() const { return type_; }
  std::uint64_t len() const { return count_; }
  std::uint64_t root() const { return root_; }
  std::optional<std::uint32_t> checksum() const { return checksum_; }
  const std::string& bytes() const { return bytes_; }

  std::optional<std::uint64_t> get(std::string_view key) const;

  // Ascending enumeration, one entry per next(); the key stays valid until
  // the following call.
  class Stream {
   public:
    explicit Stream(const Map& map);
    bool next();
    std::string_view key() const { return key_; }
    std::uint64_t output() const { return output_; }

   private:
    struct Frame {
      detail::Node node;
      std::uint64_t sum;  // outputs along the path, this node's final output excluded
      std::uint32_t next = 0;  // the next transition to follow
      bool entered = false;
    };
    const Map* map_;
    std::vector<Frame> stack_;
    std::string key_;
    std::uint64_t output_ = 0;
  };
  Stream stream() const { return Stream(*this); }

 private:
  Map() = default;
  std::string bytes_;
  std::uint64_t version_ = 0, type_ = 0, count_ = 0, root_ = 0;
  std::optional<std::uint32_t> checksum_;
};

}  // namespace engine::idx::trees::fst
