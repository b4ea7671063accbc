#pragma once
// formconfigurar, the Internet settings window: four boxes kept in CONF_INTERNET.MEM of the
// current folder (I_FTP, I_USUAR, I_SENHA, I_DIRET). Closing, whichever way, always saves; the
// password is saved protected for the user (see updater/settings/protected_text.h). Also
// erro_ftp, the error handler of an FTP operation.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/session/session.h"

namespace keldora::updater {

class FORMVERSAO;

class formconfigurar {
 public:
  enum Box { ftp, usuar, senha1, diret };
  struct BoxSpec {
    std::string_view caption;   // UTF-8
    std::string_view variable;  // the saved variable it shows
    std::size_t limit;          // 0: none
    bool masked;
  };
  static const std::array<BoxSpec, 4>& boxes();
  static constexpr std::string_view kTitulo = "Configurações";

  explicit formconfigurar(platform::Session& session);

  // Opening: the four variables empty, then CONF_INTERNET.MEM read when it is there. A damaged
  // file or a password this user cannot read is told to the user and leaves those boxes empty.
  void Init();
  const std::string& value(Box box) const { return values_[box]; }
  // What the box shows: the password as one "*" per character.
  std::string shown(Box box) const;
  // Typing at the end of a box: characters beyond its limit cannot be typed. The number typed.
  std::size_t type(Box box, std::string_view typed);
  void clear(Box box) { values_[box].clear(); }
  // The return button and Escape.
  void Command1_Click() { (void)Release(); }  // a failure has been shown
  // Closing: the boxes (trimmed) into the variables, and every I_ variable saved.
  platform::Result<void> Release();
  bool released() const { return released_; }

 private:
  platform::Session& session_;
  std::array<std::string, 4> values_;
  bool damaged_file_ = false;
  std::optional<std::string> unreadable_password_;  // the stored text, when this user's key cannot read it
  bool released_ = false;
};

// The lines erro_ftp adds, by MNUMERRO.
void erro_ftp(platform::Session& session, FORMVERSAO& form);

}  // namespace keldora::updater
