// Line protocol for the datetime oracle: one command per line, one answer per
// line ("none" where the operation has no result).
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include "base/time/time.h"

using namespace base::time;

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    std::ostringstream out;
    if (cmd == "civil") {  // Y M D -> days
      std::int32_t y;
      std::uint32_t m, d;
      in >> y >> m >> d;
      out << days_from_civil(y, m, d);
    } else if (cmd == "days") {  // N -> Y M D
      std::int64_t n;
      in >> n;
      CivilDate c = civil_from_days(n);
      out << c.year << ' ' << c.month << ' ' << c.day;
    } else if (cmd == "unix") {  // S N -> text weekday ordinal isoyear isoweek
      std::int64_t s;
      std::uint32_t n;
      in >> s >> n;
      if (auto t = DateTime::from_unix(s, n)) {
        IsoWeek w = t->iso_week();
        out << t->to_rfc3339() << ' ' << t->weekday() << ' ' << t->ordinal() << ' ' << w.year
            << ' ' << w.week << ' ' << t->unix_secs() << ' ' << t->unix_millis();
      } else {
        out << "none";
      }
    } else if (cmd == "parse") {  // TEXT -> S N
      std::string text;
      std::getline(in >> std::ws, text);
      if (auto t = DateTime::parse_rfc3339(text)) out << t->unix_secs() << ' ' << t->nanos();
      else out << "none";
    } else if (cmd == "add" || cmd == "sub") {  // S N DS DN -> text
      std::int64_t s;
      std::uint32_t n, dn;
      std::uint64_t ds;
      in >> s >> n >> ds >> dn;
      auto t = DateTime::from_unix(s, n);
      auto d = Duration::from_parts(ds, dn);
      auto r = cmd == "add" ? t->checked_add(*d) : t->checked_sub(*d);
      out << (r ? r->to_rfc3339() : "none");
    } else if (cmd == "since") {  // S1 N1 S2 N2 -> secs nanos
      std::int64_t s1, s2;
      std::uint32_t n1, n2;
      in >> s1 >> n1 >> s2 >> n2;
      auto r = DateTime::from_unix(s1, n1)->since(*DateTime::from_unix(s2, n2));
      if (r) out << r->secs() << ' ' << r->subsec_nanos();
      else out << "none";
    } else {
      out << "unknown";
    }
    std::cout << out.str() << '\n';
  }
}
