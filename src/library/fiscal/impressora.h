#pragma once
// What the annexes need of the fiscal-printer helpers and of the host's fiscal-printer object,
// behind interfaces the suite replaces: the brand name of a brand code, and the fiscal-memory
// component that makes the movement file from the printer's memory.
#include <functional>
#include <memory>
#include <string>

#include "platform/session/session.h"
#include "platform/value/date.h"

namespace keldora::library::fiscal {

// The host's fiscal printer attached to this computer (oEcf).
class ImpressoraFiscal {
 public:
  virtual ~ImpressoraFiscal() = default;
  virtual std::string modeloImpressora() = 0;
  virtual bool novoModelo(const std::string& modelo) = 0;
  // Reads the fiscal memory between two dates (as text) through the serial port.
  virtual void leituraMemoriaFiscalSerialData(const std::string& inicio, const std::string& fim) = 0;
  virtual bool verificaRetorno() = 0;
  virtual void mostraMensagem() = 0;
};

// The fiscal-memory file component (f_controlePAFECFAnexo6).
class ControleAnexoVI {
 public:
  virtual ~ControleAnexoVI() = default;
  virtual void inicializa(const std::string& impressora) = 0;
  virtual void setNovoModeloEcf(bool novo) = 0;
  virtual void efetuaLeituraXSerial() = 0;
  virtual void mudaNomeEDiretorioLeitura(platform::Date data, const std::string& nome) = 0;
  virtual void carregaArquivoLeituraMemoriaFiscal(platform::Date data) = 0;
  virtual bool geraArquivo(platform::Date inicio, platform::Date fim, platform::Date terceira,
                           const std::string& pasta) = 0;
  virtual std::string getNomeArquivo() = 0;
};

// The pieces a host installs in its session. Without them: brand codes have no name (written as
// spaces), there is no attached printer, and the component says it is not installed and makes
// no file.
struct FiscalHost {
  std::function<std::string(platform::Session&, int marca)> retornaMarcaECF;
  std::function<std::unique_ptr<ImpressoraFiscal>(platform::Session&)> oEcf;
  std::function<std::unique_ptr<ControleAnexoVI>(platform::Session&)> controleAnexoVI;
};

}  // namespace keldora::library::fiscal
