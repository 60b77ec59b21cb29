#pragma once
// Edit distances and similarity scores of two texts, over characters
// (Unicode scalar values) compared exactly. The bodies of the
// `string::distance::*` and `string::similarity::*` functions.
#include <cstdint>
#include <string_view>

#include "engine/ctx/context.h"
#include "engine/sql/value.h"

namespace engine::fnc::string {

std::int64_t levenshtein(std::string_view a, std::string_view b);
// Unrestricted Damerau-Levenshtein, in linear space.
std::int64_t damerau_levenshtein(std::string_view a, std::string_view b);
// Optimal string alignment: a transposed pair is never edited again.
std::int64_t osa_distance(std::string_view a, std::string_view b);
// 1 − distance / the longer character count; 1.0 for two empty texts.
double normalized_levenshtein(std::string_view a, std::string_view b);
double normalized_damerau_levenshtein(std::string_view a, std::string_view b);
double jaro(std::string_view a, std::string_view b);
double jaro_winkler(std::string_view a, std::string_view b);
// Over character bigrams with white space removed; the denominator counts
// UTF-8 bytes.
double sorensen_dice(std::string_view a, std::string_view b);

// The function bodies. Only hamming fails: InvalidArguments
// "Strings must be of equal length." for texts of different character counts.
Result<sql::Value> distance_hamming(std::string_view a, std::string_view b);
// These fill a table of a cell per pair of characters: they ask `stop`
// once a row and end with its error when told to (none: they never stop).
Result<sql::Value> distance_levenshtein(std::string_view a, std::string_view b, ctx::StopCheck* stop = nullptr);
Result<sql::Value> distance_damerau_levenshtein(std::string_view a, std::string_view b,
                                                ctx::StopCheck* stop = nullptr);
Result<sql::Value> distance_osa(std::string_view a, std::string_view b, ctx::StopCheck* stop = nullptr);
Result<sql::Value> distance_normalized_levenshtein(std::string_view a, std::string_view b,
                                                   ctx::StopCheck* stop = nullptr);
Result<sql::Value> distance_normalized_damerau_levenshtein(std::string_view a, std::string_view b,
                                                           ctx::StopCheck* stop = nullptr);
sql::Value similarity_jaro(std::string_view a, std::string_view b);
sql::Value similarity_jaro_winkler(std::string_view a, std::string_view b);
sql::Value similarity_sorensen_dice(std::string_view a, std::string_view b);
// The fuzzy score of pattern b in text a; 0 when b is no in-order
// subsequence of a. `string::similarity::smithwaterman` is this same body.
sql::Value similarity_fuzzy(std::string_view a, std::string_view b);

}  // namespace engine::fnc::string
