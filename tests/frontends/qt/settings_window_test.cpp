// The Internet settings window on Qt: captions, limits, the masked password, and closing that
// always saves.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "frontends/qt/settings_window.h"
#include "platform/mem/mem.h"
#include "window_fixture.h"

namespace keldora::testing {
namespace {

using frontends::qt::SettingsWindow;
using updater::formconfigurar;

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

TEST(SettingsWindow, ShowsTheFourBoxesAndSavesWhicheverWayItCloses) {
  for (int way = 0; way < 3; ++way) {  // Escape, the return button, the window's close button
    WindowFixture f;
    (void)f.session.paths().change_folder("C:\\DADOS\\");
    f.session.settings().set("internet", "chave", (f.root / "chave_internet").string());
    SettingsWindow window(f.session);
    // Queued before run(), so it fires once the window's own loop is turning; each branch at its
    // end closes the window and lets run() return.
    QTimer::singleShot(0, [&] {
      EXPECT_EQ(window.windowTitle(), u("Configurações"));
      // 32767 is the length QLineEdit has by default, so the first box has no tighter limit.
      const std::vector<std::pair<QString, int>> captions = {
          {u("Endereço do FTP"), 32767}, {u("Usuário"), 15}, {u("Senha"), 15}, {u("Diretorio de FTP"), 15}};
      for (std::size_t i = 0; i < captions.size(); ++i) {
        // The position in `captions` is used as the box's number, so the list must keep the order
        // of the Box values.
        QLineEdit* box = window.box(static_cast<formconfigurar::Box>(i));
        EXPECT_EQ(box->maxLength(), captions[i].second) << i;
        EXPECT_TRUE(box->text().isEmpty());
      }
      EXPECT_EQ(window.box(formconfigurar::senha1)->echoMode(), QLineEdit::Password);
      // The count and the loop below together rule out a label with some other text; the order of
      // the labels does not matter.
      EXPECT_EQ(window.findChildren<QLabel*>().size(), 4);
      for (QLabel* label : window.findChildren<QLabel*>()) {
        bool known = false;
        for (const auto& c : captions) known = known || label->text() == c.first;
        EXPECT_TRUE(known) << label->text().toStdString();
      }
      // The spaces around the address are typed on purpose: the value read back below has none.
      QTest::keyClicks(window.box(formconfigurar::ftp), "  ftp.exemplo.com.br ");
      QTest::keyClicks(window.box(formconfigurar::usuar), "loja");
      QTest::keyClicks(window.box(formconfigurar::senha1), "1234567890abcdefg");  // 17: two are not taken
      // The limit is 15, so the final "f" and "g" are dropped as they are typed.
      EXPECT_EQ(window.box(formconfigurar::senha1)->text(), u("1234567890abcde"));
      if (way == 0) QTest::keyClick(&window, Qt::Key_Escape);
      if (way == 1) QTest::mouseClick(window.Command1, Qt::LeftButton);
      if (way == 2) window.close();
    });
    // Returns only after the window has closed, so the checks on the saved file come after it.
    window.run();
    ASSERT_TRUE(fs::exists(f.dados / "CONF_INTERNET.MEM")) << way;
    // A second form loads the values through Init, so they come from what was saved and not from
    // the boxes of the closed window.
    formconfigurar reread(f.session);
    reread.Init();
    EXPECT_EQ(reread.value(formconfigurar::ftp), "ftp.exemplo.com.br") << way;
    EXPECT_EQ(reread.value(formconfigurar::usuar), "loja");
    EXPECT_EQ(reread.value(formconfigurar::senha1), "1234567890abcde");
    // Nothing was typed in this box, and it comes back empty.
    EXPECT_EQ(reread.value(formconfigurar::diret), "");
  }
}

}  // namespace
}  // namespace keldora::testing
