/*
 * Asks for a password in a modal dialog and returns it in the form the program compares. Each edit
 * passes through fit_password, so the box already shows as many characters as the answer will
 * have. OK, Enter and the picture all end in accept; ask then fits the text once more, empties the
 * box and returns the answer.
 */
#include "frontends/qt/password_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "frontends/qt/pictures.h"
#include "frontends/qt/qt_text.h"

namespace keldora::frontends::qt {

namespace ui = platform::ui;

PasswordWindow::PasswordWindow(const ui::PasswordBox& box, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      box_(box) {
  setWindowTitle(to_qt(box.title));
  setWindowModality(Qt::ApplicationModal);
  auto* all = new QVBoxLayout(this);
  if (!box.label.empty()) {
    auto* label = new QLabel(to_qt(box.label), this);
    label->setObjectName(QStringLiteral("Senha1"));
    all->addWidget(label);
  }
  senha_master_ = new QLineEdit(this);
  senha_master_->setObjectName(QStringLiteral("senha_master"));
  senha_master_->setEchoMode(QLineEdit::Password);
  // "*" whatever the style would draw instead.
  senha_master_->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
  // A max_length of 0 leaves the line edit's default limit of 32767 in force; larger values are
  // capped to it before the cast to int.
  if (box.max_length > 0) senha_master_->setMaxLength(static_cast<int>(std::min<std::size_t>(box.max_length, 32767)));
  // textEdited fires for the user's edits only, so the setText in keep_to_the_box does not call it
  // again.
  connect(senha_master_, &QLineEdit::textEdited, this, [this] { keep_to_the_box(); });
  all->addWidget(senha_master_);
  auto* ok = new QPushButton(QStringLiteral("&OK"), this);
  ok->setObjectName(QStringLiteral("botaoexecutar"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* picture = new QToolButton(this);
  picture->setIcon(check_mark());
  picture->setAutoRaise(true);
  // Without focus, a click on the picture does not take the keyboard from the box.
  picture->setFocusPolicy(Qt::NoFocus);
  connect(picture, &QToolButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(picture);
  buttons->addWidget(ok);
  all->addLayout(buttons);
  senha_master_->setFocus();
}

// The box shows what the answer will be: the program's own upper case and code page, so that
// what is seen counted is what is compared.
void PasswordWindow::keep_to_the_box() {
  const QString fitted = to_qt(ui::fit_password(box_, from_qt(senha_master_->text())));
  if (fitted == senha_master_->text()) return;
  // setText moves the cursor to the end, so its place is read first and then capped, as the fitted
  // text may be shorter.
  const int cursor = senha_master_->cursorPosition();
  senha_master_->setText(fitted);
  senha_master_->setCursorPosition(std::min(cursor, static_cast<int>(fitted.size())));
}

std::optional<std::string> PasswordWindow::ask() {
  const bool taken = exec() == QDialog::Accepted;
  std::optional<std::string> answer;
  if (taken) answer = ui::fit_password(box_, from_qt(senha_master_->text()));
  // Cleared on both outcomes, so the typed text does not stay in the widget and a second ask
  // starts empty.
  senha_master_->clear();
  return answer;
}

}  // namespace keldora::frontends::qt
