// The fiscal-memory annex drives the component in the order the printer needs, and stops at a
// printer that answers badly.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "library/fiscal/anexos.h"
#include "library/fiscal/impressora.h"
#include "library/fiscal/register.h"
#include "support/test_session.h"

using namespace keldora;
using library::fiscal::ControleAnexoVI;
using library::fiscal::FiscalHost;
using library::fiscal::ImpressoraFiscal;
using platform::Date;
using platform::Value;

namespace {

// Log and switches shared by the two doubles below. The order of chamadas is what the tests check;
// retorno_bom sets the printer's answer and gera the result of the component.
struct Registro {
  std::vector<std::string> chamadas;
  bool retorno_bom = true;
  bool gera = true;
};

// Component double that logs each call with its arguments. It keeps only a reference to the log,
// so the entries outlive the object the annex creates and drops.
class Controle : public ControleAnexoVI {
 public:
  explicit Controle(Registro& r) : r_(r) {}
  void inicializa(const std::string& i) override { r_.chamadas.push_back("inicializa " + i); }
  void setNovoModeloEcf(bool n) override { r_.chamadas.push_back(std::string("setNovoModeloEcf ") + (n ? "T" : "F")); }
  void efetuaLeituraXSerial() override { r_.chamadas.push_back("efetuaLeituraXSerial"); }
  void mudaNomeEDiretorioLeitura(Date d, const std::string& n) override {
    r_.chamadas.push_back("mudaNomeEDiretorioLeitura " + d.to_text() + " " + n);
  }
  void carregaArquivoLeituraMemoriaFiscal(Date d) override {
    r_.chamadas.push_back("carregaArquivoLeituraMemoriaFiscal " + d.to_text());
  }
  bool geraArquivo(Date a, Date b, Date c, const std::string& pasta) override {
    r_.chamadas.push_back("geraArquivo " + a.to_text() + " " + b.to_text() + " [" + c.to_text() + "] " + pasta);
    return r_.gera;
  }
  // Not logged, and the same for any period, so the tests can expect one file name throughout.
  std::string getNomeArquivo() override { return "MF20261221.TXT"; }

 private:
  Registro& r_;
};

// Printer double writing to the same log as the component, which is what lets a test check the
// order of calls between the two.
class Impressora : public ImpressoraFiscal {
 public:
  explicit Impressora(Registro& r) : r_(r) {}
  std::string modeloImpressora() override { return "MP-4000"; }
  // True only for the text modeloImpressora returns, so "setNovoModeloEcf T" shows that the model
  // was asked for and passed on.
  bool novoModelo(const std::string& m) override { return m == "MP-4000"; }
  void leituraMemoriaFiscalSerialData(const std::string& a, const std::string& b) override {
    r_.chamadas.push_back("leitura " + a + " " + b);
  }
  // Leaves no entry in the log; its effect shows only in the calls that follow.
  bool verificaRetorno() override { return r_.retorno_bom; }
  void mostraMensagem() override { r_.chamadas.push_back("mostraMensagem"); }

 private:
  Registro& r_;
};

// Fixture that installs both doubles in the host and puts drive C on a scratch folder, so the
// folder the annex creates can be checked on disk.
struct AnexoVI : ::testing::Test {
  keldora::testing::TestSession t;
  Registro r;
  std::string pasta;
  void SetUp() override {
    t.session.variables().assign("pPastaInicial", Value("C:\\Loja's\\"));  // quotes are dropped
    auto& host = t.session.extension<FiscalHost>();
    // Each request builds a new double, but all of them write to the r of this fixture.
    host.controleAnexoVI = [this](platform::Session&) { return std::make_unique<Controle>(r); };
    host.oEcf = [this](platform::Session&) { return std::make_unique<Impressora>(r); };
    pasta = "C:\\Lojas\\Paf-ecf\\";
    t.session.settings().set("unidades", "C", t.folder.path().string());
    // The drive set on the line above takes effect through this call.
    t.session.apply_settings();
  }
};

}  // namespace

TEST_F(AnexoVI, TheAttachedPrinterIsReadFirst) {
  std::string arquivo;
  // The empty third value means no printer was chosen, so the attached one is read before the file
  // is asked for.
  t.ui().choose_period_answer(platform::ui::Period{*Date::from_ymd(2026, 12, 1), *Date::from_ymd(2026, 12, 15), ""});
  EXPECT_EQ(library::fiscal::geraAnexoVI(t.session, arquivo, Value(false)), Value(true));
  // The printer is read for 21/12/2026 alone, while the chosen period of 1 to 15 December goes
  // only to geraArquivo. The reading has to be renamed and loaded before that last call.
  EXPECT_EQ(r.chamadas, (std::vector<std::string>{
                            "inicializa ", "setNovoModeloEcf T", "efetuaLeituraXSerial", "leitura 21/12/2026 21/12/2026",
                            "mudaNomeEDiretorioLeitura 21/12/2026 LeituraMemoriaFiscal",
                            "carregaArquivoLeituraMemoriaFiscal 21/12/2026",
                            "geraArquivo 01/12/2026 15/12/2026 [  /  /    ] " + pasta}));
  EXPECT_EQ(arquivo, pasta + "MF20261221.TXT");
  EXPECT_TRUE(std::filesystem::is_directory(t.folder / "Lojas" / "Paf-ecf"));
}

TEST_F(AnexoVI, AChosenPrinterOrAGivenDayAndABadAnswer) {
  std::string arquivo;
  t.ui().choose_period_answer(platform::ui::Period{*Date::from_ymd(2026, 12, 1), *Date::from_ymd(2026, 12, 2), "3"});
  EXPECT_EQ(library::fiscal::geraAnexoVI(t.session, arquivo, Value(false)), Value(true));
  // Choosing printer 3 skips the whole reading: only the start and the file remain.
  EXPECT_EQ(r.chamadas, (std::vector<std::string>{"inicializa 3", "geraArquivo 01/12/2026 02/12/2026 [  /  /    ] " + pasta}));

  // A given day: no window; the name is set even when the component fails.
  r = Registro{};
  r.gera = false;
  // Emptied so that the name found below must come from this call.
  arquivo.clear();
  EXPECT_EQ(library::fiscal::geraAnexoVI(t.session, arquivo, Value(*Date::from_ymd(2026, 12, 5))), Value(false));
  // The given day serves as both the start and the end of the period.
  EXPECT_EQ(r.chamadas.back(), "geraArquivo 05/12/2026 05/12/2026 [  /  /    ] " + pasta);
  EXPECT_EQ(arquivo, pasta + "MF20261221.TXT");

  // A printer that answers badly: its message, and no file asked of the component.
  r = Registro{};
  r.retorno_bom = false;
  EXPECT_EQ(library::fiscal::geraAnexoVI(t.session, arquivo, Value(*Date::from_ymd(2026, 12, 5))), Value(false));
  // As the last entry, it proves that geraArquivo was not called after the bad answer.
  EXPECT_EQ(r.chamadas.back(), "mostraMensagem");

  // Cancelled window.
  r = Registro{};
  // Both queued periods have been used, so the window gives no answer. The empty log shows that
  // not even inicializa was called.
  EXPECT_EQ(library::fiscal::geraAnexoVI(t.session, arquivo, Value(false)), Value(false));
  EXPECT_TRUE(r.chamadas.empty());
}

TEST_F(AnexoVI, ByNameTheFileNameComesBackThroughTheReference) {
  library::register_fiscal(t.session);
  t.session.routines().load_library("funcoesprincipal");
  // The first argument is the file name to be filled in and the second the day, which avoids the
  // window.
  platform::Arguments a({Value(""), Value(*Date::from_ymd(2026, 12, 5))});
  auto feito = t.session.routines().call(t.session, "geraAnexoVI", a);
  ASSERT_TRUE(feito.ok());
  EXPECT_EQ(*feito, Value(true));
  // The routine writes the name back into the argument list, as a by-reference parameter does.
  EXPECT_EQ(a[0], Value(pasta + "MF20261221.TXT"));
  for (const char* nome : {"geraAnexoIII", "geraAnexoIV", "geraAnexoVI"})
    EXPECT_NE(t.session.routines().find_in("funcoesprincipal", nome), nullptr) << nome;
}
