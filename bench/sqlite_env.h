#pragma once
// The SQLite reference database of the benchmarks: a file in WAL mode with
// normal syncing.
#include <sqlite3.h>

#include <cstdio>
#include <string>

namespace bench {

// The open database at `path`, or nullptr (after saying why) when it does
// not open.
inline sqlite3* open_sqlite_wal(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
      sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr) == SQLITE_OK)
    return db;
  std::fprintf(stderr, "sqlite: %s\n", db ? sqlite3_errmsg(db) : "out of memory");
  sqlite3_close(db);
  return nullptr;
}

}  // namespace bench
