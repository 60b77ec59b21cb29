// The tree each of fuzz_content_read's growing seeds grows to in this build,
// against the tree its generator meant. Each line of the standard input is
// a seed's path, a tab and the meant tree in the found-text notation; each
// seed whose grown tree differs is named with both trees (their found
// text), and then the run fails.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/content_grow.h"
#include "sdk/content/notation.h"

namespace {

using sdk::content::Content;

// Every part of a node that a reader may look at.
bool same(const Content& a, const Content& b) {
  if (a.kind != b.kind || a.data != b.data || a.index != b.index || a.name != b.name || a.variant != b.variant ||
      a.b != b.b || a.ch != b.ch || a.text != b.text || a.byte_data != b.byte_data || a.s_ != b.s_ || a.u_ != b.u_ ||
      a.f32_ != b.f32_ || a.f64_ != b.f64_ || a.items.size() != b.items.size() || a.entries.size() != b.entries.size() ||
      a.fields.size() != b.fields.size())
    return false;
  for (std::size_t i = 0; i < a.items.size(); ++i)
    if (!same(a.items[i], b.items[i])) return false;
  for (std::size_t i = 0; i < a.entries.size(); ++i)
    if (!same(a.entries[i].first, b.entries[i].first) || !same(a.entries[i].second, b.entries[i].second)) return false;
  for (std::size_t i = 0; i < a.fields.size(); ++i)
    if (a.fields[i].first != b.fields[i].first || !same(a.fields[i].second, b.fields[i].second)) return false;
  return true;
}

}  // namespace

int main() {
  int checked = 0, differ = 0;
  for (std::string line; std::getline(std::cin, line);) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      std::fprintf(stderr, "content_grown: a line without a tab: %s\n", line.c_str());
      return 2;
    }
    const std::string path = line.substr(0, tab);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "content_grown: %s cannot be read\n", path.c_str());
      return 2;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto meant = sdk::content::parse_notation(std::string_view(line).substr(tab + 1));
    if (!meant) {
      std::fprintf(stderr, "content_grown: the tree meant for %s does not read: %s\n", path.c_str(),
                   meant.error().c_str());
      return 2;
    }
    const Content grown = content_grow::grow(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    ++checked;
    if (same(grown, *meant)) continue;
    ++differ;
    std::printf("%s grows\n  %s\nnot the tree meant\n  %s\n", path.c_str(), sdk::content::render(grown, true).c_str(),
                sdk::content::render(*meant, true).c_str());
  }
  if (checked == 0) {
    std::fprintf(stderr, "content_grown: no seed given\n");
    return 2;
  }
  std::printf("%d of %d seeds grow another tree than meant\n", differ, checked);
  return differ ? 1 : 0;
}
