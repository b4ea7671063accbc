/*
 * Turns the settings into the tables an installation works from, with built-in defaults behind
 * them. Single names fall back one by one, while the two lists are all or nothing: one non-blank
 * value in a section replaces that whole default list. Package rows, configured or built in, go
 * through the same parser, so both follow the same syntax. The runtime names are read first
 * because the default file list is then adapted to them.
 */
#include "updater/install/install_settings.h"

#include <sstream>

#include "platform/text/text.h"

namespace keldora::updater {

namespace {

namespace text = platform::text;

// These two names serve both as fallback values and as the markers that from() looks for in the
// default list, so the list must use the constants and not its own spelling.
constexpr const char* kRuntimeLibraries = "Runtime*.dll";
constexpr const char* kRuntimeConfiguration = "Runtime.cfg";

// Destination | trigger | further files (blank separated). An empty destination is the data folder.
const char* const kDefaultPackages[] = {
    "Util | ConfiguraFiscal.exe | EntityFramework.dll EntityFramework.SqlServer.dll Newtonsoft.Json.dll "
    "System.Data.SqlClient.dll KeldoraConexao.dll KeldoraConexao.tlb",
    "Util | Sincronizador.exe | Sincronizador.dll Newtonsoft.Json.dll",
    "Ecommerce | SincronizaEcommerce.exe | IntegradorEcommerce.dll IntegradorEcommerce.tlb ServicoPedidos.dll "
    "ServicoPedidos.tlb ServicoCatalogo.dll ServicoCatalogo.tlb newtonsoft.json.dll",
    "Util | GeraQRCode.exe | zxing.dll zxing.presentation.dll",
    " | RastreioEntrega.exe | RastreioEntrega.exe.config",
    "VovaD | VovaD.exe | Calendario.dll IntegradorVovaD.dll Newtonsoft.Json.dll",
    " | DesregistraControles.bat |",
};

// Splits on runs of white space, so no empty names come out; a file name that contains a blank
// cannot be given in a row.
std::vector<std::string> words(std::string_view s) {
  std::istringstream in{std::string(s)};
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Cuts a row at its first two bars. "Util | X.exe | a.dll b.dll" gives destino "Util", gatilho
// "X.exe" and two arquivos. A row without a bar becomes destino alone, and from() drops it for
// want of a trigger.
CompanionPackage parse_package(std::string_view row) {
  CompanionPackage p;
  std::size_t a = row.find('|');
  // Without a first bar the second is not searched for: npos + 1 wraps to 0 and would start again
  // at the beginning of the row.
  std::size_t b = a == std::string_view::npos ? a : row.find('|', a + 1);
  p.destino = std::string(text::trim(row.substr(0, a)));
  // A single dot is another way to write the data folder, the same as leaving the destination
  // empty.
  if (p.destino == ".") p.destino.clear();
  // In "Util | X.exe | a.dll" the bars are at 5 and 13, so 7 characters are taken and trimmed to
  // "X.exe". With no second bar the trigger runs to the end of the row.
  if (a != std::string_view::npos) p.gatilho = std::string(text::trim(row.substr(a + 1, b == std::string_view::npos ? b : b - a - 1)));
  if (b != std::string_view::npos) p.arquivos = words(row.substr(b + 1));
  return p;
}

// Only the values count, in the order the section yields them; keys are ignored and blank values
// dropped.
std::vector<std::string> values_of(const platform::Settings& settings, std::string_view section) {
  std::vector<std::string> out;
  for (const auto& [key, value] : settings.section(section))
    if (!text::trim(value).empty()) out.emplace_back(text::trim(value));
  return out;
}

}  // namespace

// Built on the first call and shared afterwards. Position matters: CONEXAO.EXE is 14th and
// controleConexaoAutomatica.EXE 35th, so a name added or removed above them shifts their places.
const std::vector<std::string>& InstallSettings::default_standard_files() {
  static const std::vector<std::string> files = {
      // companion programs of the suite
      "Manutencao.exe", "ExportaDados.exe", "ImportaDados.exe", "ConverteArquivo.exe", "ConverteXML.exe",
      "ConciliacaoBancaria.exe", "ConciliacaoCartao.exe", "ExportaFiscal.exe", "ExportaEFD.exe",
      "ExportaNFe.exe", "PainelVendas.exe", "PainelFinanceiro.exe", "MovimentoCaixa.exe", "CONEXAO.EXE",
      "Reindexa.exe", "ControleVersao.exe", "BackupDados.exe", "EnviaEmail.exe", "ConsultaCNPJ.exe",
      "GeraEtiquetas.exe", "ImportaXMLCompra.exe", "ExportaContabil.exe", "AgendaTarefas.exe",
      "MonitorNFCe.exe", "TransmiteNFe.exe", "CorrigeTabelas.exe",
      // the signing tool and the libraries
      "OpenSSL.exe", "Newtonsoft.Json.dll", "MP2032.DLL", "dll.Base.dll", "dll.Rede.dll", "dll.Impressao.dll",
      "ComunicacaoSerial.dll",
      // two more companion programs; the controller's place (35th) is fixed
      "ExportaEstoque.exe", "controleConexaoAutomatica.EXE",
      // report layouts, release notes, fiscal files
      "RELETIQUETA1A.FRX", "RELPEDIDO1A.FRX", "RELORCAMENTO1A.FRX", "RELNOTA1A.FRX", "ALTERACOES.TXT",
      "TABELAALIQUOTAS.TXT", "TABELACFOP.TXT", "Identificacao_PAF_ECF.xml",
      // icons, sound, video
      "Keldora.ico", "Balcao.ico", "Aviso.wav", "Demonstracao.mp4",
      // the runtime's configuration file (twice), the registration tool, the runtime's libraries
      kRuntimeConfiguration, kRuntimeConfiguration, "REGSVR32.___", kRuntimeLibraries,
  };
  return files;
}

// The connection program and its controller are not read from the settings and keep the defaults
// of the struct.
InstallSettings InstallSettings::from(const platform::Settings& settings) {
  InstallSettings s;
  s.bibliotecasRuntime = settings.get_or("instalacao", "bibliotecasRuntime", kRuntimeLibraries);
  s.configuracaoRuntime = settings.get_or("instalacao", "configuracaoRuntime", kRuntimeConfiguration);
  s.extensaoFormulario = settings.get_or("instalacao", "extensaoFormulario", s.extensaoFormulario);
  s.extensaoClasse = settings.get_or("instalacao", "extensaoClasse", s.extensaoClasse);
  s.extensaoPrograma = settings.get_or("instalacao", "extensaoPrograma", s.extensaoPrograma);
  s.arquivosPadrao = values_of(settings, "arquivosPadrao");
  if (s.arquivosPadrao.empty()) {
    // A copy, so the names put in below do not alter the shared default list.
    s.arquivosPadrao = default_standard_files();
    // The configured runtime names take the places of the defaults.
    for (auto& f : s.arquivosPadrao) {
      // Replaced in place, which keeps the order and the count; both entries of the configuration
      // file change. A list that came from the settings is used as written.
      if (f == kRuntimeConfiguration) f = s.configuracaoRuntime;
      if (f == kRuntimeLibraries) f = s.bibliotecasRuntime;
    }
  }
  auto rows = values_of(settings, "pacotesComplementares");
  if (rows.empty())
    for (const char* row : kDefaultPackages) rows.emplace_back(row);
  // A row without a trigger could never be set off, so it is left out.
  for (const auto& row : rows)
    if (auto p = parse_package(row); !p.gatilho.empty()) s.pacotes.push_back(std::move(p));
  return s;
}

}  // namespace keldora::updater
