// Any text through the pure routines of validation (state registrations of every state included),
// barcodes, dates and the password encoding:
// nothing may crash, and the shapes and round trips the callers rely on must hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "framework/criptografia/f_criptografia.h"
#include "library/barcode/barras.h"
#include "library/format/datas.h"
#include "library/validation/cgc.h"
#include "library/validation/consiste_inscricao.h"
#include "library/validation/digitos.h"
#include "library/validation/f_inscricaoEstadual.h"
#include "library/validation/inscricao_regras.h"
#include "platform/text/text.h"
#include "platform/ui/scripted_ui.h"

using namespace keldora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::Session session(std::make_unique<platform::ui::ScriptedUi>());
  session.ui_as<platform::ui::ScriptedUi>().clear();  // the warnings of CGC pile up otherwise
  const std::string s(reinterpret_cast<const char*>(data), size);

  std::string digits;
  library::CGC(session, s, true, &digits);
  if (!digits.empty() && digits.size() != 2) std::abort();
  if (library::VERIF(s).size() != s.size() + 1) std::abort();
  library::DV_CNAB(s, 9);
  library::NOSSONUMERO(s, s);
  library::NOSSONUMERO_001(s);
  library::DIGITO_PONTO(s);
  if (library::DIGITO_LOG(s).size() != 2) std::abort();
  if (library::MAPA_I25(s).size() != (s.size() + 1) / 2 * 2) std::abort();
  auto ean = library::barraEAN13(s);
  if (!ean.empty() && ean.size() != 95) std::abort();
  library::LD_BOLETA237(s);
  library::CTOM(platform::Value(s));
  library::CTOH(s);
  library::dataExtenso(platform::Value(s));
  library::dataInicial(platform::Value(s));
  auto literal = library::dataCLTB(platform::Value(s));
  if (literal.text().find('\'') != std::string::npos) std::abort();  // nothing escapes the literal

  // Every state's rule takes any text: a registration either checks or says why it cannot.
  for (const auto& regra : library::inscricao::regras()) {
    library::f_inscricaoEstadual ie;
    ie.Init(regra.uf, s);
    bool falhou = ie.excessao()->ocorreuExcessao();
    if (ie.valida() && falhou) std::abort();
  }
  library::consisteNovaInscricaoEstadualPE(s);

  framework::f_criptografia c;
  // The plain form reads back whole when the first code needs no leading blank (desenc trims).
  bool plain = !s.empty() && static_cast<unsigned char>(s[0]) >= 10;
  auto trimmed = platform::text::trim(s).size();
  auto code = c.encripta(s, false);
  if (plain && trimmed != 19 && trimmed != 20 && c.desenc(code, true) != s) std::abort();
  bool number = !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
  if (number && c.descriptografaNumero(c.criptografaNumero(s)) != s) std::abort();
  c.desenc(s, false);
  c.desenc(s, true);
  c.descriptografaNumero(s);
  c.criptografaNumero(s);
  return 0;
}
