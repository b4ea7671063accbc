#pragma once
// The row picker on Qt: a table over the caller's rows that reads them only as they scroll into
// view, a search box that finds in the sort column as it is typed, captions that sort when
// clicked (the column's own order, when it has one). Enter or a double click chooses the
// current row, Escape closes.
#include <QAbstractTableModel>
#include <QDialog>
#include <QLineEdit>
#include <QTableView>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ui.h"

namespace keldora::frontends::qt {

class PickerModel : public QAbstractTableModel {
 public:
  PickerModel(const std::vector<std::string>& captions, platform::ui::PickerRows& rows, QObject* parent);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;
  // Makes the rows up to `row` known to the view; false when there is no such row.
  bool reach(std::size_t row);
  // Sorts by the column's own order; false (nothing changes) when it has none.
  bool order_by(int column);
  int sort_column() const { return sort_; }

 private:
  const std::vector<std::string>& cells(int row) const;
  std::vector<QString> captions_;
  platform::ui::PickerRows& rows_;
  int known_ = 0;  // rows the view has been given
  int sort_ = 0;
  mutable std::map<int, std::vector<std::string>> read_;  // rows read, kept while the order holds
};

class RowPickerWindow : public QDialog {
 public:
  RowPickerWindow(const platform::ui::Picker& picker, platform::ui::PickerRows& rows, QWidget* owner);
  std::optional<std::size_t> ask();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void search(const QString& typed);
  void go_to(int row);
  PickerModel* model_;
  QLineEdit* search_;
  QTableView* table_;
  platform::ui::PickerRows& rows_;
};

}  // namespace keldora::frontends::qt
