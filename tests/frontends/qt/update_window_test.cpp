// The update window on Qt, driven as a user would: its controls, hot keys, Escape, the countdown
// and the progress window during the run, automatic mode, and a whole update against the same
// update run without a window.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <random>

#include "frontends/qt/progress_window.h"
#include "frontends/qt/qt_text.h"
#include "frontends/qt/update_window.h"
#include "platform/text/text.h"
#include "updater/archive/package_archive.h"
#include "updater/install/atualiza.h"
#include "updater/install/store.h"
#include "updater/progress/termometro.h"
#include "window_fixture.h"

namespace keldora::testing {
namespace {

using frontends::qt::ProgressWindow;
using frontends::qt::UpdateWindow;
using frontends::qt::to_qt;
using platform::text::lit;

// The literals hold accented letters in UTF-8, so they are decoded explicitly before being
// compared with a widget's text.
QString u(const char* utf8) { return QString::fromUtf8(utf8); }

// Tries each kind of widget in turn. A kind not listed, such as the lstStatus list, gives a null
// QString, which compares equal to the empty text its row expects.
QString shown_text(QWidget* w) {
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
  if (auto* box = qobject_cast<QLineEdit*>(w)) return box->text();
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
  if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->currentText();
  return {};
}

// Counts the paintings of a widget.
class PaintCounter : public QObject {
 public:
  // Watching starts at construction, so paintings made before that are not in the count.
  explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
  int paints = 0;

 protected:
  // Returning false passes the event on, so the widget still paints as usual while being counted.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Keyboard focus and Alt shortcuts depend on the window being the active one, so this runs before
// keys are sent. The wait lasts at most one second and its result is ignored; the checks that
// follow show whether the keys arrived.
void activate(QWidget& window) {
  window.activateWindow();
  QApplication::setActiveWindow(&window);
  (void)QTest::qWaitForWindowActive(&window, 1000);
}

TEST(UpdateWindow, ShowsEveryControlWithItsTextAndState) {
  WindowFixture f;
  updater::FORMVERSAO form(f.session, f.installer, f.archive);
  form.Init({});
  UpdateWindow window(form, &f.ui());
  // The checks are handed over before run() because run() returns only when the window has closed.
  // They act on the live window, and the Escape at their end is what lets run() return.
  after_show([&] {
    save_picture(window, nullptr, "janela_antes_da_atualizacao");
    struct Row {
      const char* name;
      QString text;
      bool visible, enabled;
    };
    // A hidden control is still expected to be enabled: visible and enabled are separate states.
    // isVisible() also depends on the window itself being shown, so the table is only meaningful
    // while run() is active. The date in ult_atu is day first and matches the 10 January 2024 that
    // the fixture gives Escritorio.exe.
    const std::vector<Row> rows = {
        {"lblcaminho", u("Caminho"), true, true},
        {"caminho", u("C:\\LOJA\\"), true, true},
        {"Command3", u("..."), true, true},
        {"botaoatualiza", u("&Atualizar"), true, true},
        {"Command1", u(""), true, true},
        {"Label6", u("Ultima atualização:"), true, true},
        {"ult_atu", u("10/01/2024 12:00:00"), true, false},
        {"status", u(""), true, true},
        {"statusTimer", u(""), true, true},
        {"cmdNovidade", u("&Novidades"), false, true},
        {"cmdLog", u("&Mostrar LOG"), false, true},
        {"cboFiscal", u("Não atualizar Fiscal"), false, true},
        {"lstStatus", u(""), false, true},
    };
    for (const auto& row : rows) {
      // The lookup goes by object name, so renaming a widget's object name breaks its row even if
      // the member keeps its name.
      auto* w = window.findChild<QWidget*>(QString::fromLatin1(row.name));
      ASSERT_NE(w, nullptr) << row.name;
      EXPECT_EQ(shown_text(w), row.text) << row.name;
      EXPECT_EQ(w->isVisible(), row.visible) << row.name;
      EXPECT_EQ(w->isEnabled(), row.enabled) << row.name;
    }
    EXPECT_FALSE(window.caminho->isReadOnly());
    EXPECT_FALSE(window.botaoatualiza->icon().isNull());
    EXPECT_FALSE(window.Command1->icon().isNull());
    ASSERT_EQ(window.cboFiscal->count(), 2);
    EXPECT_EQ(window.cboFiscal->itemText(1), u("Versão criptografada"));
    EXPECT_EQ(window.lstStatus->count(), 0);
    EXPECT_EQ(window.windowTitle(), u("Atualização de Versão"));
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window.isModal());
    QTest::keyClick(&window, Qt::Key_Escape);
  });
  window.run();
  // Escape has to end the form's life as well as hide the window.
  EXPECT_TRUE(form.released());
  EXPECT_TRUE(form.destroyed());
  EXPECT_FALSE(window.isVisible());
}

TEST(UpdateWindow, HotKeysTheFolderBoxAndEscape) {
  WindowFixture f;
  updater::FORMVERSAO form(f.session, f.installer, f.archive);
  form.Init({});
  UpdateWindow window(form, &f.ui());
  after_show([&] {
    activate(window);
    // Entering the folder box selects all of it; letters typed turn upper case.
    window.caminho->setFocus();
    settle(50);
    EXPECT_EQ(window.caminho->selectedText(), u("C:\\LOJA\\"));
    // The typed text replaces the selected path. Were the selection lost, the old path would
    // remain in the box and the next comparison would fail.
    QTest::keyClicks(window.caminho, "c:\\outra\\pasta");
    EXPECT_EQ(window.caminho->text(), u("C:\\OUTRA\\PASTA"));
    // The form keeps its own copy of the folder, and it has to follow the box in upper case too.
    EXPECT_EQ(form.controls().caminho, "C:\\OUTRA\\PASTA");
    // The hidden buttons' keys open nothing.
    QTest::keyClick(&window, Qt::Key_N, Qt::AltModifier);
    QTest::keyClick(&window, Qt::Key_M, Qt::AltModifier);
    settle();
    // A viewer opened by either key would have become the active modal widget in place of this
    // window.
    EXPECT_EQ(QApplication::activeModalWidget(), &window);
    // Alt+A presses "Atualizar": a folder without the suite is refused.
    BoxAnswerer answers;
    QTest::keyClick(&window, Qt::Key_A, Qt::AltModifier);
    settle();
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].text, u("O programa de atualização deve ser executado a partir da pasta onde o "
                                      "sistema está instalado."));
    EXPECT_EQ(window.status->text(), u("Erro encontrado."));
    // The folder is refused before the installer is reached, so no call is counted.
    EXPECT_EQ(f.installer.calls, 0);
    form.set_caminho("C:\\LOJA\\");
    // The message box took the activation away, so the window is made active again before the next
    // Alt+A.
    activate(window);
    QTest::keyClick(&window, Qt::Key_A, Qt::AltModifier);
    settle();
    EXPECT_EQ(f.installer.calls, 1);
    EXPECT_EQ(answers.seen.size(), 1u);
    EXPECT_FALSE(form.released());  // manual mode: the window stays after a run
    QTest::keyClick(&window, Qt::Key_Escape);
  });
  window.run();
  EXPECT_TRUE(form.destroyed());
}

// conexao.exe runs in the data folder: the run waits 30 seconds with the countdown beside the
// status line, repainting all along, takes no click meanwhile, and then refuses.
TEST(UpdateWindow, TheCountdownRepaintsDuringTheWaitAndTheRunTakesNoClick) {
  WindowFixture f;
  RunningProgram conexao(f.dados / "conexao.exe");
  updater::FORMVERSAO form(f.session, f.installer, f.archive);
  form.Init({});
  UpdateWindow window(form, &f.ui());
  std::vector<QString> countdown;
  PaintCounter paints(window.statusTimer);
  int paints_before = 0;
  // Runs at each wait of the clock and keeps a text only when it differs from the last one, so
  // several waits on the same number leave a single entry.
  f.clock().on_sleep = [&](platform::ui::Milliseconds) {
    QString now = window.statusTimer->text();
    if (countdown.empty() || countdown.back() != now) countdown.push_back(now);
    if (f.clock().elapsed() == std::chrono::seconds(10)) {
      // The return button, clicked in the middle of the wait, does nothing.
      QTest::mouseClick(window.Command1, Qt::LeftButton);
      EXPECT_FALSE(form.released());
      EXPECT_TRUE(window.running_update());
    }
  };
  BoxAnswerer answers;
  answers.on_box = [&](QMessageBox& box) { save_picture(window, &box, "recusa_conexao_automatica"); };
  after_show([&] {
    // Taken once the window is up, so the paintings of the first showing do not count towards the
    // countdown.
    paints_before = paints.paints;
    // The whole wait and the refusal happen inside this click. When it returns the form must still
    // be alive, and Escape then closes the window.
    QTest::mouseClick(window.botaoatualiza, Qt::LeftButton);
    EXPECT_FALSE(form.released());
    QTest::keyClick(&window, Qt::Key_Escape);
  });
  window.run();
  std::vector<QString> expected = {u("")};
  // Numbers 29 down to 2 make 28 entries; with the empty text before and after them the list has
  // 30. The line is thus blank at the start of the wait and again after " (2) ".
  for (int n = 29; n >= 2; --n) expected.push_back(QStringLiteral(" (%1) ").arg(n));
  expected.push_back(u(""));
  EXPECT_EQ(countdown, expected);
  EXPECT_GE(paints.paints - paints_before, 28);  // each number was painted
  ASSERT_EQ(answers.seen.size(), 1u);
  EXPECT_EQ(answers.seen[0].text, u("Feche o programa de conexão automática."));
  EXPECT_EQ(answers.seen[0].icon, QMessageBox::Information);
  EXPECT_EQ(window.status->text(), u("Conexão automática em uso."));
  EXPECT_EQ(f.installer.calls, 0);
  EXPECT_TRUE(form.destroyed());
}

TEST(UpdateWindow, TheProgressWindowSitsInTheWindowAndItsBarNeverShrinks) {
  WindowFixture f;
  updater::FORMVERSAO form(f.session, f.installer, f.archive);
  form.Init({});
  UpdateWindow window(form, &f.ui());
  after_show([&] {
    updater::termometro(f.session, true, 0, "Aguarde", 1);
    ProgressWindow* p = f.ui().progress_window();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->parentWidget(), &window);
    EXPECT_TRUE(p->isVisible());
    EXPECT_EQ(p->message(), u("Aguarde"));
    EXPECT_EQ(p->left_label(), u("0"));
    EXPECT_EQ(p->right_label(), u("100%"));
    EXPECT_TRUE(p->bar_rect().isEmpty());
    // The progress window's geometry is relative to its parent, so its centre is compared with
    // that of window.rect(). One pixel is allowed for integer rounding.
    EXPECT_LE(std::abs(p->geometry().center().x() - window.rect().center().x()), 1);
    EXPECT_LE(std::abs(p->geometry().center().y() - window.rect().center().y()), 1);
    const QRect groove = p->groove_rect();
    updater::termometro(f.session, true, 40, "Aguarde", 1);
    const int forty = p->bar_rect().width();
    EXPECT_GT(forty, 0);
    // A lower value leaves the width where 40 put it. The later call with 0 does the same while
    // its message still replaces the old one, so text and bar are updated independently.
    updater::termometro(f.session, true, 20, "Aguarde", 1);
    EXPECT_EQ(p->bar_rect().width(), forty);
    updater::termometro(f.session, true, 0, lit("Arquivo: CADCLI.DBF"), 1);
    EXPECT_EQ(p->bar_rect().width(), forty);
    EXPECT_EQ(p->message(), u("Arquivo: CADCLI.DBF"));
    updater::termometro(f.session, true, 100, "Aguarde", 1);
    // Full: the bar runs from column 5.8 to column 64.6, inside the groove of 5.2 to 65.4.
    const QRect full = p->bar_rect();
    const double col = p->column();
    EXPECT_NEAR(full.left(), 5.8 * col, 1);
    // left() + width() is used because QRect::right() is one pixel less than the true edge.
    EXPECT_NEAR(full.left() + full.width(), 64.6 * col, 1);
    EXPECT_NEAR(groove.left(), 5.2 * col, 1);
    EXPECT_NEAR(groove.left() + groove.width(), 65.4 * col, 1);
    // From 40 to 100 percent the width grows 2.5 times. Rounding in the width at 40 is multiplied
    // as well, hence the tolerance of 2 pixels.
    EXPECT_NEAR(full.width(), forty * 2.5, 2);
    // Called with the session alone, termometro closes the progress window, so p must not be used
    // from here on.
    updater::termometro(f.session);
    EXPECT_EQ(f.ui().progress_window(), nullptr);
    updater::termometro(f.session);  // closing again does nothing
    // Opened again, the bar starts empty.
    updater::termometro(f.session, true, 10, "Aguarde", 1);
    // 10 percent must be narrower than the earlier 40: the width reached before belongs to the
    // closed window and is not carried over.
    EXPECT_LT(f.ui().progress_window()->bar_rect().width(), forty);
    updater::termometro(f.session);
    QTest::keyClick(&window, Qt::Key_Escape);
  });
  window.run();
}

TEST(UpdateWindow, AutomaticModePressesAtualizarItselfAndClosesAfterASuccess) {
  for (bool succeeds : {true, false}) {
    WindowFixture f;
    f.installer.result = succeeds;
    updater::FORMVERSAO form(f.session, f.installer, f.archive);
    updater::StartValues start;
    start.mopcao = platform::Value("X");
    // The folder arrives wrapped in double quotes; the box is later expected to show it without
    // them.
    start.mcaminho = platform::Value("\"C:\\LOJA\\\"");
    form.Init(start);
    UpdateWindow window(form, &f.ui());
    bool stayed_open = false;
    // Only the failing run gets help to close. After a success run() must return unaided, so
    // nothing is scheduled that could hide a window left open.
    if (!succeeds)
      after_show([&] {
        stayed_open = window.isVisible() && !form.released();
        QTest::keyClick(&window, Qt::Key_Escape);
      });
    window.run();  // a success closes the window by itself
    EXPECT_EQ(f.installer.calls, 1) << succeeds;
    EXPECT_EQ(window.caminho->text(), u("C:\\LOJA\\"));
    EXPECT_EQ(stayed_open, !succeeds);
    EXPECT_TRUE(form.destroyed());
  }
}

// Nothing shows the two hidden buttons; pressed from code they open the release notes to read and
// the update log to edit, each from the current folder.
TEST(UpdateWindow, TheHiddenButtonsOpenTheNotesAndTheLog) {
  WindowFixture f;
  write_file(f.loja / "ALTERACOES.TXT", lit("Versão 2026.2: relatórios novos"));
  write_file(f.loja / "ATUALIZACAO.TXT", "Escritorio.exe 10/01/2024\r\n");
  updater::FORMVERSAO form(f.session, f.installer, f.archive);
  form.Init({});
  UpdateWindow window(form, &f.ui());
  after_show([&] {
    // Each flag starts at the opposite of what is expected, so a viewer that never opens fails the
    // test.
    bool notes_read_only = false, log_read_only = true;
    QString notes;
    // Set up before the click, since the checks right after the click already use what this
    // handler read.
    when_modal([&](QWidget* viewer) {
      auto* text = viewer->findChild<QPlainTextEdit*>();
      ASSERT_NE(text, nullptr);
      notes = text->toPlainText();
      notes_read_only = text->isReadOnly();
      QTest::keyClick(viewer, Qt::Key_Escape);
    }, &window);
    window.cmdNovidade->click();
    EXPECT_EQ(notes, u("Versão 2026.2: relatórios novos"));
    EXPECT_TRUE(notes_read_only);
    when_modal([&](QWidget* viewer) {
      auto* text = viewer->findChild<QPlainTextEdit*>();
      ASSERT_NE(text, nullptr);
      log_read_only = text->isReadOnly();
      // Typing goes in at the cursor, so it is moved to the end to append to the log and not push
      // text in front of it.
      text->moveCursor(QTextCursor::End);
      QTest::keyClicks(text, "Balcao.exe");
      QTest::keyClick(viewer, Qt::Key_Escape);
    }, &window);
    window.cmdLog->click();
    EXPECT_FALSE(log_read_only);
    QTest::keyClick(&window, Qt::Key_Escape);
  });
  window.run();
  // Escape in the log viewer keeps the edit: the existing CR LF survives and no line end is added
  // after the typed name.
  EXPECT_EQ(read_file(f.loja / "ATUALIZACAO.TXT"), "Escritorio.exe 10/01/2024\r\nBalcao.exe");
  EXPECT_EQ(read_file(f.loja / "ALTERACOES.TXT"), lit("Versão 2026.2: relatórios novos"));
}

// The fixed seed gives the same bytes at every run, and the cast keeps the low 8 bits of each
// number. Such bytes hardly compress, so the package stays about as large as its content.
std::string random_bytes(std::size_t n) {
  std::mt19937 gen(7);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// A whole update of the sample store, once in the window and once without one: the same steps in
// the same order, the same messages; the window painted the progress while the package was
// unpacked.
TEST(UpdateWindow, AWholeUpdateKeepsItsStepsAndPaintsTheProgress) {
  // The prefix has 19 characters and 24u << 20 is 25165824, so the executable has 25165843 bytes.
  // That number, in decimal with CR LF, is the content of Escritorio.LOG.
  const std::string executable = "MZ escritorio novo " + random_bytes(24u << 20);
  const std::map<std::string, std::string> files = {
      {"Escritorio.exe", executable},
      {"Escritorio.LOG", std::to_string(executable.size()) + "\r\n"},
      {"RELVENDAS.FRX", "relatorio de vendas"},
  };

  // The reference run, without a window. Its statuses and messages are what the window's run is
  // compared with below.
  Store plain;
  plain.package(files);
  ASSERT_TRUE(plain.run());

  // The port draws the bar and lets the window paint; then the picture is taken, once.
  struct PicturingUi : frontends::qt::QtUi {
    std::function<void(double)> drawn;
    // The base class draws first, so the hook sees the bar already updated. The hook is empty
    // until the window exists, hence the test before calling it.
    void progress(std::string_view message, double filled) override {
      QtUi::progress(message, filled);
      if (drawn) drawn(filled);
    }
  };
  auto picturing = std::make_unique<PicturingUi>();
  // The fixture takes ownership of the port, so a reference is kept beforehand to set the hook
  // later. It stays valid as long as the session in f.
  PicturingUi& port = *picturing;
  WindowFixture f({}, std::move(picturing));
  f.package(files);
  updater::Atualizacao installer;
  class Archive : public updater::ArchiveService {
   public:
    bool compacta(updater::FORMVERSAO& form, bool m, std::string_view a, std::string_view s) override {
      return make(form).compacta(m, a, s);
    }
    bool descompacta(updater::FORMVERSAO& form, bool m, std::string_view a, std::string_view s) override {
      return make(form).descompacta(m, a, s);
    }
    static updater::PackageArchive make(updater::FORMVERSAO& form) {
      // A new archive is built for each call, tied to the form that asked: its status texts go to
      // that form and the password comes from that form's settings.
      return updater::PackageArchive(form.session(), [&form](std::string_view t) { form.set_status(t); },
                                     form.configuracao().senhaPacote);
    }
  } archive;
  updater::FORMVERSAO form(f.session, installer, archive);
  form.Init({});
  UpdateWindow window(form, &f.ui());
  std::vector<std::string> statuses;
  // The status line as painted: every text the user could see.
  struct StatusPaints : QObject {
    StatusPaints(QLabel* l, std::vector<std::string>& out) : label(l), seen(out) { l->installEventFilter(this); }
    QLabel* label;
    std::vector<std::string>& seen;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) {
        auto now = frontends::qt::from_qt(label->text());
        // Blank texts are skipped and repaints of the same text count once, leaving the sequence a
        // user would read.
        if (!now.empty() && (seen.empty() || seen.back() != now)) seen.push_back(now);
      }
      return false;
    }
  } status_paints(window.status, statuses);
  int progress_paints = 0;
  bool pictured = false;
  struct ProgressPaints : QObject {
    int& paints;
    explicit ProgressPaints(int& p) : paints(p) {}
    bool eventFilter(QObject* o, QEvent* e) override {
      // Installed on the application, this filter sees the events of all its widgets, so it picks
      // by object name. The progress window does not exist yet when the filter is set and could
      // not be watched directly.
      if (e->type() == QEvent::Paint && o->objectName() == "TERMOMETRO") ++paints;
      return false;
    }
  } progress_watch(progress_paints);
  port.drawn = [&](double filled) {
    // Takes the picture at the first call with a bar above zero and ignores the rest.
    if (pictured || filled <= 0) return;
    pictured = true;
    save_picture(window, nullptr, "durante_a_descompactacao");
  };
  qApp->installEventFilter(&progress_watch);
  BoxAnswerer answers;
  answers.on_box = [&](QMessageBox& box) {
    if (box.text() == u("Fim da operação.")) save_picture(window, &box, "mensagem_final");
  };
  after_show([&] {
    QTest::mouseClick(window.botaoatualiza, Qt::LeftButton);
    QTest::keyClick(&window, Qt::Key_Escape);
  });
  window.run();
  qApp->removeEventFilter(&progress_watch);

  EXPECT_TRUE(form.last_install_succeeded());
  EXPECT_EQ(read_file(f.loja / "Escritorio.exe"), executable);
  EXPECT_EQ(read_file(f.loja / "Escritorio.OLD"), "escritorio antigo");
  std::vector<std::string> expected_statuses;
  // Repeats in a row are dropped as in StatusPaints, so both lists follow the same rule. A status
  // that was set but replaced before being painted would be missing from the window's list and
  // fail the comparison.
  for (const auto& s : plain.statuses)
    if (expected_statuses.empty() || expected_statuses.back() != s) expected_statuses.push_back(s);
  EXPECT_EQ(statuses, expected_statuses);
  std::vector<QString> expected_boxes, boxes;
  for (const auto& m : plain.messages()) expected_boxes.push_back(to_qt(m));
  for (const auto& b : answers.seen) boxes.push_back(b.text);
  EXPECT_EQ(boxes, expected_boxes);
  EXPECT_TRUE(pictured);
  EXPECT_GT(progress_paints, 0);
}

}  // namespace
}  // namespace keldora::testing
