// ImpressaoGeral over a layout the test builds: the modes, the copies, the hooks of the ".Fri"
// file, the temporary copy of the layout, damaged layouts; by name in a session and through the
// keldora program.
#include "library/business/impressao.h"
#include "library/business/notafiscal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "helpers/run_program.h"
#include "platform/report/layout_builder.h"
#include "platform/report/pdf_check.h"
#include "platform/session/unique_name.h"
#include "platform/tables/data_session.h"
#include "platform/tables/language/language.h"
#include "platform/text/text.h"
#include "support/test_session.h"

namespace keldora::testing {
namespace {

using platform::Value;
namespace tables = platform::tables;
using platform::ui::UiEvent;

// Returns the layout files and their memo files in a fixed order. The extension is compared
// without regard to case because the temporary copy gets upper-case extensions while the test's
// own layouts use lower case.
std::vector<std::string> layouts_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string ext = platform::text::upper(e.path().extension().string());
    if (ext == ".FRX" || ext == ".FRT") names.push_back(e.path().filename().string());
  }
  // Directory iteration has no defined order. In this sort "." comes before letters and digits, so
  // "rel.frx" precedes a copy named "rel" plus a unique name, and the tests index the list on that
  // basis.
  std::sort(names.begin(), names.end());
  return names;
}

// The items table selected in work area 3, a layout "rel" beside it, the library's routines,
// and a routine the hooks call to see which layout files exist while printing.
struct Impressao : TestSession {
  // The hook routine captures this object, so an instance must stay where it was built for as long
  // as its session can call the routine.
  Impressao() {
    tables::install_table_language(session);
    library::register_impressao(session);
    session.routines().load_library("funcoesprincipal");
    session.routines().define("funcoesprincipal", "vejaRelatorios", [this](platform::Session&, platform::Arguments&) {
      seen_during_print = layouts_in(folder.path());
      return Value(true);
    });
    EXPECT_TRUE(write_items(folder / "itens.dbf", sample_items()));
    auto& data = tables::data_session(session);
    EXPECT_TRUE(data.select(3).ok());
    EXPECT_TRUE(data.use(folder / "itens.dbf").ok());
    EXPECT_TRUE(sample_layout().write(folder / "rel.frx"));
    // Sends printer output to a file in the scratch folder, where the tests can read the job
    // without a real printer.
    session.settings().set("impressao", "arquivo", (folder / "impressora.prn").string());
  }
  // Calls the routine by name, as a program would. A failed call is recorded as a test failure and
  // gives an empty value, so the caller's comparison still runs.
  Value imprime(std::vector<Value> args) {
    auto r = session.routines().call(session, "ImpressaoGeral", std::move(args));
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
    return r ? *r : Value();
  }
  // Counts the printer choices in the transcript; each comparison adds 0 or 1.
  int printer_dialogs() {
    int n = 0;
    for (const auto& e : ui().transcript()) n += e.kind == UiEvent::Kind::PrinterChoice;
    return n;
  }
  std::vector<platform::ui::MessageBox> boxes(platform::ui::Icon icon) {
    std::vector<platform::ui::MessageBox> found;
    for (const auto& b : ui().boxes())
      if (b.icon == icon) found.push_back(b);
    return found;
  }
  std::vector<std::string> seen_during_print;
};

TEST(ImpressaoGeral, ModeAWritesTheFileFromATemporaryCopyThatIsThenRemoved) {
  Impressao t;
  // The hook runs in the middle of the call, which is the only moment the temporary copy can be
  // observed.
  write_file(t.folder / "rel.Fri", "COMANDO=vejaRelatorios()\r\n");
  EXPECT_EQ(t.imprime({Value("rel"), Value("a"), Value(1), Value("saida.pdf")}), Value(true));
  const std::string text = pdf_text(t.folder / "saida.pdf");
  EXPECT_NE(text.find("Caderno"), std::string::npos) << text;
  EXPECT_NE(text.find("Borracha"), std::string::npos) << "no filter on this table";
  // While it printed, the copy "rel" + a unique name lay beside the layout, with its memo file.
  ASSERT_EQ(t.seen_during_print.size(), 4u);
  EXPECT_EQ(t.seen_during_print[0], "rel.frt");
  EXPECT_EQ(t.seen_during_print[1], "rel.frx");
  // The name is "rel", then ten characters of unique name, then the extension, so the unique part
  // starts at position 3 and the extension at 13. The .FRT sorts just before the .FRX, hence index
  // 3 here and index 2 for the memo file.
  const std::string copy = t.seen_during_print[3];
  EXPECT_TRUE(platform::is_unique_name(copy.substr(3, 10))) << copy;
  EXPECT_EQ(copy.substr(13), ".FRX");
  EXPECT_EQ(t.seen_during_print[2], copy.substr(0, 13) + ".FRT");
  // Only the original pair remains, so both files of the copy were deleted.
  EXPECT_EQ(layouts_in(t.folder.path()), (std::vector<std::string>{"rel.frt", "rel.frx"}));
  EXPECT_EQ(tables::data_session(t.session).selected(), 3);
}

// The invoice chooses its layout and prints it through the report engine: a direct call in
// mode "A" writes the PDF under a unique name, from the items the caller has selected.
TEST(ImpressaoGeral, TheInvoicePrintsTheLayoutItChoosesThroughTheEngine) {
  Impressao t;
  auto& data = tables::data_session(t.session);
  // One-row cursors in place of the host's company and cost centre tables. Their blank records
  // leave the logical fields false and the number of copies at zero.
  for (auto [alias, fields] : {std::pair{"cadUsu", "empre C(3), ped L, nviasr N(2)"},
                               {"CENTRO_CUSTO", "centr C(3), imprigrade L"}}) {
    auto made = data.create_cursor(alias, *tables::parse_field_list(fields));
    ASSERT_TRUE(made.ok()) << alias;
    ASSERT_TRUE((*made)->append_blank().ok());
  }
  // Opening the cursors may have changed the selected area, and the invoice must print the items
  // table in area 3.
  ASSERT_TRUE(data.select(3).ok());
  ASSERT_TRUE(sample_layout().write(t.folder / "notaFiscalR.frx"));
  library::IMPRIMI_NOTAFISCAL(t.session, "A", true, false);
  EXPECT_TRUE(t.ui().boxes().empty());
  // The PDF gets a unique name, so it is found by its extension; requiring exactly one also rules
  // out a second print.
  std::vector<fs::path> pdfs;
  for (const auto& e : fs::directory_iterator(t.folder.path()))
    if (e.path().extension() == ".pdf") pdfs.push_back(e.path());
  ASSERT_EQ(pdfs.size(), 1u);
  const std::string text = pdf_text(pdfs.front());
  EXPECT_NE(text.find("Caneta"), std::string::npos) << text;
  EXPECT_NE(text.find("Caderno"), std::string::npos) << text;
  EXPECT_EQ(data.selected(), 3);
}

TEST(ImpressaoGeral, ALayoutWhoseNameBeginsWithAnUnderscoreIsPrintedWithoutACopy) {
  Impressao t;
  ASSERT_TRUE(sample_layout().write(t.folder / "_rel.frx"));
  write_file(t.folder / "_rel.Fri", "COMANDO=vejaRelatorios()\r\n");
  EXPECT_EQ(t.imprime({Value("_rel"), Value("A"), Value(1), Value("saida.pdf")}), Value(true));
  // No third pair appears while printing. "_" sorts before "r", which puts the underscored layout
  // first.
  EXPECT_EQ(t.seen_during_print, (std::vector<std::string>{"_rel.frt", "_rel.frx", "rel.frt", "rel.frx"}));
  EXPECT_NE(pdf_text(t.folder / "saida.pdf").find("Caneta"), std::string::npos);
}

TEST(ImpressaoGeral, TheHooksRunBeforeAndAfterPrintingWithTheCallersWorkAreaSelected) {
  Impressao t;
  auto b = sample_layout();
  // Adds a field that prints gcTitulo, so its text in the PDF proves that the hook ran before the
  // report was rendered.
  b.field(0, 3000, 5000, 2000, 40000, "gcTitulo");
  ASSERT_TRUE(b.write(t.folder / "rel.frx"));
  // The part up to the first quote takes 21 characters and the x's bring it to 191. The
  // 200-character limit then falls inside 'cortado', after "cort", and leaves an unclosed string
  // that can't be executed.
  const std::string long_line = "COMANDO = gcLonga = '" + std::string(170, 'x') + "' + 'cortado'";
  // The upper-case file name and the mixed spelling and spacing of the keys check that none of
  // this matters. The first line declares the variables public so that they outlive the hook; one
  // that is never assigned stays false, which is how the ignored lines are detected.
  write_file(t.folder / "REL.FRI",
             "comando=PUBLIC gcTitulo, gcAntes, gcDepois, gbAntes, gbDepois, gnNunca, gcLonga\r\n"
             "  Comando  =gcTitulo = 'DO GANCHO'\r\n"
             "COMANDO = gcAntes = ALIAS()\r\n"
             "COMANDO = gbAntes = FILE('saida.pdf')\r\n"
             "COMANDO = SELECT 0\r\n"  // the print still starts from the caller's area
             "=COMANDO = gnNunca = 1\r\n"
             "sem sinal de igual\r\n"
             "OUTRA = gnNunca = 2\r\n"
             "comando final = gcDepois = 'fim ' + ALIAS()\r\n"
             "COMANDO FINAL=gbDepois = FILE('saida.pdf')\n" +
                 long_line + "\r\n");
  EXPECT_EQ(t.imprime({Value("rel"), Value("A"), Value(1), Value("saida.pdf")}), Value(true));
  auto& v = t.session.variables();
  EXPECT_EQ(v.text("gcAntes"), "ITENS");
  EXPECT_EQ(v.text("gcDepois"), "fim ITENS");
  // Together with gbDepois this fixes the timing: the PDF doesn't exist when the first hooks run
  // and does when the final ones run.
  EXPECT_EQ(v.logical("gbAntes"), false);
  EXPECT_EQ(v.logical("gbDepois"), true);
  EXPECT_EQ(v.logical("gnNunca"), false) << "never assigned";
  EXPECT_EQ(v.logical("gcLonga"), false) << "a line is cut at 200 characters: its command fails";
  EXPECT_EQ(t.boxes(platform::ui::Icon::Stop).size(), 1u) << "the failing command is shown";
  const std::string text = pdf_text(t.folder / "saida.pdf");
  EXPECT_NE(text.find("DO GANCHO"), std::string::npos);
  EXPECT_NE(text.find("Caneta"), std::string::npos);
  // Area 3 is selected again although one hook executed SELECT 0.
  EXPECT_EQ(tables::data_session(t.session).selected(), 3);
}

// Exercises the parser alone, without printing: what goes to the list run before, what goes to the
// list run after, and what is ignored.
TEST(ImpressaoGeral, TheHookLinesAreReadAsTheirFirst200Characters) {
  const std::string pad(190, ' ');
  struct Case {
    std::string text;
    std::vector<std::string> before, after;
  };
  // Only the first "=" separates key from command, so "a = 'b=c'" stays whole. In the padded
  // COMANDO case the key and "=" take 8 characters and the blanks 190, which leaves room for just
  // "12" before the cut at 200; the leading blanks are then trimmed.
  const std::vector<Case> cases = {
      {"COMANDO=a = 1\r\ncomando final = b = 2\r\n", {"a = 1"}, {"b = 2"}},
      {" Comando Final =x\nCOMANDO  =  y  \n", {"y"}, {"x"}},
      {"=COMANDO=a\nCOMANDO\nCOMANDOS=a\nCOMANDO FINAL X=b\n", {}, {}},
      {"COMANDO=a = 'b=c'\n", {"a = 'b=c'"}, {}},
      {"COMANDO=" + pad + "123456789\n", {"12"}, {}},
      {pad + "   COMANDO=x\n", {}, {}},  // the "=" lies past the 200th character
  };
  for (const auto& c : cases) {
    auto g = library::leGanchosRelatorio(c.text);
    EXPECT_EQ(g.antes, c.before) << c.text;
    EXPECT_EQ(g.depois, c.after) << c.text;
  }
}

TEST(ImpressaoGeral, ModeIShowsThePrinterDialogForEachCopyAndSendsThePdf) {
  Impressao t;
  // One answer for each of the three copies, since the dialog opens again for every copy.
  for (int i = 0; i < 3; ++i) t.ui().choose("Laser");
  EXPECT_EQ(t.imprime({Value("rel"), Value("I"), Value(3)}), Value(true));
  EXPECT_EQ(t.printer_dialogs(), 3);
  const std::string job = read_file(t.folder / "impressora.prn");
  // A search limited to position 0, so the job must begin with the PDF header and not merely
  // contain it.
  EXPECT_EQ(job.rfind("%PDF-", 0), 0u);
  EXPECT_NE(pdf_text(t.folder / "impressora.prn").find("Caderno"), std::string::npos);
  // Cancelling the dialog prints nothing.
  fs::remove(t.folder / "impressora.prn");
  t.ui().choose(std::nullopt);
  // Cancelling isn't an error: the call still returns true, and the missing file shows that
  // nothing was sent.
  EXPECT_EQ(t.imprime({Value("rel"), Value("I")}), Value(true));
  EXPECT_FALSE(fs::exists(t.folder / "impressora.prn"));
}

// The viewer of the preview: a script that keeps the path it was given.
void viewer(Impressao& t) {
  const auto script = t.folder / "mostra.sh";
  // The path is written to a ".part" file and then renamed, so the waiting test can't see
  // mostrado.txt before its content is complete.
  write_file(script, "#!/bin/sh\necho \"$1\" > \"" + (t.folder / "mostrado.txt").string() + ".part\" && mv \"" +
                         (t.folder / "mostrado.txt").string() + ".part\" \"" + (t.folder / "mostrado.txt").string() +
                         "\"\n");
  // The script needs execute permission to be started as a program.
  fs::permissions(script, fs::perms::owner_all);
  t.session.settings().set("relatorio", "visualizador", script.string());
}

TEST(ImpressaoGeral, ModeVAndNoModeShowAPreviewFile) {
  // Value(false) only marks the case without a mode: it isn't passed on, and the call gets the
  // layout name alone.
  for (const Value& mode : {Value("V"), Value("v"), Value(false)}) {
    Impressao t;
    viewer(t);
    std::vector<Value> args{Value("rel")};
    if (!mode.is_logical()) args.push_back(mode);
    EXPECT_EQ(t.imprime(args), Value(true));
    // The viewer runs as a separate process and may finish after the call returns, so the test
    // waits up to 200 times 25 ms, which is 5 seconds.
    for (int i = 0; i < 200 && !fs::exists(t.folder / "mostrado.txt"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::string shown = read_file(t.folder / "mostrado.txt");
    ASSERT_FALSE(shown.empty()) << "the viewer was not started";
    // Removes the newline that echo added, leaving the bare path of the preview file.
    shown.pop_back();
    EXPECT_NE(pdf_text(shown).find("Caderno"), std::string::npos) << shown;
    EXPECT_EQ(t.printer_dialogs(), 0);
    // The preview file is still there after the call, because the viewer needs it, so the test
    // deletes it.
    fs::remove(shown);
  }
}

TEST(ImpressaoGeral, WithoutALayoutNameItIsFalseAndADamagedLayoutPrintsNothing) {
  Impressao t;
  EXPECT_EQ(t.imprime({}), Value(false));
  EXPECT_EQ(t.imprime({Value("  ")}), Value(false));
  ASSERT_TRUE(sample_layout().write(t.folder / "cortado.frx"));
  // Cutting 300 bytes off the end leaves a table shorter than its header declares.
  fs::resize_file(t.folder / "cortado.frx", fs::file_size(t.folder / "cortado.frx") - 300);
  ASSERT_TRUE(sample_layout().write(t.folder / "semmemo.frx"));
  fs::remove(t.folder / "semmemo.frt");
  // Covers a truncated layout, one without its memo file, the same damage under a name printed
  // without a copy, and a layout that doesn't exist. Each must return false, leave no PDF and show
  // a single error naming the layout.
  for (const char* layout : {"cortado", "semmemo", "_semmemo", "naoexiste"}) {
    if (std::string(layout) == "_semmemo") {
      fs::copy_file(t.folder / "semmemo.frx", t.folder / "_semmemo.frx");
    }
    t.ui().clear();
    EXPECT_EQ(t.imprime({Value(layout), Value("A"), Value(1), Value("saida.pdf")}), Value(false)) << layout;
    EXPECT_FALSE(fs::exists(t.folder / "saida.pdf")) << layout;
    auto errors = t.boxes(platform::ui::Icon::Stop);
    ASSERT_EQ(errors.size(), 1u) << layout;
    EXPECT_NE(errors[0].text.find(layout), std::string::npos) << errors[0].text;
  }
  EXPECT_EQ(layouts_in(t.folder.path()),
            (std::vector<std::string>{"_semmemo.frx", "cortado.frt", "cortado.frx", "rel.frt", "rel.frx", "semmemo.frx"}))
      << "no temporary copy is left behind";
}

// A real scheduler's queue (tools/cups-test.sh, as root) receives the PDF.
TEST(ImpressaoGeral, ModeIReachesACupsQueue) {
  // The variable gives the folder where the test queue leaves its output; without it the test is
  // skipped, since it needs a configured scheduler.
  const char* cups = std::getenv("KELDORA_TEST_CUPS");
  if (!cups || !*cups) GTEST_SKIP() << "KELDORA_TEST_CUPS is not set (tools/cups-test.sh start, as root)";
  Impressao t;
  // Replaces the file destination set by the constructor, so that the job goes to the chosen
  // queue.
  t.session.settings().set("impressao", "arquivo", "");
  const fs::path output = fs::path(cups) / "relatorio";
  // Removes the output of an earlier run, which would otherwise end the wait below at once.
  fs::remove(output);
  t.ui().choose("keldora_relatorio");
  EXPECT_EQ(t.imprime({Value("rel"), Value("I")}), Value(true));
  EXPECT_TRUE(t.boxes(platform::ui::Icon::Stop).empty()) << t.boxes(platform::ui::Icon::Stop)[0].text;
  // The scheduler handles the job on its own time, so the wait allows up to 300 times 100 ms, or
  // 30 seconds.
  for (int i = 0; i < 300 && !fs::exists(output); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(fs::exists(output));
  EXPECT_NE(pdf_text(output).find("Caderno"), std::string::npos);
}

TEST(ImpressaoGeral, TheKeldoraProgramReachesItByName) {
  ScratchFolder f;
  write_file(f / "keldora.ini", "[relatorio]\nvisualizador=\n");
  ASSERT_TRUE(write_items(f / "itens.dbf", sample_items()));
  ASSERT_TRUE(sample_layout().write(f / "rel.frx"));
  // Feeds the commands to the program's standard input, with the scratch folder as working
  // directory and its own configuration, so the user's settings play no part.
  auto run = run_captured({KELDORA_PROGRAM, "executar", "-"}, f.path(),
                          {"KELDORA_CONFIG=" + (f / "keldora.ini").string(), "PATH=/usr/bin:/bin"},
                          "USE itens\n? ImpressaoGeral('rel', 'A', 1, 'saida.pdf')\n? ImpressaoGeral()\n");
  EXPECT_EQ(run.status, 0) << run.err;
  // One line per call: true for the printed report and false for the call without a layout name.
  // The exit status stays 0 even so.
  EXPECT_EQ(run.out, ".T.\n.F.\n") << run.err;
  EXPECT_NE(pdf_text(f / "saida.pdf").find("Caderno"), std::string::npos);
}

}  // namespace
}  // namespace keldora::testing
