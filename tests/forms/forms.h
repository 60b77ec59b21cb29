#pragma once
// The registry of every described engine type and the legs that write and
// read each one back in every form: content (both human-readable settings),
// stored, JSON, and the digest of every form's bytes. Each family's units
// (forms_<family>.cpp, forms_<family>_digest.cpp) instantiate the legs and
// the digests of its types; the registry is produced from the descriptions by
// walking them from the query and the value.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace forms {

// Checks `count` instances of one type drawn from `seed`; empty when they
// all read back, else what differs (with the seed and the diagnostic text).
using Leg = std::function<std::string(std::uint32_t seed, int count)>;

struct Type {
  std::string name;
  std::map<std::string, Leg> legs;  // by the leg's name
  // The lines "<type> <form> <digest>" of `count` instances from `seed`
  // (forms_digest.h).
  Leg digest;
};

// Every type reached from the roots, by name, with the legs registered so far.
std::map<std::string, Type>& registry();

// The legs of each family's types.
void add_values_legs();
void add_code_legs();
void add_clauses_legs();
void add_statements_legs();
void add_definitions_legs();
void add_table_definitions_legs();
void add_alter_legs();
void add_access_legs();
void add_grants_legs();
// Their digests.
void add_values_digests();
void add_code_digests();
void add_clauses_digests();
void add_statements_digests();
void add_definitions_digests();
void add_table_definitions_digests();
void add_alter_digests();
void add_access_digests();
void add_grants_digests();

// The names of the types the stored form's groups list: each must be in the
// registry.
std::vector<std::string> stored_group_types();

// Generated instances, written under `dir` as fuzz seeds: content trees in
// the found-text notation (fuzz_content_read/) and JSON texts
// (fuzz_json_read/).
void write_content_seeds(const std::string& dir, std::uint32_t seed);
void write_json_seeds(const std::string& dir, std::uint32_t seed);

}  // namespace forms
