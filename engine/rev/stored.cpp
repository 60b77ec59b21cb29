/*
 * Gives the two function templates their bodies, which forward to the general write and read of
 * the walks, and instantiates the pair for a fixed list of types. The bodies are here and not in
 * the header, so a caller that uses a type without an instantiation compiles but does not link.
 */
#include "engine/rev/stored.h"

#include "engine/rev/walks.h"

namespace engine::rev {

template <class T>
Written write_versioned(Out& out, const T& v) {
  return rev::write(out, v);
}
template <class T>
Read<T> read_versioned(Input& in) {
  return rev::read<T>(in);
}

// One use covers both directions, so a listed type can be written and read alike.
#define REV_STORED_(T)                                        \
  template Written write_versioned<T>(Out&, const T&);        \
  template Read<T> read_versioned<T>(Input&);
REV_STORED_(sql::Value)
REV_STORED_(sql::Thing)
REV_STORED_(sql::Id)
REV_STORED_(sql::Idiom)
REV_STORED_(sql::Kind)
REV_STORED_(sql::Part)
REV_STORED_(sql::Statement)
REV_STORED_(sql::LiveStatement)
REV_STORED_(sql::DefineStatement)
REV_STORED_(sql::DefineNamespaceStatement)
REV_STORED_(sql::DefineDatabaseStatement)
REV_STORED_(sql::DefineTableStatement)
REV_STORED_(sql::DefineFieldStatement)
REV_STORED_(sql::DefineIndexStatement)
REV_STORED_(sql::DefineAnalyzerStatement)
REV_STORED_(sql::DefineUserStatement)
REV_STORED_(sql::DefineAccessStatement)
REV_STORED_(sql::DefineParamStatement)
REV_STORED_(sql::DefineEventStatement)
REV_STORED_(sql::DefineFunctionStatement)
REV_STORED_(sql::DefineModelStatement)
REV_STORED_(sql::DefineConfigStatement)
REV_STORED_(sql::AccessGrant)
REV_STORED_(sql::TableType)
REV_STORED_(std::optional<sql::ChangeFeed>)
#undef REV_STORED_

}  // namespace engine::rev
