// The questions put to the suite's database: is the e-commerce integration configured, is this
// version new.
#include "database/f_conexaoBD.h"
#include "database/register.h"
#include "library/system/sistema.h"
#include "platform/session/unique_name.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"

namespace keldora::library {

namespace tables = platform::tables;
namespace text = platform::text;
using platform::Session;
using platform::Value;

namespace {

// Runs the query into a result set of its own; nullopt when it failed (the failure shown), else
// whether it gave a row. The caller's work area stays selected and the result set is closed.
std::optional<bool> has_rows(Session& session, std::string_view query) {
  auto& data = tables::data_session(session);
  auto keep_area = data.guard();
  auto connection = database::new_connection(session);
  if (!connection) return std::nullopt;
  const std::string alias = platform::unique_name();
  if (!connection->executa(session, query, alias)) {
    connection->exibeExcessao(session);
    return std::nullopt;
  }
  bool rows = false;
  if (auto* t = data.find(alias)) rows = t->record_count() > 0;
  data.close(alias);
  return rows;
}

}  // namespace

bool isCommerceOrvane(Session& session) {
  auto rows = has_rows(session,
                       "SELECT idOrvaneIO, tempoNotif, temConPed FROM CADCONFIGURACAOORVANEIO"
                       " WHERE COALESCE(TRIM(usuario), '') <> '' AND COALESCE(TRIM(senha), '') <> ''"
                       " AND COALESCE(TRIM(QUEUEORDER), '') <> '' ORDER BY Data DESC LIMIT 1");
  return rows.value_or(false);
}

bool GETNOVAVERSAO(Session& session) {
  auto level = session.variables().enter();
  std::string version = session.variables().text("pVersao").value_or("");
  version.resize(std::max<std::size_t>(version.size(), 20), ' ');
  session.variables().declare_private("lsVersaoControle");
  session.variables().assign("lsVersaoControle", Value(version));
  // Compared without trailing blanks, so a back end that keeps texts unpadded finds them too.
  auto rows = has_rows(session, "SELECT versao FROM controleVersao WHERE RTRIM(versao) = RTRIM(?lsVersaoControle)");
  return rows.has_value() && !*rows;
}

}  // namespace keldora::library
