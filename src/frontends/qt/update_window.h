#pragma once
// FORMVERSAO on Qt Widgets: the update window with its controls under their own names, drawn
// from the form's controls whenever they change. While a run of the update is active the window
// takes no input (clicks, keys and closing wait for nobody) but keeps painting: the waits and
// the archive work go through the UI port, which lets the events through.
#include <QDialog>
#include <functional>

#include "updater/window/formversao.h"

class QComboBox;
class QEventLoop;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace keldora::frontends::qt {

class QtUi;

class UpdateWindow : public QDialog, public updater::FormVersaoView {
 public:
  // `ui` is the session's UI port when it is a QtUi (boxes and the progress window then belong
  // to this window); null otherwise.
  UpdateWindow(updater::FORMVERSAO& form, QtUi* ui);
  ~UpdateWindow() override;

  // Shows the window, lets the form show itself (in automatic mode it presses "Atualizar" as
  // soon as the window takes input) and dispatches events until the form is destroyed or
  // `ended` answers true.
  void run(const std::function<bool()>& ended = {});
  bool running_update() const { return busy_; }

  void changed(const updater::FORMVERSAO& form, updater::FormVersaoControl control) override;

  // The controls.
  QLabel* lblcaminho;
  QLineEdit* caminho;
  QPushButton* Command3;
  QPushButton* botaoatualiza;
  QPushButton* Command1;
  QLabel* Label6;
  QLineEdit* ult_atu;
  QLabel* status;
  QLabel* statusTimer;
  QPushButton* cmdNovidade;
  QPushButton* cmdLog;
  QComboBox* cboFiscal;
  QListWidget* lstStatus;

 protected:
  void reject() override;  // Escape
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void act(const std::function<void()>& event);
  void show_text_file(std::string_view name, bool editable);
  updater::FORMVERSAO& form_;
  QtUi* ui_;
  bool busy_ = false;
  QEventLoop* loop_ = nullptr;
  std::function<bool()> ended_;
};

}  // namespace keldora::frontends::qt
