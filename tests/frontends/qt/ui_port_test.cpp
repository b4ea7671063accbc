// The UI port on Qt: message boxes, waits, the notice, the busy pointer and the file chooser.
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "frontends/qt/qt_text.h"
#include "frontends/qt/qt_ui.h"
#include "frontends/qt/update_window.h"
#include "platform/text/text.h"
#include "window_fixture.h"

namespace keldora::testing {
namespace {

namespace ui = platform::ui;
using frontends::qt::QtUi;

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

// Types `text` key by key; a letter beyond ASCII comes as a key press that carries its text, as
// a keyboard with that letter sends it.
void type(QWidget* widget, const QString& text) {
  for (QChar c : text) {
    // QTest can name the key of an ASCII character from its code; for others, such as "ç", the
    // event carries the text and an unknown key.
    if (c.unicode() < 0x80)
      QTest::keyClick(widget, static_cast<char>(c.unicode()));
    else
      QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

TEST(QtUi, MessageBoxesCarryTheRuntimesIconsAndButtonsAndEnterTakesThePreselectedOne) {
  start_qt();
  struct Case {
    ui::MessageBox box;
    QMessageBox::Icon icon;
    std::vector<QString> buttons;
    QString preselected;
    ui::Answer answer;  // by Enter
  };
  using ui::Buttons;
  using ui::Icon;
  // The last number in a box is its preselected button, counted from 1: with AbortRetryIgnore, 2
  // is "&Repetir", and with YesNoCancel, 3 is "Cancelar". Pressing Enter must then give the answer
  // of that same button.
  const std::vector<Case> cases = {
      {ui::information("Fim"), QMessageBox::Information, {u("OK")}, u("OK"), ui::Answer::Ok},
      {ui::question("Confirma?"), QMessageBox::Question, {u("&Sim"), u("&Não")}, u("&Não"), ui::Answer::No},
      {{"Insira disco #2", "", Icon::Exclamation, Buttons::OkCancel, 1}, QMessageBox::Warning,
       {u("OK"), u("Cancelar")}, u("OK"), ui::Answer::Ok},
      {{"Falhou", "Erro", Icon::Stop, Buttons::AbortRetryIgnore, 2}, QMessageBox::Critical,
       {u("&Anular"), u("&Repetir"), u("&Ignorar")}, u("&Repetir"), ui::Answer::Retry},
      {{"Salvar?", "", Icon::Question, Buttons::YesNoCancel, 3}, QMessageBox::Question,
       {u("&Sim"), u("&Não"), u("Cancelar")}, u("Cancelar"), ui::Answer::Cancel},
      {{"Tentar de novo?", "", Icon::None, Buttons::RetryCancel, 1}, QMessageBox::NoIcon,
       {u("&Repetir"), u("Cancelar")}, u("&Repetir"), ui::Answer::Retry},
  };
  for (const auto& c : cases) {
    QtUi port;
    // Must exist before message_box is called, since that call blocks; the watcher's timer ticks
    // inside the box's own loop.
    BoxAnswerer answers;
    EXPECT_EQ(port.message_box(c.box), c.answer) << c.box.text;
    // Exactly one box per call, which also makes the access to the first element below valid.
    ASSERT_EQ(answers.seen.size(), 1u);
    const SeenBox& seen = answers.seen[0];
    EXPECT_EQ(seen.text, QString::fromStdString(c.box.text));
    EXPECT_EQ(seen.title, QString::fromStdString(c.box.title));
    EXPECT_EQ(seen.icon, c.icon) << c.box.text;
    std::vector<QString> buttons = seen.buttons;
    // Both lists are sorted because only the set of buttons is compared; their order in the box is
    // left open.
    std::sort(buttons.begin(), buttons.end());
    std::vector<QString> expected = c.buttons;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(buttons, expected) << c.box.text;
    EXPECT_EQ(seen.preselected, c.preselected) << c.box.text;
  }
  // Escape is Cancel where there is one, else the preselected answer: No in a question.
  const std::vector<std::pair<ui::MessageBox, ui::Answer>> escapes = {
      {ui::question("Apagar?"), ui::Answer::No},
      {{"Falhou", "", Icon::Stop, Buttons::AbortRetryIgnore, 2}, ui::Answer::Retry},
      {{"Insira disco #2", "", Icon::Exclamation, Buttons::OkCancel, 1}, ui::Answer::Cancel},
      {ui::information("Fim"), ui::Answer::Ok},
  };
  for (const auto& [box, answer] : escapes) {
    QtUi port;
    // The same watcher with another key. AbortRetryIgnore has no Cancel, so its preselected second
    // button answers; OkCancel has one, so Escape gives Cancel although OK is preselected.
    BoxAnswerer escape(Qt::Key_Escape);
    EXPECT_EQ(port.message_box(box), answer) << box.text;
  }
}

TEST(QtUi, AKeyEndsAWaitThatAllowsItAndOnlyThat) {
  start_qt();
  QtUi port;
  // The port is never told of this window, so it has to notice a key that goes to any window of
  // the application.
  QWidget window;
  window.show();
  ReactingClock clock;
  // The key is pressed from within the wait, when the clock reads five seconds; the wait of thirty
  // must end right there.
  clock.on_sleep = [&](ui::Milliseconds) {
    if (clock.elapsed() == std::chrono::seconds(5)) QTest::keyClick(&window, Qt::Key_Space);
  };
  EXPECT_TRUE(port.wait(clock, std::chrono::seconds(30), true));
  EXPECT_EQ(clock.elapsed(), std::chrono::seconds(5));
  // The clock goes on from 5 seconds, so this key comes at 10, halfway through the second wait. As
  // keys are not allowed to end it, it lasts to 5 + 10 = 15 seconds and answers false.
  clock.on_sleep = [&](ui::Milliseconds) {
    if (clock.elapsed() == std::chrono::seconds(10)) QTest::keyClick(&window, Qt::Key_Space);
  };
  EXPECT_FALSE(port.wait(clock, std::chrono::seconds(10), false));
  EXPECT_EQ(clock.elapsed(), std::chrono::seconds(15));
}

TEST(QtUi, TheNoticeGoesAwayAfterItsTimeOrAtAKeyAndTheBusyPointerIsPutBack) {
  start_qt();
  QtUi port;
  port.notice(platform::text::lit("Iniciando Atualização"), std::chrono::milliseconds(100));
  ASSERT_NE(port.notice_window(), nullptr);
  EXPECT_TRUE(port.notice_window()->isVisible());
  EXPECT_EQ(port.notice_window()->text(), u("Iniciando Atualização"));
  // qWaitFor keeps events running while it checks, so the notice can time out; three seconds is
  // only the upper limit.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !port.notice_window()->isVisible(); }, 3000));
  // A time of zero means no time limit. The 150 ms waited next exceed the 100 ms of the first
  // notice, so a time carried over from it would show.
  port.notice("Aguarde", std::chrono::milliseconds(0));
  settle(150);
  EXPECT_TRUE(port.notice_window()->isVisible());
  QTest::keyClick(port.notice_window(), Qt::Key_Space);
  EXPECT_FALSE(port.notice_window()->isVisible());

  // Qt keeps override cursors on a stack, so two plain pushes would need two restores. Busy is
  // asked for twice and put back once, and no override may be left.
  port.set_pointer(ui::Pointer::Busy);
  port.set_pointer(ui::Pointer::Busy);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  port.set_pointer(ui::Pointer::Default);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// "..." lists ZIP files, whatever their case, with the prompt and the open button of the window;
// the file chosen comes back as a Windows path.
TEST(QtUi, TheFileChooserListsPackagesAndAnswersAWindowsPath) {
  WindowFixture f;
  fs::create_directories(f.c / "PACOTES");
  write_file(f.c / "PACOTES" / "V_Escritorio.ZIP", "zip");
  write_file(f.c / "PACOTES" / "leia.txt", "txt");
  QString title, accept, filter;
  // The script looks at the dialog while choose_file is blocked in it; the texts are copied out
  // and compared after the call returns.
  when_modal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    title = dialog->windowTitle();
    accept = dialog->labelText(QFileDialog::Accept);
    filter = dialog->nameFilters().join(';');
    // This is the object name of the name box in Qt's own file dialog, so the test depends on that
    // dialog being used and not a native one of the desktop.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    // The full host path is entered, so it does not matter in which folder the dialog opened.
    name->setText(QString::fromStdString((f.c / "PACOTES" / "V_Escritorio.ZIP").string()));
    QTest::keyClick(name, Qt::Key_Return);
  });
  auto chosen = f.ui().choose_file({platform::text::lit("Procurar Atualização:"), "Procurar", "zip"});
  EXPECT_EQ(title, u("Procurar Atualização:"));
  EXPECT_EQ(accept, u("Procurar"));
  // Each letter of "zip" is spelled in both cases, so that "V_Escritorio.ZIP" matches even where
  // file names are case-sensitive.
  EXPECT_EQ(filter, u("*.[zZ][iI][pP]"));
  ASSERT_TRUE(chosen);
  // The fixture's folder `f.c` stands for drive C:, so what lies under it on the host comes back
  // under "C:\".
  EXPECT_EQ(*chosen, "C:\\PACOTES\\V_Escritorio.ZIP");
  // Cancelled: no file.
  when_modal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
  EXPECT_FALSE(f.ui().choose_file({"Procurar", "Procurar", "zip"}));
  // A folder comes back with its trailing backslash.
  when_modal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    // The same variable as for the file chooser; it is overwritten here, so the check below sees
    // the folder dialog's title.
    title = dialog->windowTitle();
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromStdString((f.c / "PACOTES").string()));
    QTest::keyClick(name, Qt::Key_Return);
  });
  auto folder = f.ui().choose_folder("Pasta:");
  EXPECT_EQ(title, u("Pasta:"));
  EXPECT_EQ(folder, std::optional<std::string>("C:\\PACOTES\\"));
}

// "..." in the window: the folder of the package chosen goes into the folder box, and a folder
// without the suite is refused.
TEST(QtUi, ThePackageChosenThroughTheWindowNamesItsFolder) {
  WindowFixture f;
  fs::create_directories(f.c / "PACOTES");
  write_file(f.c / "PACOTES" / "V_Escritorio.zip", "zip");
  updater::FORMVERSAO form(f.session, f.installer, f.archive);
  form.Init({});
  frontends::qt::UpdateWindow window(form, &f.ui());
  // Everything below runs inside window.run(), which blocks until the last click closes the
  // window.
  after_show([&] {
    // The update window is named as the exception, so that the poll does not take it for the
    // chooser when it is itself the active modal window.
    when_modal([&](QWidget* modal) {
      auto* name = modal->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(name, nullptr);
      name->setText(QString::fromStdString((f.c / "PACOTES" / "V_Escritorio.zip").string()));
      QTest::keyClick(name, Qt::Key_Return);
    }, &window);
    // The chooser opens and is answered during this click, so the folder box can be read right
    // after it.
    QTest::mouseClick(window.Command3, Qt::LeftButton);
    // The file name is cut off and the folder keeps its trailing backslash.
    EXPECT_EQ(window.caminho->text(), u("C:\\PACOTES\\"));
    // Created only now, after the chooser is done, and before the click that brings up the
    // refusal.
    BoxAnswerer answers;
    QTest::mouseClick(window.botaoatualiza, Qt::LeftButton);
    ASSERT_EQ(answers.seen.size(), 1u);
    // Only the first 50 characters are compared; the rest of the message is left open.
    EXPECT_EQ(answers.seen[0].text.left(50), u("O programa de atualização deve ser executado a par"));
    QTest::mouseClick(window.Command1, Qt::LeftButton);
  });
  window.run();
  EXPECT_TRUE(form.destroyed());
  // The refusal comes before any work: the installer was not called.
  EXPECT_EQ(f.installer.calls, 0);
}

// The password window: its title and line, "*" for every character, its length and case kept
// while typing; Enter gives what the box holds, Escape gives nothing. No close box.
TEST(QtUi, ThePasswordWindowHidesWhatIsTypedAndAnswersItByEnterOnly) {
  start_qt();
  // After the title and the label come the greatest length, where 0 means no limit, and whether
  // letters are turned into capitals.
  const ui::PasswordBox centre{"Senha", platform::text::lit("Entre com a senha ou passe o cartão"), 5, true};
  const ui::PasswordBox generic{"Senha", {}, 20, true};
  const ui::PasswordBox plain{"Senha", {}, 0, false};
  struct Case {
    const ui::PasswordBox& box;
    QString typed;
    int key;
    QString in_box;                     // what the box held when the key was pressed
    std::optional<std::string> answer;  // Windows-1252
  };
  // With a limit of 5, "abcdefg" is held as "ABCDE". The card text has 22 characters and a limit
  // of 20, so "yz" is lost while the leading space stays. Enter on an empty box answers an empty
  // text, which is not the same as the missing answer that Escape gives.
  const std::vector<Case> cases = {
      {centre, u("ab12"), Qt::Key_Return, u("AB12"), "AB12"},
      {centre, u("abcdefg"), Qt::Key_Return, u("ABCDE"), "ABCDE"},
      {centre, u("ação"), Qt::Key_Enter, u("AÇÃO"), platform::text::lit("AÇÃO")},
      {centre, u("segredo"), Qt::Key_Escape, u("SEGRE"), std::nullopt},
      {centre, u(""), Qt::Key_Return, u(""), ""},
      {generic, u(" cartao 0123456789 xyz"), Qt::Key_Return, u(" CARTAO 0123456789 X"), " CARTAO 0123456789 X"},
      {plain, u("MiXeD"), Qt::Key_Return, u("MiXeD"), "MiXeD"},
  };
  for (const auto& c : cases) {
    QtUi port;
    QString title, label, in_box, shown;
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    int max_length = 0;
    Qt::WindowFlags flags;
    when_modal([&](QWidget* modal) {
      title = modal->windowTitle();
      flags = modal->windowFlags();
      // The label is optional here: where none is found, `label` stays empty, which is what a box
      // without a label text expects.
      if (auto* line = modal->findChild<QLabel*>(QStringLiteral("Senha1"))) label = line->text();
      auto* box = modal->findChild<QLineEdit*>(QStringLiteral("senha_master"));
      ASSERT_NE(box, nullptr);
      echo = box->echoMode();
      max_length = box->maxLength();
      // Typed as keys and not set as a whole, so the length limit and the capitals are seen at
      // work as each character arrives.
      type(box, c.typed);
      in_box = box->text();
      shown = box->displayText();
      if (&c == &cases.front()) save_picture(*modal, nullptr, "senha");
      // This key closes the window, so all that is read from it has to be read before.
      QTest::keyClick(box, static_cast<Qt::Key>(c.key));
    });
    // Blocks until the script's key closes the window; the values compared below are filled in by
    // then.
    EXPECT_EQ(port.ask_password(c.box), c.answer) << c.typed.toStdString();
    EXPECT_EQ(title, u("Senha"));
    EXPECT_EQ(label, frontends::qt::to_qt(c.box.label));
    EXPECT_EQ(echo, QLineEdit::Password);
    // Without a limit of its own the box keeps QLineEdit's default length of 32767.
    EXPECT_EQ(max_length, c.box.max_length ? static_cast<int>(c.box.max_length) : 32767);
    EXPECT_EQ(in_box, c.in_box) << c.typed.toStdString();
    // displayText is what the box paints, so this checks one star for each character held, after
    // the cut: five for "abcdefg".
    EXPECT_EQ(shown, QString(c.in_box.size(), QLatin1Char('*'))) << c.typed.toStdString();
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
  }
}

// The message window: a modeless window with its text, whose bar slides along the track and is
// cut where it leaves it; hiding keeps it for the next showing with a new text.
TEST(QtUi, TheMessageWindowShowsItsTextAndSlidesItsBar) {
  start_qt();
  QtUi port;
  // The bar is 90 units long on a track of 240. Starting at -90 it ends at 0, where the track
  // begins, so nothing of it is visible yet.
  port.message_window_show(platform::text::lit("Gerando relatório"), -90);
  auto* window = port.message_window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->isModal());
  EXPECT_EQ(window->text(), u("Gerando relatório"));
  EXPECT_TRUE(window->bar_rect().isEmpty());  // just out on the left

  const QRect track = window->track_rect();
  port.message_window_bar(0);
  const QRect at_start = window->bar_rect();
  EXPECT_FALSE(at_start.isEmpty());
  // The track has a frame one pixel wide: the bar starts one pixel in, and the width it can use is
  // two pixels less than the track's.
  EXPECT_EQ(at_start.left(), track.left() + 1);
  // 90 of 240 units is 0.375 of the inner width; one pixel of difference is allowed for rounding.
  EXPECT_NEAR(at_start.width(), (track.width() - 2) * 90 / 240.0, 1);
  save_picture(*window, nullptr, "mensagem");

  port.message_window_bar(9);
  EXPECT_GT(window->bar_rect().left(), at_start.left());  // it moved on
  // From 9 to 99 units the bar is still wholly inside the track, so it moves without changing its
  // width.
  EXPECT_EQ(window->bar_rect().width(), at_start.width());

  port.message_window_bar(200);  // partly beyond the right end: cut there
  // At 200 the bar would reach 290, so only the 40 units up to 240 are drawn. QRect::right() is
  // the last pixel inside the rectangle, so one less is the last pixel before the frame.
  EXPECT_EQ(window->bar_rect().right(), track.right() - 1);
  EXPECT_LT(window->bar_rect().width(), at_start.width());
  EXPECT_TRUE(track.contains(window->bar_rect()));

  port.message_window_hide();
  EXPECT_FALSE(window->isVisible());
  port.message_window_show("Aguarde", 0);
  // The pointer taken before hiding must still be the port's window: it is reused, not built
  // again.
  EXPECT_EQ(port.message_window(), window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->text(), u("Aguarde"));
  // The bar was last at 200; showing the window again sets the position passed with it, so at 0
  // the bar is back exactly where it was first measured.
  EXPECT_EQ(window->bar_rect(), at_start);
}

}  // namespace
}  // namespace keldora::testing
