// versao restaurar after real updates of a store: the previous executables, reports and (asked
// and confirmed) data come back byte for byte; it refuses as an update does while another
// terminal uses the suite, and refuses a .OLD that is not the one the update left.
#include <gtest/gtest.h>

#include "platform/text/text.h"
#include "updater/install/store.h"
#include "updater/journal/journal.h"
#include "updater/rollback/restauracao.h"
#include "updater/window/updater_fixture.h"
#include "updater/install/archive_service.h"

namespace keldora::testing {
namespace {

using platform::text::lit;
using platform::ui::Answer;

// Collects the status texts in the order the form shows them. Empty ones are left out, so back()
// is the last text the user could read.
class Statuses : public updater::FormVersaoView {
 public:
  void changed(const updater::FORMVERSAO& form, updater::FormVersaoControl control) override {
    if (control == updater::FormVersaoControl::status && !form.controls().status.empty())
      lines.push_back(form.controls().status);
  }
  std::vector<std::string> lines;
};

// "versao restaurar C:\LOJA\" in the store: manual mode, installation mode, as versao starts.
bool restaurar(Store& s, bool dados, std::vector<std::string>* statuses = nullptr) {
  (void)s.t->session.paths().change_folder("C:\\LOJA\\");
  // The rollback takes the installer's place in the ordinary update window, so it runs through the
  // same button and the same checks as an update. It and the archive are declared before the form
  // and so outlive it.
  updater::Restauracao rollback(dados);
  TestArchive archive;
  updater::FORMVERSAO form(s.t->session, rollback, archive);
  Statuses view;
  form.set_view(&view);
  form.instalacao = true;
  form.set_caminho("C:\\LOJA\\");
  form.botaoatualiza_Click();
  // The view is declared after the form and is destroyed first, so the form must let go of it
  // before the function returns.
  form.set_view(nullptr);
  // Copied on failure as well, since the refusal tests read the last status.
  if (statuses) *statuses = view.lines;
  return form.last_install_succeeded();
}

// Every file and folder of the store (without the journal and the in-use marker).
std::map<std::string, std::string> everything(const fs::path& root) {
  auto all = tree(root);
  // A rollback writes its own records to the journal, so that file would differ even where nothing
  // else changed. The names are compared by their ending, which finds them in whichever folder
  // they lie.
  std::erase_if(all, [](const auto& f) { return f.first.ends_with("ATUALIZACAO.LOG") || f.first.ends_with("sistemaEmUso"); });
  return all;
}

// A store with two programs, a customer's report, a standard report and a report the package
// takes away, updated once in update mode (so with its data backup).
struct UpdatedStore {
  Store s;
  std::map<std::string, std::string> loja_before, dados_before;
  UpdatedStore() {
    Store::put(s.loja, {{"Fabrica.exe", "fabrica 1"}});
    // CADPRO.DBF shows whether data were restored, as it is written again after the update.
    // rel_padraoRetrato.FRX is not in the package, which is why the update takes it away.
    Store::put(s.dados, {{"CADPRO.DBF", "produtos de antes"}, {"RELVENDAS.FRX", "vendas do cliente"},
                         {"RELCAIXA_PADRAO.FRX", "caixa 1"}, {"RELCAIXA_PADRAO.FRT", "memo caixa 1"},
                         {"rel_padraoRetrato.FRX", "retrato 1"}});
    s.package({{"Fabrica.exe", "fabrica 2"}, {"Escritorio.exe", "escritorio 2"}, {"RELCAIXA_PADRAO.FRX", "caixa 2"},
               {"RELCAIXA_PADRAO.FRT", "memo caixa 2"}, {"RELVENDAS.FRX", "vendas 2"}},
              "V_Keldora");
    // Both snapshots must be taken before run(); they are what the rollback is measured against.
    loja_before = tree(s.loja);
    dados_before = tree(s.dados);
    EXPECT_TRUE(s.run());
    EXPECT_EQ(read_file(s.loja / "Fabrica.exe"), "fabrica 2");
    EXPECT_FALSE(fs::exists(s.dados / "rel_padraoRetrato.FRX"));
    // Drops the update's own messages, so the tests count and read those of the rollback.
    s.t->ui().clear();
    // The store works on after the update.
    write_file(s.dados / "CADPRO.DBF", "produtos de depois");
  }
};

// Rolls back without asking for data: programs and reports return to the snapshots, while
// CADPRO.DBF keeps what was written after the update.
TEST(Restauracao, GivesBackThePreviousExecutablesAndReportsAndOnlyThen) {
  UpdatedStore u;
  Store& s = u.s;
  std::vector<std::string> statuses;
  ASSERT_TRUE(restaurar(s, false, &statuses));
  for (const char* exe : {"Escritorio.exe", "Fabrica.exe"}) EXPECT_EQ(read_file(s.loja / exe), u.loja_before.at(exe)) << exe;
  for (const char* report : {"RELVENDAS.FRX", "RELCAIXA_PADRAO.FRX", "RELCAIXA_PADRAO.FRT", "rel_padraoRetrato.FRX"})
    EXPECT_EQ(read_file(s.dados / report), u.dados_before.at(report)) << report;
  EXPECT_EQ(read_file(s.dados / "CADPRO.DBF"), "produtos de depois");  // data only when asked
  EXPECT_EQ(statuses.back(), lit("Versão anterior restaurada."));
  ASSERT_EQ(s.messages().size(), 1u);
  // The count of 4 takes in RELVENDAS.FRX, for which the journal list below expects no relatorio
  // record; that list has three.
  EXPECT_EQ(s.messages()[0], lit("Versão anterior restaurada: Fabrica.EXE, Escritorio.EXE; 4 relatório(s) de RelatorioAnterior."));

  auto entries = updater::journal::read(s.dados / "ATUALIZACAO.LOG");
  std::vector<std::string> events;
  bool in_rollback = false;
  for (const auto& e : entries) {
    // Each inicio sets the flag anew, so the records of the update are passed over and those of
    // the rollback kept.
    if (e.event == "inicio") in_rollback = e.field(0) == "restauracao";
    // The first field is added just for executables and reports; for the other events the name is
    // enough, which keeps this list free of message texts.
    if (in_rollback) events.push_back(e.event + (e.event == "executavel" || e.event == "relatorio" ? " " + e.field(0) : ""));
  }
  // The order counts: executables in the order the update recorded them, then the reports, then
  // the result.
  EXPECT_EQ(events, (std::vector<std::string>{"inicio", "executavel C:\\LOJA\\Fabrica.EXE", "executavel C:\\LOJA\\Escritorio.EXE",
                                              "relatorio RELCAIXA_PADRAO.FRT", "relatorio RELCAIXA_PADRAO.FRX",
                                              "relatorio rel_padraoRetrato.FRX", "resultado", "fim"}));

  // A second run finds everything in place and changes nothing.
  const auto after = everything(s.c);
  s.t->ui().clear();
  EXPECT_TRUE(restaurar(s, false));
  EXPECT_EQ(everything(s.c), after);
}

// The file no longer holds the "caixa 2" that the update wrote, so putting "caixa 1" back would
// destroy the customer's work. The decision is made file by file: the .FRT of the same report does
// go back. The four reports split into 3 restored and 1 kept.
TEST(Restauracao, AReportTheCustomerChangedAfterTheUpdateIsKept) {
  UpdatedStore u;
  Store& s = u.s;
  write_file(s.dados / "RELCAIXA_PADRAO.FRX", "caixa mudado pelo cliente");
  ASSERT_TRUE(restaurar(s, false));
  EXPECT_EQ(read_file(s.dados / "RELCAIXA_PADRAO.FRX"), "caixa mudado pelo cliente");
  EXPECT_EQ(read_file(s.dados / "RELCAIXA_PADRAO.FRT"), "memo caixa 1");
  EXPECT_EQ(read_file(s.loja / "Fabrica.exe"), "fabrica 1");
  EXPECT_EQ(s.messages().back(), lit("Versão anterior restaurada: Fabrica.EXE, Escritorio.EXE; 3 relatório(s) de "
                                     "RelatorioAnterior; 1 relatório(s) alterado(s) depois da atualização mantido(s)."));
}

TEST(Restauracao, DataComeBackFromTheBackupOnlyWhenConfirmed) {
  UpdatedStore u;
  Store& s = u.s;
  const auto before = everything(s.c);
  // The answer has to be queued before the call, because the question is asked inside it.
  s.ui().answer(Answer::No);
  std::vector<std::string> statuses;
  EXPECT_FALSE(restaurar(s, true, &statuses));
  ASSERT_EQ(s.t->ui().boxes().size(), 1u);
  // Only the end of the question is compared; the text before it is left open.
  EXPECT_TRUE(s.t->ui().boxes()[0].text.ends_with(lit("O que foi gravado depois dela será perdido. Confirma a restauração dos dados?")));
  EXPECT_EQ(statuses.back(), lit("Erro encontrado."));
  // A No also leaves the executables alone, so the question has to come before the first file is
  // replaced.
  EXPECT_EQ(everything(s.c), before);

  s.t->ui().clear();
  s.ui().answer(Answer::Yes);
  ASSERT_TRUE(restaurar(s, true));
  // This overwrites "produtos de depois" with the content that the update's backup saved.
  EXPECT_EQ(read_file(s.dados / "CADPRO.DBF"), "produtos de antes");
  EXPECT_EQ(read_file(s.loja / "Fabrica.exe"), "fabrica 1");
  // is_empty throws for a missing path, so TEMP has to be there still, with nothing unpacked left
  // in it.
  EXPECT_TRUE(fs::is_empty(s.dados / "TEMP"));
}

// Each case spoils one thing in a freshly updated store, asks for a rollback with data, and
// expects the exact message, the final status and an untouched drive C.
TEST(Restauracao, RefusesAndChangesNothing) {
  struct Case {
    const char* what;
    // The second argument lets a case hand its other terminal to the loop, which keeps it alive
    // while the rollback runs.
    std::function<void(UpdatedStore&, std::unique_ptr<OtherTerminal>&)> arrange;
    std::string message;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"another terminal uses the suite",
       [](UpdatedStore& u, std::unique_ptr<OtherTerminal>& other) {
         // The table must exist before the other terminal can hold it open.
         write_file(u.s.dados / "CADDES.DBF", "tabela");
         other = std::make_unique<OtherTerminal>("shared", u.s.dados / "CADDES.DBF");
         u.s.ui().answer(Answer::No);  // not closing the other terminals
       },
       lit("Essa rotina só pode ser executada com apenas um usuário utilizando o sistema."),
       lit("Programa aberto na atualização.")},
      {"a .OLD that another update left",
       [](UpdatedStore& u, std::unique_ptr<OtherTerminal>&) { write_file(u.s.loja / "Escritorio.OLD", "outra"); },
       lit("A cópia \"C:\\LOJA\\Escritorio.OLD\" não é a do executável que a última atualização substituiu. Nada foi restaurado."),
       lit("Erro encontrado.")},
      {"a .OLD gone",
       [](UpdatedStore& u, std::unique_ptr<OtherTerminal>&) { fs::remove(u.s.loja / "Fabrica.OLD"); },
       lit("Cópia anterior não localizada \"C:\\LOJA\\Fabrica.OLD\". Nada foi restaurado."), lit("Erro encontrado.")},
      {"a journal naming a file the update never replaces",
       [](UpdatedStore& u, std::unique_ptr<OtherTerminal>&) {
         // With a cmd.OLD in place, a missing copy cannot be the reason for the refusal; it has to
         // come from the name itself.
         write_file(u.s.windows / "System32" / "cmd.OLD", "outro programa");
         std::string journal = read_file(u.s.dados / "ATUALIZACAO.LOG");
         // The added records open a new update, so this becomes the last one, the one a rollback
         // would undo.
         write_file(u.s.dados / "ATUALIZACAO.LOG",
                    journal + "25/12/2026 10:00:00\tinicio\tatualizacao\r\n25/12/2026 10:00:00\texecutavel\t"
                              "C:\\WINDOWS\\System32\\cmd.exe\t-\t-\r\n25/12/2026 10:00:00\texecutavel\t"
                              "C:\\WINDOWS\\System32\\cmd.exe\tab\tcd\r\n");
       },
       lit("ATUALIZACAO.LOG nomeia um executável que a atualização não substitui: \"C:\\WINDOWS\\System32\\cmd.exe\". "
           "Nada foi restaurado."),
       lit("Erro encontrado.")},
      {"data asked for without a backup",
       [](UpdatedStore& u, std::unique_ptr<OtherTerminal>&) {
         // The V*.WMF backups lie in this folder. fs::remove throws on a folder that is not empty,
         // so this works while Windows holds just files and empty folders.
         for (const auto& e : fs::directory_iterator(u.s.windows)) fs::remove(e.path());
       },
       lit("Nenhuma cópia de segurança dos dados (V*.WMF) em \"C:\\WINDOWS\\\". Nada foi restaurado."),
       lit("Erro encontrado.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UpdatedStore u;
    // Declared after the store, so the other terminal is gone before the store is taken down.
    std::unique_ptr<OtherTerminal> other;
    c.arrange(u, other);
    // Taken after arrange, so the damage done by the case is not counted as a change.
    const auto before = everything(u.s.c);
    std::vector<std::string> statuses;
    EXPECT_FALSE(restaurar(u.s, true, &statuses));
    auto messages = u.s.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), c.message);
    EXPECT_EQ(statuses.back(), c.status);
    EXPECT_EQ(everything(u.s.c), before);
  }
}

// The update needed the fiscal option to find the store front on E, but restaurar sets no such
// option, so the rollback has to find the place without it.
TEST(Restauracao, TheStoreFrontComesBackWhereverTheUpdateFoundIt) {
  Store s;
  fs::path e = s.t->folder.path() / "E";
  Store::put(e / "BALCAO2000", {{"Balcao.exe", "balcao de E"}});
  s.t->session.settings().set("unidades", "E", e.string());
  s.t->session.apply_settings();
  s.package({{"Escritorio.exe", "escritorio novo"}, {"Balcao.exe", "balcao novo"}});
  ASSERT_TRUE(s.run({}, [](updater::FORMVERSAO& form) { form.set_cboFiscal_index(2); }));
  ASSERT_EQ(read_file(e / "BALCAO2000" / "Balcao.exe"), "balcao novo");
  ASSERT_TRUE(restaurar(s, false));
  EXPECT_EQ(read_file(e / "BALCAO2000" / "Balcao.exe"), "balcao de E");
  EXPECT_EQ(read_file(s.loja / "Escritorio.exe"), "escritorio antigo");
}

// No update ran here, so there is no record of what was replaced, and an .OLD beside its program
// is enough. Fabrica.exe has no copy and is left as it is.
TEST(Restauracao, WithoutAJournalTheSuitesOldCopiesAreTaken) {
  Store s;
  Store::put(s.loja, {{"Escritorio.OLD", "escritorio de antes"}, {"Fabrica.exe", "fabrica sem copia"}});
  ASSERT_TRUE(restaurar(s, false));
  EXPECT_EQ(read_file(s.loja / "Escritorio.exe"), "escritorio de antes");
  EXPECT_EQ(read_file(s.loja / "Fabrica.exe"), "fabrica sem copia");

  // A store with neither journal nor .OLD copy has nothing to go back to, which counts as a
  // failure.
  Store bare;
  EXPECT_FALSE(restaurar(bare, false));
  EXPECT_EQ(bare.messages().back(), lit("Não há versão anterior para restaurar: nenhuma cópia .OLD de executável substituído."));
}

}  // namespace
}  // namespace keldora::testing
