// The key bytes of floats and signed integers against Python's struct
// (testdata/gen_number_bytes.py): each number's bytes, its reading back, and
// that byte order is numeric order (IEEE totalOrder for floats).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "engine/key/test_util.h"
#include "engine/key/writer.h"

namespace engine::key {
namespace {

// Rows from a testdata file drive a single test. Each row's number, given as text, is written to
// key bytes, and the expected bytes are read back to text, so writer and reader are each held to
// the file and not just to each other. Rows are then grouped by form and sorted by bytes, and the
// rank column must rise along with them.
struct NumberRow {
  std::string form, input;
  long rank;
  Key bytes;
};

Key written(const std::string& form, const std::string& input) {
  KeyWriter w;
  // Float inputs are bit patterns in hex, so NaN payloads and the sign of zero survive: 1.0 as f64
  // is 3ff0000000000000. A form not named in this chain is written as s16.
  if (form == "f64") w.f64(std::bit_cast<double>(std::stoull(input, nullptr, 16)));
  else if (form == "f32") w.f32(std::bit_cast<float>(static_cast<std::uint32_t>(std::stoul(input, nullptr, 16))));
  else if (form == "s64") w.s64(std::stoll(input));
  else if (form == "s32") w.s32(static_cast<std::int32_t>(std::stol(input)));
  else w.s16(static_cast<std::int16_t>(std::stol(input)));
  return w.take();
}

// The bits read back, in the input's notation.
std::string read_back(const std::string& form, const Key& k) {
  KeyReader r(k);
  char buf[32];
  if (form == "f64") {
    // Zero padding to full width is needed because the result is compared with the input as text.
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(*r.f64())));
    return buf;
  }
  if (form == "f32") {
    std::snprintf(buf, sizeof buf, "%08x", std::bit_cast<std::uint32_t>(*r.f32()));
    return buf;
  }
  if (form == "s64") return std::to_string(*r.s64());
  if (form == "s32") return std::to_string(*r.s32());
  return std::to_string(*r.s16());
}

TEST(NumberBytes, AgreeWithStruct) {
  const char* root = std::getenv("PINEBOX_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/engine/key/testdata/number_bytes.txt");
  ASSERT_TRUE(in) << "number_bytes.txt not found";
  std::map<std::string, std::vector<NumberRow>> by_form;
  std::string form, input, bytes;
  long rank;
  while (in >> form >> input >> rank >> bytes) {
    NumberRow row{form, input, rank, test::hex(bytes)};
    EXPECT_EQ(test::show(written(form, input)), test::show(row.bytes)) << form << " " << input;
    EXPECT_EQ(read_back(form, row.bytes), input) << form << " " << input;
    by_form[form].push_back(std::move(row));
  }
  // Guards against an empty or cut-off file, which would otherwise pass with nothing compared.
  ASSERT_EQ(by_form.size(), 5u);
  for (auto& [f, rows] : by_form) {
    // Ranks must rise strictly within a form, so two rows of equal rank fail as well.
    std::sort(rows.begin(), rows.end(), [](const NumberRow& a, const NumberRow& b) { return a.bytes < b.bytes; });
    for (std::size_t i = 1; i < rows.size(); ++i)
      EXPECT_LT(rows[i - 1].rank, rows[i].rank) << f << ": " << rows[i - 1].input << " sorts before " << rows[i].input;
  }
}

}  // namespace
}  // namespace engine::key
