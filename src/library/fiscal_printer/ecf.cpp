/*
 * Reads what the store front saved in its fiscal-printer folder and asks the live printer for its
 * serial number. The saved values share one path: pasta_ecf gives the folder, valor_salvo finds
 * the variable in the file, and a missing value turns into kVazio. ECF_NUMSERIE takes another
 * path, through the object held in oEcf, and depends on the order numeroSerie, verificaRetorno,
 * mostraMensagem.
 */
#include "library/fiscal_printer/ecf.h"

#include "platform/mem/mem.h"
#include "platform/text/text.h"

namespace keldora::library {

namespace text = platform::text;
namespace ui = platform::ui;
using platform::Session;
using platform::Value;

namespace {

// Callers receive this instead of an empty string, so a test for "none" has to trim first.
const std::string kVazio(100, ' ');

// The text variable `name` of the saved-variables file `file` of the fiscal-printer folder;
// nullopt when the file is not there, an error when it is there and cannot be read.
platform::Result<std::optional<std::string>> valor_salvo(Session& session, std::string_view file,
                                                         std::string_view name) {
  auto path = session.paths().resolve(pasta_ecf(session) + std::string(file));
  if (!path) return std::optional<std::string>();
  std::error_code ec;
  // The error_code overload keeps a file system error from throwing; such an error counts as no
  // file.
  if (!std::filesystem::is_regular_file(*path, ec)) return std::optional<std::string>();
  auto entries = platform::mem::read_file(*path);
  if (!entries) return entries.error();
  for (const auto& e : *entries)
    if (text::iequals(e.name, name)) {
      // The first entry with the name decides: if it is not text, the search stops and the value
      // counts as absent.
      if (e.value.is_text()) return std::optional<std::string>(e.value.text());
      break;
    }
  return std::optional<std::string>();
}

std::string salvo_ou_vazio(Session& session, std::string_view file, std::string_view name) {
  auto v = valor_salvo(session, file, name);
  // Here a damaged file and a missing value both give blanks, with no message. The first star
  // opens the Result and the second the optional.
  return v.ok() && *v ? **v : kVazio;
}

}  // namespace

std::string pasta_ecf(Session& session) {
  std::string pasta(text::trim(session.settings().get_or("ecf", "pasta", "C:\\KeldoraECF\\")));
  // The empty test comes first because back() on an empty string is undefined. "D:\ECF" becomes
  // "D:\ECF\", so callers can append a file name directly.
  if (pasta.empty() || pasta.back() != '\\') pasta += '\\';
  return pasta;
}

std::string SERIEECF(Session& session) { return salvo_ou_vazio(session, "SERIEECF.MEM", "mSerieEcf"); }

std::string SERIEECFNFCE(Session& session) { return salvo_ou_vazio(session, "SERIEECF.MEM", "mSerieEcfNFCe"); }

// Goes to valor_salvo directly because salvo_ou_vazio would hide the difference between a damaged
// file and an absent one.
std::string ULTIMOCUPOM(Session& session) {
  auto v = valor_salvo(session, "ULTIMOCUPOM.MEM", "mUltimoCupom");
  if (!v.ok()) {
    // A damaged file is said, not passed off as "no receipt yet".
    session.message(ui::information(pasta_ecf(session) + "ULTIMOCUPOM.MEM: " + v.error().message));
    return kVazio;
  }
  return *v ? **v : kVazio;
}

std::string ECF_NUMSERIE(Session& session) {
  const auto sem_comunicacao = [&session] {
    session.message(ui::MessageBox{text::lit("Não existe comunicação com a impressora."), "Aviso...", ui::Icon::Stop,
                                   ui::Buttons::Ok, 1});
  };
  platform::ObjectRef ecf = session.variables().object("oEcf");
  auto informacao = ecf ? ecf->get("informacao") : std::nullopt;
  // Three cases end here as no communication: no oEcf, no informacao member, or a member that
  // holds no object.
  if (!informacao || !informacao->is_object() || !informacao->object()) {
    sem_comunicacao();
    return {};
  }
  platform::ObjectRef info = informacao->object();
  session.ui().set_pointer(ui::Pointer::Busy);
  // The slot starts as an empty text and the driver writes the serial into it. The call's own
  // result is ignored, since verificaRetorno tells whether it failed.
  platform::Arguments serie(std::vector<Value>{Value(std::string())});
  (void)info->call(session, "numeroSerie", serie);
  platform::Arguments nada;
  // An object that does not know verificaRetorno counts as not failed, which leaves the blank test
  // below to catch a missing serial.
  if (info->call(session, "verificaRetorno", nada).value_or(Value(false)).logical_or(false)) {
    (void)info->call(session, "mostraMensagem", nada);
    // Both ways out after the busy pointer is set must put the default one back.
    session.ui().set_pointer(ui::Pointer::Default);
    return {};
  }
  session.ui().set_pointer(ui::Pointer::Default);
  std::string serial = serie[0].text_or();
  if (text::trim(serial).empty()) sem_comunicacao();
  return serial;
}

std::string retornaMarcaECF(double code) {
  static const char* const kMarcas[] = {"BEMATECH", "SWEDA", "DARUMA", "SIGTRON", "EPSON"};
  // The range test runs before the cast, so the conversion to int is always defined. Code 3 gives
  // index 2, "DARUMA"; 2.5 fails the whole-number test and gives the empty text.
  if (code >= 1 && code <= 5 && code == static_cast<int>(code)) return kMarcas[static_cast<int>(code) - 1];
  return {};
}

}  // namespace keldora::library
