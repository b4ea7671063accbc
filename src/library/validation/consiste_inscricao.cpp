/*
 * Decides whether a state registration is valid. The general check leaves the rule to an object
 * created by class name, which gets the state and the stripped number through Init and then
 * answers valida; a marker file found on the search path makes the check pass before that. The
 * check for PE needs no session and works out two modulo 11 digits itself.
 */
#include "library/validation/consiste_inscricao.h"

#include <filesystem>

#include "framework/base/f_excessao.h"
#include "framework/instancing/novaInstancia.h"
#include "library/format/text.h"
#include "library/validation/numero.h"
#include "platform/text/text.h"

namespace keldora::library {

using platform::Arguments;
using platform::Value;
using platform::text::lit;

namespace {

void avisa_invalida(platform::Session& session) {
  session.message(platform::ui::information(lit("Inscrição estadual inválida. Verifique.")));
}

bool vazia(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

bool ocorreu(const std::shared_ptr<framework::f_excessao>& excessao) { return excessao && excessao->ocorreuExcessao(); }

int digito_modulo11(int soma) {
  int resto = soma % 11;
  return resto < 2 ? 0 : 11 - resto;
}

}  // namespace

bool arquivo_no_caminho(platform::Session& session, std::string_view nome) {
  auto existe = [&](const std::string& caminho) {
    auto host = session.paths().resolve(caminho);
    std::error_code ec;
    // The error_code form does not throw, so a path that cannot be examined counts as no file;
    // neither does a folder of that name count.
    return host && std::filesystem::is_regular_file(*host, ec);
  };
  if (existe(std::string(nome))) return true;
  // The runtime's SET PATH: the session's own (the source folders the development environment
  // adds), then the installation's setting; folders separated by ';' or ','.
  std::string caminho = framework::search_path(session) + ";" + session.settings().get_or("ambiente", "caminho", "");
  std::size_t inicio = 0;
  // fim + 1 passes the end after the last folder, which ends the loop. C:\A;;D:\B tries two
  // folders, as empty entries are skipped.
  while (inicio <= caminho.size()) {
    std::size_t fim = caminho.find_first_of(";,", inicio);
    if (fim == std::string::npos) fim = caminho.size();
    std::string pasta(platform::text::trim(std::string_view(caminho).substr(inicio, fim - inicio)));
    if (!pasta.empty()) {
      if (pasta.back() != '\\' && pasta.back() != '/') pasta += '\\';
      if (existe(pasta + std::string(nome))) return true;
    }
    inicio = fim + 1;
  }
  return false;
}

bool consisteInscricaoEstadual(platform::Session& session, std::string_view tsincricaoestadual, std::string_view tsuf,
                               bool tbmensagem) {
  std::string inscricao = MASCARA(tsincricaoestadual);
  // Tested before the marker file, which therefore does not excuse an empty registration.
  if (vazia(tsincricaoestadual)) {
    avisa_invalida(session);
    return false;
  }
  if (arquivo_no_caminho(session, "naoValidaIE.txt")) return true;
  platform::ObjectRef regras = session.classes().create(session, "f_inscricaoEstadual");
  if (!regras) {
    session.message(platform::ui::information(lit("Classe não encontrada: f_inscricaoEstadual")));
    return false;
  }
  Arguments init({Value(std::string(tsuf)), Value(inscricao)});
  regras->call(session, "Init", init);
  // excessao is null when the member is missing or of another type, and ocorreu then reports no
  // error. The same object is asked again after valida.
  auto membro = regras->get("excessao");
  auto excessao = membro && membro->is_object() ? std::dynamic_pointer_cast<framework::f_excessao>(membro->object())
                                                : nullptr;
  if (ocorreu(excessao)) {
    excessao->exibeExcessao(session);
    return false;
  }
  Arguments nenhum;
  auto resposta = regras->call(session, "valida", nenhum);
  // Only a logical true passes; no answer, or a value of another type, counts as invalid.
  bool valida = resposta && resposta->is_logical() && resposta->logical();
  if (ocorreu(excessao)) return false;
  if (tbmensagem && !valida) avisa_invalida(session);
  return valida;
}

bool consisteNovaInscricaoEstadualPE(std::string_view tsinscricao) {
  std::string inscricao = MASCARA(tsinscricao);
  int soma1 = 0, soma2 = 0;
  for (std::size_t p = 1; p <= 8; ++p) {
    int v = valor_da_posicao(inscricao, p);
    // Position 8 is the first check digit as typed and enters only the second sum. For 123456797,
    // soma1 is 112, remainder 2, digit 9; soma2 is 158, remainder 4, digit 7.
    if (p <= 7) soma1 += v * static_cast<int>(9 - p);
    soma2 += v * static_cast<int>(10 - p);
  }
  std::string digitos{static_cast<char>('0' + digito_modulo11(soma1)), static_cast<char>('0' + digito_modulo11(soma2))};
  return inscricao.size() >= 2 && inscricao.substr(inscricao.size() - 2) == digitos;
}

}  // namespace keldora::library
