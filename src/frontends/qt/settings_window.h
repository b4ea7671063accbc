#pragma once
// formconfigurar on Qt Widgets: the four boxes of the Internet settings with their captions and
// limits, the password shown as stars, and the return button (also Escape and the window's own
// close button); closing, whichever way, saves CONF_INTERNET.MEM.
#include <QDialog>
#include <array>

#include "updater/window/formconfigurar.h"

class QLineEdit;
class QPushButton;

namespace keldora::frontends::qt {

class SettingsWindow : public QDialog {
 public:
  explicit SettingsWindow(platform::Session& session);
  // Opens the window modally; returns once it has been closed (and saved).
  void run();
  QLineEdit* box(updater::formconfigurar::Box which) const { return boxes_[which]; }
  QPushButton* Command1;

 protected:
  void done(int result) override;

 private:
  void save();
  updater::formconfigurar form_;
  std::array<QLineEdit*, 4> boxes_{};
  bool saved_ = false;
};

}  // namespace keldora::frontends::qt
