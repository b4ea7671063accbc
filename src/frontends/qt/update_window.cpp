/*
 * Draws the update form in a Qt dialog and passes the user's actions back to it. Clicks, Escape
 * and closing go through act(), which runs one action at a time under busy_ and ends the event
 * loop once the form is destroyed or `ended` answers true. In the other direction the form calls
 * changed(), which copies its controls into the widgets. While busy_ is set, the application-wide
 * event filter holds back input to this window, but painting goes on. The form and the UI port
 * hold pointers to the window, so these are cleared when run() returns and again on destruction.
 */
#include "frontends/qt/update_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <fstream>
#include <iterator>

#include "frontends/qt/pictures.h"
#include "frontends/qt/qt_text.h"
#include "frontends/qt/qt_ui.h"

namespace keldora::frontends::qt {

using updater::FormVersaoControl;

namespace {

// Shortcuts arrive as event types of their own, so blocking key presses alone would still let
// Alt+A reach the "&Atualizar" button. Paint, timer and mouse move events are not counted as
// input.
bool is_input(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::InputMethod:
      return true;
    default:
      return false;
  }
}

}  // namespace

UpdateWindow::UpdateWindow(updater::FORMVERSAO& form, QtUi* ui)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      form_(form), ui_(ui) {
  setObjectName(QStringLiteral("FORMVERSAO"));
  setWindowTitle(lit_qt(updater::kTitulo));
  setWindowModality(Qt::ApplicationModal);

  // Returns the same widget it was given, so the casts back to the concrete type below are valid
  // as long as each names the type just created.
  auto named = [](QWidget* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
  };
  lblcaminho = static_cast<QLabel*>(named(new QLabel(QStringLiteral("Caminho"), this), "lblcaminho"));
  caminho = static_cast<QLineEdit*>(named(new QLineEdit(this), "caminho"));
  lblcaminho->setBuddy(caminho);
  Command3 = static_cast<QPushButton*>(named(new QPushButton(QStringLiteral("..."), this), "Command3"));
  botaoatualiza = static_cast<QPushButton*>(named(new QPushButton(QStringLiteral("&Atualizar"), this), "botaoatualiza"));
  botaoatualiza->setIcon(check_mark());
  Command1 = static_cast<QPushButton*>(named(new QPushButton(this), "Command1"));
  Command1->setIcon(return_arrow());
  Command1->setToolTip(QStringLiteral("Voltar"));
  Label6 = static_cast<QLabel*>(named(new QLabel(lit_qt("Ultima atualização:"), this), "Label6"));
  ult_atu = static_cast<QLineEdit*>(named(new QLineEdit(this), "ult_atu"));
  ult_atu->setEnabled(false);
  status = static_cast<QLabel*>(named(new QLabel(this), "status"));
  statusTimer = static_cast<QLabel*>(named(new QLabel(this), "statusTimer"));
  cmdNovidade = static_cast<QPushButton*>(named(new QPushButton(QStringLiteral("&Novidades"), this), "cmdNovidade"));
  cmdLog = static_cast<QPushButton*>(named(new QPushButton(QStringLiteral("&Mostrar LOG"), this), "cmdLog"));
  cboFiscal = static_cast<QComboBox*>(named(new QComboBox(this), "cboFiscal"));
  lstStatus = static_cast<QListWidget*>(named(new QListWidget(this), "lstStatus"));
  // The items are copied once, here; changed() later moves only the selected index.
  for (const auto& item : form_.controls().cboFiscal.items) cboFiscal->addItem(to_qt(item));
  for (QWidget* hidden : {static_cast<QWidget*>(cmdNovidade), static_cast<QWidget*>(cmdLog),
                          static_cast<QWidget*>(cboFiscal), static_cast<QWidget*>(lstStatus)})
    hidden->setVisible(false);
  // Enter in the folder box must not start an update: no button is the default one.
  for (QPushButton* b : {Command3, botaoatualiza, Command1, cmdNovidade, cmdLog}) b->setAutoDefault(false);

  auto* grid = new QGridLayout;
  grid->addWidget(lblcaminho, 0, 0);
  grid->addWidget(caminho, 0, 1);
  grid->addWidget(Command3, 0, 2);
  grid->addWidget(Label6, 1, 0);
  grid->addWidget(ult_atu, 1, 1);
  grid->setColumnStretch(1, 1);
  auto* line = new QHBoxLayout;
  line->addWidget(status, 1);
  line->addWidget(statusTimer);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cboFiscal);
  buttons->addWidget(cmdNovidade);
  buttons->addWidget(cmdLog);
  buttons->addStretch(1);
  buttons->addWidget(botaoatualiza);
  buttons->addWidget(Command1);
  auto* all = new QVBoxLayout(this);
  all->addLayout(grid);
  all->addLayout(line);
  all->addWidget(lstStatus);
  all->addLayout(buttons);
  // Room for two lines, so a status text that wraps once does not push the controls below it down.
  status->setMinimumHeight(fontMetrics().height() * 2);
  status->setWordWrap(true);
  setMinimumWidth(fontMetrics().averageCharWidth() * 80);

  // textEdited follows the user's typing and not setText(), so text written by changed() does not
  // come back to the form as input.
  connect(caminho, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (!busy_) form_.type_caminho(from_qt(text));
  });
  connect(Command3, &QPushButton::clicked, this, [this] { act([this] { form_.Command3_Click(); }); });
  connect(botaoatualiza, &QPushButton::clicked, this, [this] { act([this] { form_.botaoatualiza_Click(); }); });
  connect(Command1, &QPushButton::clicked, this, [this] { act([this] { form_.Command1_Click(); }); });
  connect(cmdNovidade, &QPushButton::clicked, this, [this] { act([this] { show_text_file("ALTERACOES.TXT", false); }); });
  connect(cmdLog, &QPushButton::clicked, this, [this] { act([this] { show_text_file("ATUALIZACAO.TXT", true); }); });
  // Installed on the application, not on the window, because a filter on the window would not see
  // events sent to its child widgets.
  qApp->installEventFilter(this);
}

UpdateWindow::~UpdateWindow() {
  qApp->removeEventFilter(this);
  form_.set_view(nullptr);
  if (ui_) ui_->set_owner(nullptr);
}

void UpdateWindow::run(const std::function<bool()>& ended) {
  ended_ = ended;
  form_.set_view(this);
  if (ui_) ui_->set_owner(this);
  // Fills every control before the window is sized and shown, so adjustSize() measures the real
  // texts.
  changed(form_, FormVersaoControl::all);
  adjustSize();
  // Puts the two centres together: on a free area of 1920 by 1080 at the origin, a window of 640
  // by 300 goes to 959 - 319 = 640 and 539 - 149 = 390.
  if (QScreen* screen = QGuiApplication::primaryScreen()) move(screen->availableGeometry().center() - rect().center());
  show();
  QEventLoop loop;
  // Must be set before Show() runs, since act() ends the run through this pointer. Show() itself
  // is queued because quitting a loop that has not started has no effect.
  loop_ = &loop;
  // The form shows itself once the window takes input: in automatic mode it presses "Atualizar".
  QTimer::singleShot(0, this, [this] { act([this] { form_.Show(); }); });
  loop.exec();
  // The loop lives on this stack frame, so the pointer may not outlast it.
  loop_ = nullptr;
  hide();
  form_.set_view(nullptr);
  if (ui_) ui_->set_owner(nullptr);
}

// An action that arrives while another is running is dropped, not queued. `ended` is asked only
// after an action has finished, so a change in its answer goes unnoticed until the next one.
void UpdateWindow::act(const std::function<void()>& event) {
  if (busy_ || form_.destroyed()) return;
  busy_ = true;
  event();
  busy_ = false;
  if (form_.destroyed() || (ended_ && ended_())) {
    hide();
    if (loop_) loop_->quit();
  }
}

void UpdateWindow::reject() { act([this] { form_.Command1_Click(); }); }

// Ignoring the event keeps Qt from closing the window; the form's button handler decides, and
// act() hides the window if that ended the run.
void UpdateWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  act([this] { form_.Command1_Click(); });
}

// Sees events before their receivers do. Swallowing Close also keeps closeEvent() from running in
// the middle of an action. The text viewer opens inside act(), with busy_ set, yet still answers
// because it is a window of its own.
bool UpdateWindow::eventFilter(QObject* watched, QEvent* event) {
  // Deferred so that the click that brought the focus does not undo the selection when it places
  // the cursor.
  if (watched == caminho && event->type() == QEvent::FocusIn)
    QTimer::singleShot(0, caminho, [box = caminho] { box->selectAll(); });
  // During a run nothing in this window answers the user; boxes of their own still do.
  if (busy_ && watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this &&
      (is_input(event->type()) || event->type() == QEvent::Close))
    return true;
  return QDialog::eventFilter(watched, event);
}

void UpdateWindow::changed(const updater::FORMVERSAO& form, FormVersaoControl control) {
  const auto& c = form.controls();
  const bool all = control == FormVersaoControl::all;
  if (all || control == FormVersaoControl::caminho) {
    QString text = to_qt(c.caminho);
    // Equal text is left alone, so the echo of the user's own typing does not disturb the box.
    // Otherwise setText() moves the cursor to the end, so it is put back, cut to the new length:
    // 10 becomes 4 for a text of 4 characters.
    if (caminho->text() != text) {
      int cursor = caminho->cursorPosition();
      caminho->setText(text);
      caminho->setCursorPosition(std::min(cursor, static_cast<int>(text.size())));
    }
  }
  if (all || control == FormVersaoControl::status) status->setText(to_qt(c.status));
  if (all || control == FormVersaoControl::statusTimer) statusTimer->setText(to_qt(c.statusTimer));
  if (all || control == FormVersaoControl::ult_atu)
    ult_atu->setText(c.ult_atu.empty() ? QString() : to_qt(c.ult_atu.to_text_24h()));
  if (all || control == FormVersaoControl::lstStatus) {
    lstStatus->clear();
    for (const auto& line : c.lstStatus) lstStatus->addItem(to_qt(line));
  }
  // Visibility and the chosen item are refreshed only on a full update; a change to a single
  // control leaves them as they are.
  if (all) {
    cmdNovidade->setVisible(c.cmdNovidade_visible);
    cmdLog->setVisible(c.cmdLog_visible);
    cboFiscal->setVisible(c.cboFiscal_visible);
    // The form counts items from 1 and Qt from 0, so 3 selects index 2; 0 gives -1, which Qt takes
    // as no selection.
    cboFiscal->setCurrentIndex(c.cboFiscal.list_index - 1);
  }
  // A step that writes the status line and goes on working shows it at once. Painting only: no
  // other event may run in the middle of a step.
  if (busy_ && isVisible()) {
    // repaint() draws before it returns, while update() would wait for the event loop.
    switch (control) {
      case FormVersaoControl::status: status->repaint(); break;
      case FormVersaoControl::statusTimer: statusTimer->repaint(); break;
      default: repaint(); break;
    }
  }
}

// Shows the file in a modal viewer and, if editable and changed, rewrites it whole once the viewer
// closes, whichever way that happens. A name that does not resolve shows nothing.
void UpdateWindow::show_text_file(std::string_view name, bool editable) {
  auto host = form_.session().paths().resolve(name);
  if (!host) return;
  std::ifstream in(*host, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  QDialog viewer(this);
  viewer.setWindowTitle(to_qt(std::string(name)));
  auto* text = new QPlainTextEdit(to_qt(bytes), &viewer);
  text->setReadOnly(!editable);
  auto* layout = new QVBoxLayout(&viewer);
  layout->addWidget(text);
  viewer.resize(fontMetrics().averageCharWidth() * 90, fontMetrics().height() * 30);
  viewer.exec();
  if (editable && text->document()->isModified()) {
    std::ofstream out(*host, std::ios::binary | std::ios::trunc);
    auto saved = from_qt(text->toPlainText());
    // The editor hands back lines ending in \n alone. One \r\n in the bytes read is enough to
    // write them all that way: "a\r\nb" is edited as "a\nb" and saved as "a\r\nb" again.
    if (bytes.find("\r\n") != std::string::npos) {  // the file's own line ends go back
      std::string crlf;
      for (char c : saved) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
      saved = crlf;
    }
    out.write(saved.data(), static_cast<std::streamsize>(saved.size()));
  }
}

}  // namespace keldora::frontends::qt
