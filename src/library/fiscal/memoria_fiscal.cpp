// The fiscal-memory annex: the component makes the file from the printer's memory; this only
// drives it.
#include <string>

#include "library/fiscal/anexos.h"
#include "library/fiscal/comum.h"
#include "library/fiscal/impressora.h"
#include "platform/text/text.h"

namespace keldora::library::fiscal {

namespace text = platform::text;
using platform::Date;
using platform::Session;
using platform::Value;

namespace {

// Without the suite's component there is no fiscal memory to read: it says so and makes nothing.
class ControleNaoInstalado : public ControleAnexoVI {
 public:
  explicit ControleNaoInstalado(Session& session) : session_(session) {}
  void inicializa(const std::string&) override {}
  void setNovoModeloEcf(bool) override {}
  void efetuaLeituraXSerial() override {}
  void mudaNomeEDiretorioLeitura(Date, const std::string&) override {}
  void carregaArquivoLeituraMemoriaFiscal(Date) override {}
  // The calls before this one do nothing, so the user hears of the lacking component once, here,
  // and the false becomes the routine's result.
  bool geraArquivo(Date, Date, Date, const std::string&) override {
    session_.message(platform::ui::information(
        text::lit("O componente da memória fiscal (f_controlePAFECFAnexo6) não está instalado.")));
    return false;
  }
  std::string getNomeArquivo() override { return {}; }

 private:
  Session& session_;
};

}  // namespace

// Returns true only when the component reports the file made. The early exits (no period chosen,
// no printer, a failed reading) return false and leave `arquivo` as the caller gave it.
Value geraAnexoVI(Session& session, std::string& arquivo, const Value& data) {
  Date inicio, fim;
  std::string impressora;
  // An empty date, or a datetime whose date part is empty, counts as no date given, so the user is
  // asked for the period.
  const bool com_data = (data.is_date() && !data.date().empty()) || (data.is_datetime() && !data.datetime().date().empty());
  if (!com_data) {
    auto periodo = session.ui().choose_period(text::lit("Período"), true);
    if (!periodo) return Value(false);
    inicio = periodo->first;
    fim = periodo->last;
    impressora = std::string(text::trim(periodo->printer));
  } else {
    // A given date makes a period of one day: 10 May runs from 10 May to 10 May. `impressora`
    // stays empty, which sends the run through the attached printer below.
    inicio = fim = data.is_date() ? data.date() : data.datetime().date();
  }
  const std::string pasta = pastaFiscal(session);
  auto& host = session.extension<FiscalHost>();
  std::unique_ptr<ControleAnexoVI> controle =
      host.controleAnexoVI ? host.controleAnexoVI(session) : std::make_unique<ControleNaoInstalado>(session);
  controle->inicializa(impressora);
  // No printer name, whether from a given date or a blank choice, means the memory must first be
  // read from the attached printer; a named one goes straight to the making of the file.
  if (impressora.empty()) {
    auto ecf = host.oEcf ? host.oEcf(session) : nullptr;
    if (!ecf) {
      session.message(platform::ui::information(text::lit("Nenhuma impressora fiscal ligada a este computador.")));
      return Value(false);
    }
    controle->setNovoModeloEcf(ecf->novoModelo(ecf->modeloImpressora()));
    controle->efetuaLeituraXSerial();
    // Taken once, so that the reading, its file name and its loading agree on the day even if
    // midnight passes between them.
    const Date hoje = session.clock().today();
    ecf->leituraMemoriaFiscalSerialData(hoje.to_text(), hoje.to_text());
    if (!ecf->verificaRetorno()) {
      ecf->mostraMensagem();
      return Value(false);
    }
    controle->mudaNomeEDiretorioLeitura(hoje, "LeituraMemoriaFiscal");
    controle->carregaArquivoLeituraMemoriaFiscal(hoje);
  }
  const bool gerado = controle->geraArquivo(inicio, fim, Date(), pasta);
  arquivo = pasta + controle->getNomeArquivo();
  return Value(gerado);
}

}  // namespace keldora::library::fiscal
