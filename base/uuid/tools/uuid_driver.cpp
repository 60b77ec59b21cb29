// Line protocol for the UUID/ULID oracle: one command per line, one answer
// per line.
#include <iostream>
#include <sstream>
#include <string>

#include "base/uuid/uuid.h"

using namespace base::uuid;

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    auto sp = line.find(' ');
    std::string cmd = line.substr(0, sp);
    std::string arg = sp == std::string::npos ? "" : line.substr(sp + 1);
    std::ostringstream out;
    if (cmd == "parse") {  // TEXT -> hyphenated version variant
      if (auto u = Uuid::parse(arg))
        out << u->to_string() << ' ' << int(u->version()) << ' ' << int(u->variant());
      else
        out << "none";
    } else if (cmd == "why") {  // TEXT -> hyphenated, or the reason it is no UUID
      auto u = Uuid::parse_detailed(arg);
      out << (u ? u->to_string() : u.error());
    } else if (cmd == "v4") {
      out << Uuid::new_v4().to_string();
    } else if (cmd == "v7") {
      out << Uuid::new_v7().to_string();
    } else if (cmd == "v7at") {
      out << Uuid::new_v7_at(std::stoll(arg)).to_string();
    } else if (cmd == "ulid") {  // TEXT -> hex of the 16 bytes
      if (auto u = Ulid::parse(arg)) out << Uuid(u->bytes()).to_string() << ' ' << u->to_string();
      else out << "none";
    } else if (cmd == "newulid") {
      out << Ulid::generate().to_string();
    } else {
      out << "unknown";
    }
    std::cout << out.str() << '\n';
  }
}
