/*
 * Lets the user choose one row: the model reveals rows to the table in batches and reads a row's
 * cells when the view asks for them. Both classes keep a reference to the caller's rows, which
 * must outlive them; the model reads and sorts through it, and the window searches it. The
 * opening, a successful sort and a found text all end in go_to(), which has the model reveal the
 * target row before selecting it. ask() runs the dialog and hands back the current row's number,
 * or nothing.
 */
#include "frontends/qt/row_picker.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "frontends/qt/qt_text.h"

namespace keldora::frontends::qt {

namespace {

constexpr int kBatch = 64;           // rows given to the view at a time, as it scrolls
constexpr std::size_t kKept = 4096;  // rows read kept for painting before they are read again

}  // namespace

PickerModel::PickerModel(const std::vector<std::string>& captions, platform::ui::PickerRows& rows, QObject* parent)
    : QAbstractTableModel(parent), rows_(rows) {
  for (const auto& c : captions) captions_.push_back(to_qt(c));
}

int PickerModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : known_; }

int PickerModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(captions_.size());
}

// The reference points into read_ and holds only until a later call empties the map, so it must be
// used at once. A full map is dropped whole: with 4096 rows kept, reading another one starts again
// at 1.
const std::vector<std::string>& PickerModel::cells(int row) const {
  auto it = read_.find(row);
  if (it != read_.end()) return it->second;
  if (read_.size() >= kKept) read_.clear();
  return read_.emplace(row, rows_.row(static_cast<std::size_t>(row))).first->second;
}

QVariant PickerModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= known_) return {};
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  const auto& row = cells(index.row());
  const auto column = static_cast<std::size_t>(index.column());
  return column < row.size() ? to_qt(row[column]) : QString();
}

QVariant PickerModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  return section >= 0 && static_cast<std::size_t>(section) < captions_.size() ? captions_[static_cast<std::size_t>(section)]
                                                                               : QVariant();
}

bool PickerModel::canFetchMore(const QModelIndex& parent) const {
  // Asks just for the row after the last known one, so no total is needed.
  return !parent.isValid() && rows_.has_row(static_cast<std::size_t>(known_));
}

// Probes ahead, then announces the rows found as one insert. With 150 rows, known_ goes from 0 to
// 64, 128 and 150; a further call finds none and returns early, since an insert range may not end
// before it starts.
void PickerModel::fetchMore(const QModelIndex& parent) {
  if (parent.isValid()) return;
  int more = 0;
  while (more < kBatch && rows_.has_row(static_cast<std::size_t>(known_ + more))) ++more;
  if (more == 0) return;
  beginInsertRows({}, known_, known_ + more - 1);
  known_ += more;
  endInsertRows();
}

// Reveals whole batches: from known_ 64, row 200 takes it to 128, 192 and 256, if there are that
// many rows. The loop needs rows without gaps: when has_row(row) is true, the rows before it must
// exist too.
bool PickerModel::reach(std::size_t row) {
  if (!rows_.has_row(row)) return false;
  while (static_cast<std::size_t>(known_) <= row) fetchMore({});
  return true;
}

bool PickerModel::order_by(int column) {
  if (column < 0 || !rows_.order_by(static_cast<std::size_t>(column))) return false;
  // Row numbers now stand for other rows, so the cache and the known count are dropped inside the
  // reset. The first batch waits for endResetModel(), as an insert may not be nested in a reset.
  beginResetModel();
  known_ = 0;
  read_.clear();
  sort_ = column;
  endResetModel();
  fetchMore({});
  return true;
}

RowPickerWindow::RowPickerWindow(const platform::ui::Picker& picker, platform::ui::PickerRows& rows, QWidget* owner)
    : QDialog(owner), rows_(rows) {
  setWindowTitle(picker.title.empty() ? lit_qt("Pesquisa") : to_qt(picker.title));
  setWindowModality(Qt::ApplicationModal);
  resize(760, 460);
  auto* all = new QVBoxLayout(this);
  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("pesquisa"));
  search_->setPlaceholderText(lit_qt("Procurar na coluna ordenada"));
  all->addWidget(search_);
  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("linhas"));
  model_ = new PickerModel(picker.captions, rows, this);
  model_->fetchMore({});
  table_->setModel(model_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setTabKeyNavigation(false);
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
  table_->horizontalHeader()->setSectionsClickable(true);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->horizontalHeader()->setSortIndicatorShown(true);
  // Matches sort_, which starts at 0; no sort is run on opening.
  table_->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
  all->addWidget(table_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  // An auto-default button becomes the default while it has the focus; with that off on both,
  // Enter stays with OK.
  buttons->button(QDialogButtonBox::Ok)->setAutoDefault(false);
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
  buttons->button(QDialogButtonBox::Cancel)->setAutoDefault(false);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  all->addWidget(buttons);

  connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.isValid()) accept();
  });
  connect(table_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    if (model_->order_by(column)) {
      search_->clear();
      go_to(0);
    }
    // The header has already moved its arrow by itself on the click; this puts it back when the
    // column has no order, and keeps it ascending after a second click.
    table_->horizontalHeader()->setSortIndicator(model_->sort_column(), Qt::AscendingOrder);
    search_->setFocus();  // what is typed next searches the column now sorted
  });
  connect(search_, &QLineEdit::textEdited, this, [this](const QString& typed) { search(typed); });
  search_->installEventFilter(this);
  table_->installEventFilter(this);
  go_to(0);
  search_->setFocus();
}

// reach() comes first because index() is invalid for a row the view has not been given. With no
// rows it fails, no row becomes current, and ask() answers nothing.
void RowPickerWindow::go_to(int row) {
  if (row < 0 || !model_->reach(static_cast<std::size_t>(row))) return;
  const QModelIndex index = model_->index(row, 0);
  table_->setCurrentIndex(index);
  table_->selectRow(row);
  table_->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void RowPickerWindow::search(const QString& typed) {
  if (typed.isEmpty()) {
    search_->setStyleSheet({});
    return;
  }
  // A miss turns the text red and leaves the current row alone; a hit may lie beyond the known
  // rows, which go_to() reveals.
  auto found = rows_.find(static_cast<std::size_t>(model_->sort_column()), from_qt(typed), 0);
  search_->setStyleSheet(found ? QString() : QStringLiteral("color: #b00000;"));
  if (found) go_to(static_cast<int>(*found));
}

// A key cannot bounce between the two branches: arrow and page keys carry no printable text, so
// the table keeps them, and printable keys fall to the search box's default case.
bool RowPickerWindow::eventFilter(QObject* watched, QEvent* event) {
  // The keys that move through the rows work from the search box too.
  if (watched == search_ && event->type() == QEvent::KeyPress) {
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_PageUp: case Qt::Key_PageDown:
        QCoreApplication::sendEvent(table_, event);
        return true;
      default:
        break;
    }
  }
  // What is typed on the table goes to the search box.
  if (watched == table_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && !key->text().isEmpty() && key->text().at(0).isPrint()) {
      search_->setFocus();
      QCoreApplication::sendEvent(search_, event);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// The number counts in the sort order at closing, so it must be used before the rows are sorted
// again.
std::optional<std::size_t> RowPickerWindow::ask() {
  if (exec() != QDialog::Accepted) return std::nullopt;
  const QModelIndex current = table_->currentIndex();
  if (!current.isValid()) return std::nullopt;
  return static_cast<std::size_t>(current.row());
}

}  // namespace keldora::frontends::qt
