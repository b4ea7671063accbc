#pragma once
// The password window: a title, an optional line of text and one box that shows "*" for every
// character, with OK (Enter) and the check-mark picture that acts as the same button. Escape closes
// it without an answer. It has no close box and stays above the other windows.
#include <QDialog>
#include <QLineEdit>
#include <optional>
#include <string>

#include "platform/ui/ui.h"

namespace keldora::frontends::qt {

class PasswordWindow : public QDialog {
 public:
  PasswordWindow(const platform::ui::PasswordBox& box, QWidget* owner);
  // Shows the window modally: what the box holds when OK closed it, nullopt otherwise.
  std::optional<std::string> ask();

 private:
  void keep_to_the_box();
  platform::ui::PasswordBox box_;
  QLineEdit* senha_master_;
};

}  // namespace keldora::frontends::qt
