/*
 * The constructor enters a variable level first, and parametro declares its name private there
 * before assigning, so a caller's variable of the same name keeps its value. Parameters must be
 * bound before the command that uses them runs.
 */
#include "library/business/consulta.h"

#include "database/register.h"

namespace keldora::library {

Consulta::Consulta(platform::Session& session)
    : session_(session), level_(session.variables().enter()), conexao_(database::new_connection(session)) {}

void Consulta::parametro(std::string_view name, platform::Value value) {
  session_.variables().declare_private(name);
  session_.variables().assign(name, std::move(value));
}

bool Consulta::executa(std::string_view command, std::string_view alias) {
  if (!conexao_) return false;
  if (conexao_->executa(session_, command, alias)) return true;
  conexao_->exibeExcessao(session_);
  return false;
}

std::string Consulta::logico(std::string_view field, bool value) const {
  // Without a connection the result is the bare field name, and value plays no part.
  return conexao_ ? conexao_->getStringLogico(field, platform::Value(value)) : std::string(field);
}

void aviso(platform::Session& session, const std::string& mensagem, platform::ui::Icon icon) {
  session.message(platform::ui::MessageBox{mensagem, {}, icon, platform::ui::Buttons::Ok, 1});
}

}  // namespace keldora::library
