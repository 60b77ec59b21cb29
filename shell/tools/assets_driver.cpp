// Writes the stored streams as they are in the program, for the asset check:
// `assets_driver DIR` writes DIR/N.br and prints "N<TAB>path" per entry in
// table order, then "hash<TAB>" and each page hash of "/index.html".
#include <fstream>
#include <iostream>
#include <string>

#include "shell/assets.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: assets_driver DIR\n";
    return 2;
  }
  const shell::AssetSet assets = shell::AssetSet::stored();
  int i = 0;
  for (const shell::AssetEntry& e : assets.list()) {
    std::ofstream out(std::string(argv[1]) + "/" + std::to_string(i) + ".br", std::ios::binary);
    out.write(reinterpret_cast<const char*>(e.stored.data()), static_cast<std::streamsize>(e.stored.size()));
    std::cout << i++ << '\t' << e.path << '\n';
  }
  for (const std::string& h : assets.page_hashes("/index.html")) std::cout << "hash\t" << h << '\n';
  return 0;
}
