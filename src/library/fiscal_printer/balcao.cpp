/*
 * Decides whether the computer counts as a fiscal-printer store front, and carries old files from
 * the root of drive C into the fiscal-printer folder. BALCAO rules out the environments that must
 * answer false, then looks for evidence on disk and keeps a positive answer in a public session
 * variable. converteECFParaKeldora does not consult that answer; the two meet only in pasta_ecf,
 * so both follow the same folder setting.
 */
#include "library/fiscal_printer/balcao.h"

#include "library/fiscal_printer/ecf.h"
#include "platform/files/file_ops.h"
#include "platform/text/text.h"

namespace keldora::library {

namespace files = platform::files;
namespace text = platform::text;
using platform::Session;
using platform::Value;

namespace {

constexpr const char* kCache = "_pBalcaoValida";
constexpr const char* kRaiz = "C:\\";

bool balcao_nfce(Session& session) {
  platform::ObjectRef sistema = session.variables().object("poSistema");
  if (!sistema) return false;
  // The argument goes in a named Arguments because call takes the list by reference.
  platform::Arguments sim(std::vector<Value>{Value(true)});
  auto r = sistema->call(session, "getBalcaoNFCe", sim);
  return r && r->logical_or(false);
}

// isPravix of the system services, when the library has it.
bool ambiente_do_fabricante(Session& session) {
  if (!session.routines().find("isPravix")) return false;
  auto r = session.routines().call(session, "isPravix", std::vector<Value>{});
  return r.ok() && r->logical_or(false);
}

// Stores the answer and hands it back, so a caller can remember and return in one statement.
bool lembra(Session& session, bool valor) {
  session.variables().assign(kCache, Value(valor));
  return valor;
}

bool tem_programa_do_balcao(Session& session) {
  const auto& view = session.paths();
  files::ListOptions pastas;
  pastas.folders = true;
  for (const auto& e : files::list(view, std::string(kRaiz) + "*", pastas)) {
    // A folder with a dot anywhere in its name is passed over, which drops "." and ".." but also a
    // name such as "Loja.old". A folder "Loja" is tested as C:\Loja\Balcao.exe, then
    // C:\Loja\LegadoBalcao.exe; deeper folders are not searched.
    if (!e.directory() || e.name.find('.') != std::string::npos) continue;
    const std::string pasta = kRaiz + e.name + "\\";
    if (files::exists(view, pasta + "Balcao.exe") || files::exists(view, pasta + "LegadoBalcao.exe")) return true;
  }
  return false;
}

// Copies `name` of the root into `destino` and then removes it from the root; failures leave
// the file where it was.
void move(Session& session, const std::string& name, const std::string& destino) {
  const auto& view = session.paths();
  // The erase depends on the copy's result, so a failed copy leaves the only file in place. The
  // erase's own result is ignored: if it fails, the file stays in both places.
  if (!files::copy_file(view, kRaiz + name, destino + name).ok()) return;
  (void)files::erase(view, kRaiz + name);
}

}  // namespace

bool BALCAO(Session& session) {
  // Asked ahead of the cache, so the consumer e-invoice store front gets false even when true was
  // remembered earlier.
  if (balcao_nfce(session)) return false;
  auto& vars = session.variables();
  if (const Value* cache = vars.value(kCache); cache && cache->is_logical()) return cache->logical();
  vars.declare_public(kCache);
  if (ambiente_do_fabricante(session)) return false;
  if (files::exists(session.paths(), "desenvolvedorDesenvolvedor")) return false;
  // Only this finding and the next go through lembra; the returns of false leave the variable as
  // its declaration made it.
  if (files::exists(session.paths(), pasta_ecf(session) + "SERIEECF.MEM")) return lembra(session, true);
  if (tem_programa_do_balcao(session)) return lembra(session, true);
  return false;
}

bool NOVALEGISLACAOECF(Session& session) { return BALCAO(session); }

void converteECFParaKeldora(Session& session) {
  const auto& view = session.paths();
  const std::string pasta = pasta_ecf(session);
  if (files::folder_exists(view, pasta)) return;
  // Creating the folder also sets the mark tested above, so it comes before the moves and a later
  // call returns at once.
  if (!files::make_folder(view, pasta).ok()) return;
  for (const char* name : {"serieECF.mem", "serialECF.mem", "Chave.mem", "UltimoCupom.mem"})
    if (files::exists(view, kRaiz + std::string(name))) move(session, name, pasta);
  const std::string tef = pasta + "Tef\\";
  // The four files moved above stay moved when this subfolder cannot be created.
  if (!files::make_folder(view, tef).ok()) return;
  if (files::exists(view, std::string(kRaiz) + "tabela_tef.mem")) move(session, "tabela_tef.mem", tef);
  for (const char* pattern : {"trfPendente*.001", "*.tef", "*.ecf"})
    for (const auto& e : files::list(view, kRaiz + std::string(pattern)))
      if (!e.directory()) move(session, e.name, tef);
}

}  // namespace keldora::library
