#pragma once
// A query of the business routines: a new connection of the session's back end (the class
// f_conexaoBD followed by psFormaConexao) whose named parameters are bound to variables private
// to this query, so that no caller's value is ever written into the command text.
#include <memory>
#include <string>
#include <string_view>

#include "database/f_conexaoBD.h"
#include "platform/session/session.h"
#include "platform/ui/ui.h"

namespace keldora::library {

class Consulta {
 public:
  explicit Consulta(platform::Session& session);
  Consulta(const Consulta&) = delete;
  Consulta& operator=(const Consulta&) = delete;

  // False when the host named a back end that does not exist (the user was told).
  bool conectada() const { return conexao_ != nullptr; }
  // The value of ?name in the commands that follow.
  void parametro(std::string_view name, platform::Value value);
  // Runs the command into the result set `alias` (or as a statement without one). A failure is
  // shown through the connection's exception and gives false.
  bool executa(std::string_view command, std::string_view alias = {});
  // The back end's text of `field = value` for a logical value.
  std::string logico(std::string_view field, bool value) const;

 private:
  platform::Session& session_;
  platform::Variables::Level level_;
  std::shared_ptr<database::f_conexaoBD> conexao_;
};

// A message box of the business routines: the text with `icon` and OK, no title.
void aviso(platform::Session& session, const std::string& mensagem, platform::ui::Icon icon);

}  // namespace keldora::library
