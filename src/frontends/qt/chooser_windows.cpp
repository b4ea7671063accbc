/*
 * Builds three modal dialogs that ask for a period of dates, for one option of a list or for a set
 * of ticked items. Each constructor lays out the controls; ask then runs the dialog and reads them
 * only after it was accepted, with nullopt standing for no answer. The caption, the button row and
 * the date boxes come from shared helpers. The controls are owned by their dialog through Qt's
 * parent links, so nothing here deletes them.
 */
#include "frontends/qt/chooser_windows.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "frontends/qt/qt_text.h"

namespace keldora::frontends::qt {

namespace ui = platform::ui;

namespace {

void start_modal(QDialog& window, const QString& caption) {
  window.setWindowTitle(caption);
  // Application modality blocks the program's other windows even when the dialog has no owner.
  window.setWindowModality(Qt::ApplicationModal);
}

// OK (the default button, so Enter) and Cancel (Escape).
QDialogButtonBox* ok_and_cancel(QDialog& window) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &window);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
  // Only Cancel is connected here. Each window connects OK itself, because PeriodWindow has to
  // check its dates before closing.
  QObject::connect(buttons, &QDialogButtonBox::rejected, &window, &QDialog::reject);
  return buttons;
}

QDateEdit* date_box(const QString& name, QWidget* parent) {
  auto* box = new QDateEdit(QDate::currentDate(), parent);
  box->setObjectName(name);
  box->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
  box->setCalendarPopup(true);
  // The days the program's dates hold.
  box->setDateRange(QDate(1, 1, 1), QDate(9999, 12, 31));
  return box;
}

std::optional<platform::Date> date_of(const QDateEdit& box) {
  const QDate d = box.date();
  return platform::Date::from_ymd(d.year(), d.month(), d.day());
}

}  // namespace

PeriodWindow::PeriodWindow(const QString& caption, bool with_printer, QWidget* owner) : QDialog(owner) {
  start_modal(*this, caption);
  auto* all = new QVBoxLayout(this);
  auto* fields = new QFormLayout;
  first_ = date_box(QStringLiteral("txtDtIni"), this);
  last_ = date_box(QStringLiteral("txtDtFim"), this);
  fields->addRow(lit_qt("Data inicial:"), first_);
  fields->addRow(lit_qt("Data final:"), last_);
  if (with_printer) {
    // The fiscal printer's number; left empty, the one attached to this computer.
    printer_ = new QComboBox(this);
    printer_->setObjectName(QStringLiteral("cboImpressoraFiscal"));
    printer_->setEditable(true);
    // The blank entry comes first and is therefore the current one, so the box starts empty; being
    // editable, it takes a typed number.
    printer_->addItem(QString());
    fields->addRow(lit_qt("Impressora fiscal:"), printer_);
  }
  all->addLayout(fields);
  auto* buttons = ok_and_cancel(*this);
  // Goes to confirm and not straight to accept, so that a refused period keeps the window open.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { confirm(); });
  all->addWidget(buttons);
  first_->setFocus();
}

void PeriodWindow::confirm() {
  // Equal dates pass, giving a period of one day. When the first is later, the return below skips
  // accept, so exec in ask keeps running and the user can correct the dates.
  if (first_->date() > last_->date()) {
    QMessageBox box(QMessageBox::Information, windowTitle(), lit_qt("A data inicial não pode ser maior que a data final."),
                    QMessageBox::Ok, this);
    box.exec();
    first_->setFocus();
    return;
  }
  accept();
}

std::optional<ui::Period> PeriodWindow::ask() {
  if (exec() != QDialog::Accepted) return std::nullopt;
  auto first = date_of(*first_);
  auto last = date_of(*last_);
  // A date that does not convert gives the caller the same answer as Cancel.
  if (!first || !last) return std::nullopt;
  ui::Period period{*first, *last, {}};
  // The combo box exists only when the constructor was asked for it; otherwise the printer text
  // stays empty.
  if (printer_) period.printer = from_qt(printer_->currentText().trimmed());
  return period;
}

OptionWindow::OptionWindow(const QString& caption, const std::vector<std::string>& options, QWidget* owner)
    : QDialog(owner) {
  start_modal(*this, caption);
  auto* all = new QVBoxLayout(this);
  group_ = new QButtonGroup(this);
  group_->setObjectName(QStringLiteral("opcoes"));
  for (std::size_t i = 0; i < options.size(); ++i) {
    auto* option = new QRadioButton(to_qt(options[i]), this);
    // Ids count from 1, so three options get 1, 2 and 3, and ask returns the position as a person
    // would count it.
    group_->addButton(option, static_cast<int>(i + 1));
    all->addWidget(option);
    // The first option is preselected, so Enter alone gives a valid answer.
    if (i == 0) {
      option->setChecked(true);
      option->setFocus();
    }
  }
  auto* buttons = ok_and_cancel(*this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  all->addWidget(buttons);
}

std::optional<int> OptionWindow::ask() {
  // checkedId is -1 when no button is checked, as with an empty option list, so even OK then gives
  // nullopt.
  if (exec() != QDialog::Accepted || group_->checkedId() < 1) return std::nullopt;
  return group_->checkedId();
}

ItemPicker::ItemPicker(const QString& caption, const std::vector<std::string>& items, QWidget* owner)
    : QDialog(owner), items_(items) {
  start_modal(*this, caption);
  auto* all = new QVBoxLayout(this);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("itens"));
  for (const auto& item : items) {
    // Passing the list as parent appends the row, which keeps row i in step with items_[i]; ask
    // depends on that match.
    auto* row = new QListWidgetItem(to_qt(item), list_);
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    // Setting a state is also what makes Qt draw the check box; the flag alone does not.
    row->setCheckState(Qt::Unchecked);
  }
  if (list_->count() > 0) list_->setCurrentRow(0);
  all->addWidget(list_);
  auto* buttons = ok_and_cancel(*this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  all->addWidget(buttons);
  list_->setFocus();
}

std::optional<std::vector<std::string>> ItemPicker::ask() {
  if (exec() != QDialog::Accepted) return std::nullopt;
  // The caller's own texts, in its order, byte for byte.
  std::vector<std::string> chosen;
  // Ticks count, not the highlighted row. OK with nothing ticked returns an empty list, which
  // differs from the nullopt of Cancel.
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->checkState() == Qt::Checked) chosen.push_back(items_[static_cast<std::size_t>(i)]);
  return chosen;
}

}  // namespace keldora::frontends::qt
