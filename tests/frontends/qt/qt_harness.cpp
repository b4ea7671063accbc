/*
 * Drives Qt windows from inside the tests, which is needed because a modal call does not return
 * until its window closes. The work is therefore queued beforehand on timers that fire in the
 * event loop of the window that opens: one kind answers message boxes with a key, another hands
 * the first modal window to a script. The timers need the application object, so start_qt comes
 * before the other calls. Pictures are grabbed from the widgets themselves, not from a screen.
 */
#include "qt_harness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>

namespace keldora::testing {

void start_qt() {
  // Kept to the end of the process: the toolkit must not be taken down among the static objects.
  static QApplication* app = nullptr;
  if (app) return;
  // Set before the application is built, since Qt picks its platform plugin there.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // QApplication keeps references to argc and argv, so they are static and live as long as it
  // does.
  static int argc = 1;
  static char name[] = "test_frontends_qt";
  static char* argv[] = {name, nullptr};
  app = new QApplication(argc, argv);
}

BoxAnswerer::BoxAnswerer(int key) : key_(key) {
  timer_.setInterval(5);
  QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
  timer_.start();
}

BoxAnswerer::~BoxAnswerer() { timer_.stop(); }

void BoxAnswerer::look() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  // The timer can tick again while the same box is still open; the property on the box keeps it
  // from being recorded and answered twice.
  if (!box || !box->isVisible() || box->property("seen").toBool()) return;
  box->setProperty("seen", true);
  SeenBox s;
  s.text = box->text();
  s.title = box->windowTitle();
  s.icon = box->icon();
  for (QAbstractButton* b : box->buttons()) s.buttons.push_back(b->text());
  if (box->defaultButton()) s.preselected = box->defaultButton()->text();
  if (on_box) on_box(*box);
  QWidget* target = box->focusWidget() ? box->focusWidget() : box;
  QTest::keyClick(target, static_cast<Qt::Key>(key_));
  // keyClick delivers the key before it returns, so the chosen button is already known here.
  if (box->clickedButton()) s.answered = box->clickedButton()->text();
  seen.push_back(s);
}

std::string save_picture(QWidget& window, QWidget* over, const std::string& name) {
  QPixmap base = window.grab();
  if (over) {
    QPixmap top = over->grab();
    QPixmap canvas(std::max(base.width(), top.width()), std::max(base.height(), top.height()));
    canvas.fill(QColor(90, 90, 90));
    QPainter p(&canvas);
    p.drawPixmap((canvas.width() - base.width()) / 2, (canvas.height() - base.height()) / 2, base);
    p.setPen(QColor(40, 40, 40));
    QRect box((canvas.width() - top.width()) / 2, (canvas.height() - top.height()) / 2, top.width(), top.height());
    p.drawPixmap(box.topLeft(), top);
    // The outline falls one pixel outside the picture on each side and covers none of it.
    p.drawRect(box.adjusted(-1, -1, 0, 0));
    p.end();
    base = canvas;
  }
  std::filesystem::path folder = std::filesystem::path(KELDORA_BINARY_DIR) / "screenshots";
  std::filesystem::create_directories(folder);
  auto file = (folder / (name + ".png")).string();
  base.save(QString::fromStdString(file), "PNG");
  return file;
}

void after_show(std::function<void()> script) {
  // The window's loop first runs the form's Show, queued when the loop starts.
  QTimer::singleShot(0, [script = std::move(script)] { QTimer::singleShot(0, script); });
}

void when_modal(std::function<void(QWidget*)> script, QWidget* except) {
  auto* poll = new QTimer;
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, [poll, except, script = std::move(script)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == except || !modal->isVisible()) return;
    // Stopped before the script, which may run event loops of its own in which another tick would
    // start it again.
    poll->stop();
    poll->deleteLater();
    script(modal);
  });
  poll->start();
}

void settle(int milliseconds) { QTest::qWait(milliseconds); }

}  // namespace keldora::testing
