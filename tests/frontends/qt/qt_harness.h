#pragma once
// What the window tests share: one QApplication on the offscreen platform (unless
// QT_QPA_PLATFORM names another), a watcher that answers each message box by a key as a user
// would, and pictures of the windows saved in the build folder.
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace keldora::testing {

void start_qt();

// A message box as the user saw it.
struct SeenBox {
  QString text;
  QString title;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  std::vector<QString> buttons;  // texts, in order
  QString preselected;           // the default button's text
  QString answered;              // the text of the button that the key chose
};

// Watches for message boxes while it lives; each one is recorded, `on_box` runs (to take its
// picture), and then the key is pressed (Enter: the preselected button).
class BoxAnswerer {
 public:
  explicit BoxAnswerer(int key = Qt::Key_Return);
  ~BoxAnswerer();
  std::vector<SeenBox> seen;
  std::function<void(QMessageBox&)> on_box;

 private:
  void look();
  int key_;
  QTimer timer_;
};

// Saves the picture of `window`, with `over` (a box) in its middle when given, as
// <build>/screenshots/<name>.png; the path written.
std::string save_picture(QWidget& window, QWidget* over, const std::string& name);

// Runs `script` once the window's event loop is running and the form has shown itself.
void after_show(std::function<void()> script);

// Runs `script` with the first modal window other than `except` once it shows (a chooser, a box).
void when_modal(std::function<void(QWidget*)> script, QWidget* except = nullptr);

// Lets events run for a while of real time (hot keys click after a short animation).
void settle(int milliseconds = 250);

}  // namespace keldora::testing
