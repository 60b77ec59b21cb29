// Point reads of single catalogue objects.
#include <string>

#include "engine/cnf/settings.h"
#include "engine/key/catalogue.h"
#include "engine/kvs/tx/catalogue_detail.h"

namespace engine::kvs {

using namespace catalogue_detail;
namespace k = key;

// The capacity is taken from the settings when the catalogue is built, so a later change of the
// setting does not resize a cache that already exists.
Catalogue::Catalogue() : cache_(cnf::TRANSACTION_CACHE_SIZE.get()) {}

// The downcast is unchecked: it is valid only while this object is the Catalogue base of a live
// Transaction. A Catalogue created on its own would make each read below undefined behaviour.
Transaction& Catalogue::self() { return static_cast<Transaction&>(*this); }

namespace {
// Copies the characters, so an error built from the result can outlive the buffer the name came
// from.
std::string own(std::string_view s) { return std::string(s); }
}  // namespace

// The reads below share this shape: the braces identify the cache entry, the first lambda builds
// the store key, and the second builds the error for an absent object. Both lambdas capture by
// reference, so they are usable only while this call is running. The kind, the encoder and the
// statement type must name the same sort of object, since the stored bytes are decoded as that
// type.
Result<Shared<sql::DefineUserStatement>> Catalogue::get_root_user(Name us) {
  return point<sql::DefineUserStatement>(
      cache_, self(), {KeyKind::Ru, {us}}, [&] { return k::root::us::encode(us); },
      [&] { return err::UserRootNotFound(own(us)); });
}

// The kind is part of the cache entry, so a root access method and a root user that are both
// called "a" stay two entries.
Result<Shared<sql::DefineAccessStatement>> Catalogue::get_root_access(Name ac) {
  return point<sql::DefineAccessStatement>(
      cache_, self(), {KeyKind::Ra, {ac}}, [&] { return k::root::ac::encode(ac); },
      [&] { return err::AccessRootNotFound(own(ac)); });
}

// An empty name is not refused beforehand; it is looked up like another and ends as "The namespace
// '' does not exist".
Result<Shared<sql::DefineNamespaceStatement>> Catalogue::get_ns(Name ns) {
  return point<sql::DefineNamespaceStatement>(
      cache_, self(), {KeyKind::Ns, {ns}}, [&] { return k::root::ns::encode(ns); },
      [&] { return err::NsNotFound(own(ns)); });
}

// The key runs from the outer name to the inner one, but the error takes the user first and the
// namespace second. Both are plain strings, so a swap would still compile and only garble the
// message.
Result<Shared<sql::DefineUserStatement>> Catalogue::get_ns_user(Name ns, Name us) {
  return point<sql::DefineUserStatement>(
      cache_, self(), {KeyKind::Nu, {ns, us}}, [&] { return k::namespace_::us::encode(ns, us); },
      [&] { return err::UserNsNotFound(own(us), own(ns)); });
}

Result<Shared<sql::DefineAccessStatement>> Catalogue::get_ns_access(Name ns, Name ac) {
  return point<sql::DefineAccessStatement>(
      cache_, self(), {KeyKind::Na, {ns, ac}}, [&] { return k::namespace_::ac::encode(ns, ac); },
      [&] { return err::AccessNsNotFound(own(ac), own(ns)); });
}

// The two names stay separate elements of the cache entry, so ("ab", "c") and ("a", "bc") cannot
// meet. The namespace is not looked up, and a missing one is reported as a missing database.
Result<Shared<sql::DefineDatabaseStatement>> Catalogue::get_db(Name ns, Name db) {
  return point<sql::DefineDatabaseStatement>(
      cache_, self(), {KeyKind::Db, {ns, db}}, [&] { return k::namespace_::db::encode(ns, db); },
      [&] { return err::DbNotFound(own(db)); });
}

// The error carries user, namespace and database in that order, and callers read them back by
// position.
Result<Shared<sql::DefineUserStatement>> Catalogue::get_db_user(Name ns, Name db, Name us) {
  return point<sql::DefineUserStatement>(
      cache_, self(), {KeyKind::Du, {ns, db, us}}, [&] { return k::database::us::encode(ns, db, us); },
      [&] { return err::UserDbNotFound(own(us), own(ns), own(db)); });
}

Result<Shared<sql::DefineAccessStatement>> Catalogue::get_db_access(Name ns, Name db, Name ac) {
  return point<sql::DefineAccessStatement>(
      cache_, self(), {KeyKind::Da, {ns, db, ac}}, [&] { return k::database::ac::encode(ns, db, ac); },
      [&] { return err::AccessDbNotFound(own(ac), own(ns), own(db)); });
}

// A model is identified by name and version together. For "m" and "1.0" the error is given
// "m<1.0>", and its message puts "ml::" in front.
Result<Shared<sql::DefineModelStatement>> Catalogue::get_db_model(Name ns, Name db, Name ml, Name vn) {
  return point<sql::DefineModelStatement>(
      cache_, self(), {KeyKind::Ml, {ns, db, ml, vn}}, [&] { return k::database::ml::encode(ns, db, ml, vn); },
      [&] { return err::MlNotFound(own(ml) + "<" + own(vn) + ">"); });
}

Result<Shared<sql::DefineAnalyzerStatement>> Catalogue::get_db_analyzer(Name ns, Name db, Name az) {
  return point<sql::DefineAnalyzerStatement>(
      cache_, self(), {KeyKind::Az, {ns, db, az}}, [&] { return k::database::az::encode(ns, db, az); },
      [&] { return err::AzNotFound(own(az)); });
}

// The name is passed bare: the "fn::" seen in the message is added by the error, not expected from
// the caller.
Result<Shared<sql::DefineFunctionStatement>> Catalogue::get_db_function(Name ns, Name db, Name fc) {
  return point<sql::DefineFunctionStatement>(
      cache_, self(), {KeyKind::Fc, {ns, db, fc}}, [&] { return k::database::fc::encode(ns, db, fc); },
      [&] { return err::FcNotFound(own(fc)); });
}

// As with functions, the "$" belongs to the message only, so passing "$p" would look up a
// different name.
Result<Shared<sql::DefineParamStatement>> Catalogue::get_db_param(Name ns, Name db, Name pa) {
  return point<sql::DefineParamStatement>(
      cache_, self(), {KeyKind::Pa, {ns, db, pa}}, [&] { return k::database::pa::encode(ns, db, pa); },
      [&] { return err::PaNotFound(own(pa)); });
}

Result<Shared<sql::DefineConfigStatement>> Catalogue::get_db_config(Name ns, Name db, Name cg) {
  return point<sql::DefineConfigStatement>(
      cache_, self(), {KeyKind::Cg, {ns, db, cg}}, [&] { return k::database::cg::encode(ns, db, cg); },
      [&] { return err::CgNotFound(own(cg)); });
}

// Only the table's own key is read, so a table can be found even when its namespace or database
// has no definition.
Result<Shared<sql::DefineTableStatement>> Catalogue::get_tb(Name ns, Name db, Name tb) {
  return point<sql::DefineTableStatement>(
      cache_, self(), {KeyKind::Tb, {ns, db, tb}}, [&] { return k::database::tb::encode(ns, db, tb); },
      [&] { return err::TbNotFound(own(tb)); });
}

// The table is part of the key but not of the error, so a missing table and a missing event give
// the same answer.
Result<Shared<sql::DefineEventStatement>> Catalogue::get_tb_event(Name ns, Name db, Name tb, Name ev) {
  return point<sql::DefineEventStatement>(
      cache_, self(), {KeyKind::Ev, {ns, db, tb, ev}}, [&] { return k::table::ev::encode(ns, db, tb, ev); },
      [&] { return err::EvNotFound(own(ev)); });
}

Result<Shared<sql::DefineFieldStatement>> Catalogue::get_tb_field(Name ns, Name db, Name tb, Name fd) {
  return point<sql::DefineFieldStatement>(
      cache_, self(), {KeyKind::Fd, {ns, db, tb, fd}}, [&] { return k::table::fd::encode(ns, db, tb, fd); },
      [&] { return err::FdNotFound(own(fd)); });
}

Result<Shared<sql::DefineIndexStatement>> Catalogue::get_tb_index(Name ns, Name db, Name tb, Name ix) {
  return point<sql::DefineIndexStatement>(
      cache_, self(), {KeyKind::Ix, {ns, db, tb, ix}}, [&] { return k::table::ix::encode(ns, db, tb, ix); },
      [&] { return err::IxNotFound(own(ix)); });
}

}  // namespace engine::kvs
