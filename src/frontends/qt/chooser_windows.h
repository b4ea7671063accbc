#pragma once
// The chooser windows of the fiscal files: the period (two dates, day/month/four-digit year, and
// the fiscal printer when asked), one list of options as radio buttons, and a picker over a list
// of items with a check box each. All are modal and carry the caller's caption; Enter is OK and
// Escape cancels.
#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QListWidget>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ui.h"

namespace keldora::frontends::qt {

class PeriodWindow : public QDialog {
 public:
  PeriodWindow(const QString& caption, bool with_printer, QWidget* owner);
  std::optional<platform::ui::Period> ask();

 private:
  // OK takes the period only when the first day is not after the last; else it says so and stays.
  void confirm();
  QDateEdit* first_;
  QDateEdit* last_;
  QComboBox* printer_ = nullptr;
};

class OptionWindow : public QDialog {
 public:
  OptionWindow(const QString& caption, const std::vector<std::string>& options, QWidget* owner);
  std::optional<int> ask();  // counted from 1

 private:
  QButtonGroup* group_;
};

class ItemPicker : public QDialog {
 public:
  ItemPicker(const QString& caption, const std::vector<std::string>& items, QWidget* owner);
  std::optional<std::vector<std::string>> ask();

 private:
  std::vector<std::string> items_;
  QListWidget* list_;
};

}  // namespace keldora::frontends::qt
