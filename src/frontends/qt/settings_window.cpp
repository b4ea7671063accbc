/*
 * Shows the form's values in four boxes and writes them back when the dialog closes. The form is
 * initialised first, the boxes are filled from it, and edits then stay in the widgets until done()
 * calls save(). There each box is copied into the form and the form's own button handler runs.
 */
#include "frontends/qt/settings_window.h"

#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "frontends/qt/pictures.h"
#include "frontends/qt/qt_text.h"

namespace keldora::frontends::qt {

using updater::formconfigurar;

namespace {

// Selects the whole text of a box whenever it gets the focus.
class SelectOnEntry : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The selection waits for the event loop because a mouse click that gives the focus goes on to
    // place the cursor, which would undo it. With the box as context, the timer is dropped if the
    // box is destroyed.
    if (event->type() == QEvent::FocusIn)
      if (auto* box = qobject_cast<QLineEdit*>(watched)) QTimer::singleShot(0, box, [box] { box->selectAll(); });
    return false;
  }
};

}  // namespace

SettingsWindow::SettingsWindow(platform::Session& session)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      form_(session) {
  setObjectName(QStringLiteral("formconfigurar"));
  setWindowTitle(lit_qt(formconfigurar::kTitulo));
  setWindowModality(Qt::ApplicationModal);
  form_.Init();
  auto* fields = new QFormLayout;
  auto* select = new SelectOnEntry(this);
  // Follows the order of the Box values, as boxes_ and formconfigurar::boxes() do; one index
  // serves all of them.
  static constexpr const char* kNames[] = {"ftp", "usuar", "senha1", "diret"};
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    const auto& entry = formconfigurar::boxes()[i];
    auto* box = new QLineEdit(to_qt(form_.value(static_cast<formconfigurar::Box>(i))), this);
    box->setObjectName(QString::fromLatin1(kNames[i]));
    // A limit of 0 leaves Qt's own maximum in place.
    if (entry.limit) box->setMaxLength(static_cast<int>(entry.limit));
    if (entry.masked) box->setEchoMode(QLineEdit::Password);
    box->installEventFilter(select);
    fields->addRow(lit_qt(entry.caption), box);
    boxes_[i] = box;
  }
  Command1 = new QPushButton(this);
  Command1->setObjectName(QStringLiteral("Command1"));
  Command1->setIcon(return_arrow());
  Command1->setToolTip(QStringLiteral("Voltar"));
  // With no default button, Enter in a box does not close the window.
  Command1->setAutoDefault(false);
  connect(Command1, &QPushButton::clicked, this, [this] { reject(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Command1);
  auto* all = new QVBoxLayout(this);
  all->addLayout(fields);
  all->addLayout(buttons);
  setMinimumWidth(fontMetrics().averageCharWidth() * 50);
}

void SettingsWindow::run() { exec(); }

// Accepting and rejecting a QDialog both end here, so this one override covers each way of
// closing.
void SettingsWindow::done(int result) {
  save();
  QDialog::done(result);
}

void SettingsWindow::save() {
  if (saved_) return;
  // Set before the work, so a second done() does not run the form's handler again.
  saved_ = true;
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    auto which = static_cast<formconfigurar::Box>(i);
    form_.clear(which);
    form_.type(which, from_qt(boxes_[i]->text()));
  }
  form_.Command1_Click();
}

}  // namespace keldora::frontends::qt
