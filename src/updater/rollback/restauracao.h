#pragma once
// "versao restaurar": puts the previous version back after the same checks and closing of the
// other terminals as an update (it is the window's installing step, so FORMVERSAO runs them).
// Each executable the last update replaced comes back from its .OLD copy, checked against the
// SHA-256 the journal recorded; the customer's reports come back from RelatorioAnterior; the data
// files from the newest V....WMF backup only when asked and confirmed. Every file is written
// beside and renamed, and a file that already holds what it should is left alone, so a run cut
// short leaves each file old or new and running it again completes it.
#include "updater/window/formversao.h"

namespace keldora::updater {

class Restauracao : public Installer {
 public:
  // `dados`: also restore the data files from the newest backup (after a question).
  explicit Restauracao(bool dados = false) : dados_(dados) {}
  bool atualiza(FORMVERSAO& form) override;

 private:
  bool dados_;
};

}  // namespace keldora::updater
