/*
 * Checks the update window outside the update run itself: what Init works out from the start
 * folder and the start values, the countdown that asks the automatic connection to close, and the
 * clean-up on closing. Init looks at the session's current folder, so the tests put files there or
 * change the folder before they call it. Results are read from the form's fields and controls,
 * from the message boxes of the scripted user interface and from the files left on disk. Time is
 * read from the fixture's clock.
 */
#include "updater/window/formversao.h"

#include <gtest/gtest.h>

#include "platform/text/text.h"
#include "updater/window/updater_fixture.h"

namespace keldora::testing {
namespace {

using platform::Value;
using platform::text::lit;
using updater::FORMVERSAO;
using updater::StartValues;

// Detection ignores letter case and also accepts the names with Novo or Nova in front, but only
// the program's own executable gives a date. With NOVOBALCAO.EXE and BalcaoNFCe.exe together the
// answer is Balcao without a date, because Balcao comes before BalcaoNFCe. An empty folder gives
// Escritorio.
TEST(FormVersaoStart, DetectsTheInstalledProgramAndItsLastUpdate) {
  struct Case {
    std::vector<std::string> executables;
    std::string program;
    bool dated;  // the program's own executable is there
  };
  const std::vector<Case> cases = {
      {{}, "Escritorio", false},
      {{"Fabrica.exe", "Escritorio.exe"}, "Fabrica", true},
      {{"NovoEscritorio.exe"}, "Escritorio", false},
      {{"NOVOBALCAO.EXE", "BalcaoNFCe.exe"}, "Balcao", false},
      {{"balcaonfce.exe"}, "BalcaoNFCe", true},
      {{"NovaFabrica.exe", "Balcao.exe"}, "Fabrica", false},
  };
  for (const auto& c : cases) {
    UpdaterFixture f;
    for (const auto& exe : c.executables) {
      write_file(f.start / exe, "MZ");
      // All files get the same date, so what tells the cases apart is whether a date is shown at
      // all.
      set_mtime(f.start / exe, 2024, 3, 15);
    }
    FORMVERSAO form(f.session, f.installer, f.archive);
    form.Init({});
    SCOPED_TRACE(c.program);
    EXPECT_EQ(form.detectado, c.program);
    EXPECT_EQ(form.controls().caminho, f.win(f.start));
    EXPECT_EQ(form.controls().ult_atu.empty(), !c.dated);
    if (c.dated) {
      EXPECT_EQ(form.controls().ult_atu.date().to_text(), "15/03/2024");
    }
    EXPECT_FALSE(form.automatico);
    // In manual mode the finding stays in detectado and programa is left empty; the start values
    // test shows programa filled in automatic mode.
    EXPECT_EQ(form.programa, "");
    EXPECT_EQ(form.sAtualizandoVersao, "atualizandoVersao20261221");
    EXPECT_TRUE(form.conexao.binario);
  }
}

// Started in a folder that no drive of [unidades] holds, the window names that folder and the
// setting instead of a made-up path, and touches nothing: neither the folder's old updaters nor
// the drive's folder of the same name.
TEST(FormVersaoStart, AStartFolderOnNoDriveIsRefusedNamingItAndTheSetting) {
  UpdaterFixture f;
  write_file(f.start / "versaoERP.exe", "antigo");
  f.make_installation();
  f.session.paths().map_drive('C', f.inst);  // the start folder is now on no drive
  for (bool automatic : {false, true}) {
    SCOPED_TRACE(automatic);
    // Both modes share one fixture, so the box of the first round must go before the second is
    // counted.
    f.ui().clear();
    FORMVERSAO form(f.session, f.installer, f.archive);
    form.Init(automatic ? StartValues{Value("A"), Value("C:\\"), Value("I"), false, Value(false)} : StartValues{});
    // Automatic mode shows the path it was given. Manual mode would show the start folder, which
    // has no Windows name here, so the box stays empty.
    EXPECT_EQ(form.controls().caminho, automatic ? "C:\\" : "");
    form.botaoatualiza_Click();
    ASSERT_EQ(f.ui().boxes().size(), 1u);
    const std::string shown = f.ui().boxes()[0].text;
    EXPECT_NE(shown.find(f.start.string()), std::string::npos) << shown;
    EXPECT_NE(shown.find("[unidades]"), std::string::npos) << shown;
    EXPECT_EQ(form.controls().status, lit("Erro encontrado."));
    EXPECT_EQ(f.installer.calls, 0);
  }
  // Init removes a file of this name from a start folder that lies on a drive, as a later test
  // shows, so its survival proves that the clean-up was skipped.
  EXPECT_EQ(read_file(f.start / "versaoERP.exe"), "antigo");
}

// A text as first value means automatic mode and false means manual; "C" also sets implantacao,
// while "X" and "cx" do not. "I" and "Inst" set instalacao, "U" and an empty text do not. Quotes
// around the path are taken off.
TEST(FormVersaoStart, StartValuesSetTheModes) {
  struct Case {
    StartValues start;
    bool automatico, implantacao, instalacao;
    std::string caminho;  // "" : the start folder
  };
  const std::vector<Case> cases = {
      {{}, false, false, false, ""},
      {{Value("C"), Value("\"C:\\LOJA\\\""), Value("I"), false, Value(false)}, true, true, true, "C:\\LOJA\\"},
      {{Value("X"), Value("C:\\LOJA\\"), Value("U"), false, Value(false)}, true, false, false, "C:\\LOJA\\"},
      {{Value("cx"), Value(false), Value("Inst"), false, Value(false)}, true, false, true, ""},
      {{Value(false), Value("C:\\OUTRA\\"), Value(""), true, Value(false)}, false, false, false, ""},
  };
  for (const auto& c : cases) {
    UpdaterFixture f;
    write_file(f.start / "Balcao.exe", "MZ");
    FORMVERSAO form(f.session, f.installer, f.archive);
    form.Init(c.start);
    EXPECT_EQ(form.automatico, c.automatico);
    EXPECT_EQ(form.implantacao, c.implantacao);
    EXPECT_EQ(form.instalacao, c.instalacao);
    EXPECT_EQ(form.bVeioInstalacao, c.start.tbVeioInstalacao);
    if (c.automatico) {
      EXPECT_EQ(form.controls().caminho, c.caminho);
      EXPECT_EQ(form.programa, "Balcao");  // detected where the updater started
    } else {
      EXPECT_EQ(form.controls().caminho, f.win(f.start));
    }
    EXPECT_FALSE(form.controls().cmdLog_visible);
    EXPECT_FALSE(form.controls().cboFiscal_visible);
    // The fiscal choice has its default even while the box is hidden, so code that reads it finds
    // a defined value.
    EXPECT_EQ(form.cboFiscal_index(), 1);
    EXPECT_EQ(form.controls().cboFiscal.display_value, lit("Não atualizar Fiscal"));
  }
}

// Of the nine files Init removes five, matching names without regard to case: V_ERP2.zip,
// v_erp.zip, versao.exe, VERSAOERP.EXE and atualizaversaoERP.exe.
TEST(FormVersaoStart, RemovesOldPackagesAndUpdatersButNotTheCurrentPackage) {
  UpdaterFixture f;
  for (const char* name : {"V_ERP2.zip", "v_erp.zip", "versao.exe", "VERSAOERP.EXE", "atualizaversao.exe",
                           "atualizaversaoERP.exe", "V_Keldora.zip", "V_Escritorio.zip", "versao.ini"})
    write_file(f.start / name, "x");
  // An updater that runs from its file keeps it.
  RunningProgram running(f.start / "atualizaversao.exe");
  // The program above must be running before Init, which does the removing. RunningProgram also
  // replaces the one-letter file of that name with a real executable.
  FORMVERSAO form(f.session, f.installer, f.archive);
  form.Init({});
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(f.start)) left.push_back(e.path().filename().string());
  // A directory is listed in no fixed order. After sorting by bytes the names with a capital V
  // come before those in small letters.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"V_Escritorio.zip", "V_Keldora.zip", "atualizaversao.exe", "versao.ini"}));
}

TEST(FormVersaoStart, ChoosingAPackageTakesItsFolder) {
  UpdaterFixture f;
  FORMVERSAO form(f.session, f.installer, f.archive);
  form.Init({});
  // One choice is scripted, so the first click uses it up and the second finds none, which acts as
  // a cancel.
  f.ui().choose("C:\\PACOTES\\NOVO\\V_Escritorio.zip");
  form.Command3_Click();
  EXPECT_EQ(form.controls().caminho, "C:\\PACOTES\\NOVO\\");
  form.Command3_Click();  // cancelled: unchanged
  EXPECT_EQ(form.controls().caminho, "C:\\PACOTES\\NOVO\\");
  // Typed text is turned to capitals, accented letters included.
  form.type_caminho("c:\\loja\\balcão\\");
  EXPECT_EQ(form.controls().caminho, platform::text::upper("c:\\loja\\balcão\\"));
}

// Every value the countdown label took, in order.
struct CountdownView : updater::FormVersaoView {
  std::vector<std::string> shown;
  void changed(const FORMVERSAO& form, updater::FormVersaoControl control) override {
    // The view is told of changes to other controls too. The label is copied at the moment of the
    // change, because the form keeps only its latest text.
    if (control == updater::FormVersaoControl::statusTimer) shown.push_back(form.controls().statusTimer);
  }
};

// The label takes 29 values during the 30 seconds: the 28 numbers from 29 down to 2, then the
// blank. Neither 30 nor 1 is shown.
TEST(FormVersaoCountdown, ThirtySecondsShownFrom29To2ThenBlank) {
  UpdaterFixture f;
  FORMVERSAO form(f.session, f.installer, f.archive);
  form.Init({});
  CountdownView view;
  // Set after Init, so that only changes made by the countdown are recorded.
  form.set_view(&view);
  form.ativaArquivoConexao();
  std::vector<std::string> expected;
  for (int n = 29; n >= 2; --n) expected.push_back(" (" + std::to_string(n) + ") ");
  expected.push_back("");
  EXPECT_EQ(view.shown, expected);
  EXPECT_EQ(f.clock().elapsed(), std::chrono::seconds(30));
  EXPECT_FALSE(form.TimerGeral_running());
  // The file outlives the countdown, because it tells the connection program to stay closed during
  // the update; fechaArquivoConexao takes it away.
  EXPECT_EQ(read_file(f.start / "atualizandoVersao20261221"), "21/12/2026");
  EXPECT_EQ(form.controls().status, lit("Verificando e fechando conexão automática..."));
  form.fechaArquivoConexao();
  EXPECT_FALSE(fs::exists(f.start / "atualizandoVersao20261221"));
}

TEST(FormVersaoCountdown, AKeyPressEndsTheWait) {
  UpdaterFixture f;
  FORMVERSAO form(f.session, f.installer, f.archive);
  form.Init({});
  CountdownView view;
  form.set_view(&view);
  // The wait runs second by second between the ticks; a key in its eleventh second.
  f.ui().press_key_during_wait(10, std::chrono::milliseconds(400));
  form.ativaArquivoConexao();
  // Ten whole seconds and 400 ms of the next one: 10 x 1000 + 400 = 10400 ms. The key ends the
  // wait at once and not at the next tick.
  EXPECT_EQ(f.clock().elapsed(), std::chrono::milliseconds(10400));
  ASSERT_FALSE(view.shown.empty());
  EXPECT_EQ(view.shown.front(), " (29) ");
  // Ending early must blank the label and stop the timer just as running out does, or an old
  // number would stay on the window.
  EXPECT_EQ(view.shown.back(), "");
  EXPECT_FALSE(form.TimerGeral_running());
}

TEST(FormVersaoClosing, RemovesControlFilesAndSchedulingFiles) {
  UpdaterFixture f;
  f.make_installation();
  for (const auto& folder : {f.inst, f.data})
    for (const char* name : {"FecharSistema.Ctrl", "FecharSistemaAgora.Ctrl"}) write_file(folder / name, "x");
  write_file(f.data / "AgendamentoForaHorario.mem", "x");
  write_file(f.data / "FORMAGENDADORATUALIZACAOVERSAO.MEM", "x");
  write_file(f.data / "CADDES.DBF", "tabela");
  // The folder changes before the form is made, so that Init and the closing work on the
  // installation and not on the empty start folder.
  [[maybe_unused]] auto moved = f.session.paths().change_folder(f.inst.string());
  FORMVERSAO form(f.session, f.installer, f.archive);
  form.Init({});
  // No update has run to fill this field, so the test names the data folder itself; the closing
  // uses it to find the files to remove there.
  form.sCaminhoBaseDados = f.win(f.data);
  write_file(f.inst / form.sAtualizandoVersao, "21/12/2026");
  form.Command1_Click();
  EXPECT_TRUE(form.released());
  EXPECT_TRUE(form.destroyed());
  // The whole tree is compared, so a forgotten control or scheduling file fails the test, and so
  // does a table removed by mistake.
  EXPECT_EQ(tree(f.data), (std::map<std::string, std::string>{{"CADDES.DBF", "tabela"}}));
  EXPECT_FALSE(fs::exists(f.inst / "FecharSistema.Ctrl"));
  EXPECT_FALSE(fs::exists(f.inst / "FecharSistemaAgora.Ctrl"));
  EXPECT_FALSE(fs::exists(f.inst / form.sAtualizandoVersao));
}

TEST(FormVersaoClosing, WithoutARunTheDataFolderComesFromCaminhoMem) {
  UpdaterFixture f;
  f.make_installation();
  for (const char* name : {"FecharSistema.Ctrl", "FecharSistemaAgora.Ctrl"}) write_file(f.data / name, "x");
  [[maybe_unused]] auto moved = f.session.paths().change_folder(f.inst.string());
  FORMVERSAO form(f.session, f.installer, f.archive);
  form.Init({});
  form.Release();
  EXPECT_FALSE(fs::exists(f.data / "FecharSistema.Ctrl"));
  EXPECT_FALSE(fs::exists(f.data / "FecharSistemaAgora.Ctrl"));
}

}  // namespace
}  // namespace keldora::testing
