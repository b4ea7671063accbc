/*
 * Makes the connection named by the session's setting and runs commands on it for the barcode and
 * label routines. The variable level is entered before the connection is made, and the names given
 * to parametro are declared private on top of it. Callers test conectada first, because executa
 * without a connection gives false and shows nothing.
 */
#include "library/barcode/consulta_barras.h"

#include "platform/session/session_values.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"

namespace keldora::library::barras {

namespace text = platform::text;

namespace {

std::shared_ptr<database::f_conexaoBD> nova_conexao(platform::Session& session) {
  std::string suffix(text::trim(platform::SessionValues(session.variables()).psFormaConexao()));
  auto connection = std::dynamic_pointer_cast<database::f_conexaoBD>(
      session.classes().create(session, "f_conexaoBD" + suffix));
  // The message is shown here, so a caller that finds no connection just returns.
  if (!connection)
    session.message(platform::ui::information(text::lit("Forma de conexão com o banco de dados desconhecida: ") +
                                              suffix + "."));
  return connection;
}

}  // namespace

ConsultaBarras::ConsultaBarras(platform::Session& session)
    : session_(session), level_(session.variables().enter()), conexao_(nova_conexao(session)) {}

void ConsultaBarras::parametro(std::string_view name, platform::Value value) {
  session_.variables().declare_private(name);
  session_.variables().assign(name, std::move(value));
}

bool ConsultaBarras::executa(std::string_view command, std::string_view alias) {
  if (!conexao_) return false;
  if (conexao_->executa(session_, command, alias)) return true;
  conexao_->exibeExcessao(session_);
  return false;
}

std::optional<platform::Value> ConsultaBarras::primeiro(std::string_view alias, std::string_view field) {
  platform::tables::Table* t = platform::tables::data_session(session_).find(alias);
  // An alias that is not open, an empty result and an unreadable field give the same nullopt.
  if (!t || !t->go_top() || t->eof()) return std::nullopt;
  auto v = t->get(field);
  if (!v) return std::nullopt;
  return *v;
}

}  // namespace keldora::library::barras
