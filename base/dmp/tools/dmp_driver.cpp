// Reads cases from stdin and writes one answer per case, for the differential
// test in tools/dmp/oracle.py. Every field, in and out, is "<bytes>\n<data>".
// Cases: "diff" a b, "semantic" a b, "lossless" a b, "efficiency" a b (edit
// cost 4), "timed" a b (a generous timeout, which enables the half-match),
// "match" text pattern loc, "make" a b, "roundtrip" patch, "apply" patch text.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "base/dmp/dmp.h"

using namespace base::dmp;

namespace {

bool read_field(std::istream& in, std::string& out) {
  size_t n;
  if (!(in >> n)) return false;
  in.get();
  out.resize(n);
  return static_cast<bool>(in.read(out.data(), static_cast<std::streamsize>(n)));
}

void write_field(const std::string& s) {
  std::cout << s.size() << '\n';
  std::cout.write(s.data(), static_cast<std::streamsize>(s.size()));
}

std::string show(const Diffs& diffs) {
  std::string out;
  for (auto& d : diffs) {
    out += d.op == Op::Insert ? '+' : d.op == Op::Delete ? '-' : '=';
    out += to_utf8(d.text);
    out += '\x1f';
  }
  return out;
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  Dmp dmp;
  Settings costly, timed;
  costly.edit_cost = 4;
  timed.diff_timeout = 100;
  std::string kind, a, b, c;
  while (read_field(std::cin, kind)) {
    if (kind == "diff" || kind == "semantic") {
      read_field(std::cin, a), read_field(std::cin, b);
      Diffs d = dmp.diff_main(from_utf8(a), from_utf8(b));
      if (kind == "semantic") diff_cleanup_semantic(d);
      write_field(show(d));
    } else if (kind == "lossless") {
      read_field(std::cin, a), read_field(std::cin, b);
      Diffs d = dmp.diff_main(from_utf8(a), from_utf8(b), false);
      diff_cleanup_semantic_lossless(d);
      write_field(show(d));
    } else if (kind == "efficiency") {
      read_field(std::cin, a), read_field(std::cin, b);
      Dmp with_cost(costly);
      Diffs d = with_cost.diff_main(from_utf8(a), from_utf8(b));
      with_cost.diff_cleanup_efficiency(d);
      write_field(show(d));
    } else if (kind == "timed") {
      read_field(std::cin, a), read_field(std::cin, b);
      write_field(show(Dmp(timed).diff_main(from_utf8(a), from_utf8(b))));
    } else if (kind == "match") {
      read_field(std::cin, a), read_field(std::cin, b), read_field(std::cin, c);
      auto r = dmp.match_main(from_utf8(a), from_utf8(b), std::stoll(c));
      write_field(r ? std::to_string(*r) : "ERR " + r.error());
    } else if (kind == "make") {
      read_field(std::cin, a), read_field(std::cin, b);
      write_field(make_patch_text(a, b));
    } else if (kind == "roundtrip") {
      read_field(std::cin, a);
      auto r = patch_from_text(a);
      write_field(r ? patch_to_text(*r) : "ERR " + r.error());
    } else if (kind == "apply") {
      read_field(std::cin, a), read_field(std::cin, b);
      auto patches = patch_from_text(a);
      if (!patches) {
        write_field("ERR " + patches.error());
        continue;
      }
      auto r = dmp.patch_apply(*patches, from_utf8(b));
      if (!r) {
        write_field("ERR " + r.error());
        continue;
      }
      std::string flags;
      for (bool f : r->results) flags += f ? '1' : '0';
      write_field(flags + "|" + to_utf8(r->text));
    } else {
      std::fprintf(stderr, "unknown case %s\n", kind.c_str());
      return 2;
    }
  }
  return 0;
}
