// Reads a password on stdin, writes its hash; "phc TEXT" answers whether TEXT
// is a PHC string.
#include <iostream>
#include <iterator>
#include <string>

#include "base/argon2/argon2.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "phc") {
    std::cout << (base::argon2::is_phc(argv[2]) ? "yes" : "no") << "\n";
    return 0;
  }
  std::string password((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  auto h = base::argon2::hash_password(password);
  if (!h) {
    std::cerr << h.error() << "\n";
    return 1;
  }
  std::cout << *h << "\n";
  return 0;
}
