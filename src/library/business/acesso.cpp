/*
 * Decides whether an operation may go ahead for a cost centre, first from its restriction row and
 * then, if that row blocks it, by asking for a password. ACESSOPARAMETROS reads the row once into
 * a temporary result set, has PARAMETROLIBERADO judge it, and passes a blocked case through
 * SENHA_CENTRO to formSenha. The stored password comes from the current row of CENTRO_CUSTO, so
 * that table must be open and positioned beforehand. Typed text is scrambled and compared with the
 * stored scrambled form, which is not decoded here.
 */
#include "library/business/acesso.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <cctype>

#include "framework/criptografia/f_criptografia.h"
#include "library/business/consulta.h"
#include "platform/expr/numbers.h"
#include "platform/session/unique_name.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"

namespace keldora::library {

namespace tables = platform::tables;
namespace text = platform::text;
namespace ui = platform::ui;
using platform::Session;
using platform::Value;

namespace {

std::string texto_do_campo(const Value& v) { return v.is_text() ? v.text() : std::string(); }

// DEPENSENHA and BLOQU of the centre's restriction of the operation, into the result set `alias`.
bool le_restricao(Session& session, std::string_view centro, std::string_view parametro, const std::string& alias) {
  // Centre and operation travel as bound parameters, so quotes in either cannot change the SQL
  // text.
  Consulta consulta(session);
  consulta.parametro("tsCentro", Value(centro));
  consulta.parametro("tsParametro", Value(parametro));
  return consulta.executa("SELECT depensenha, bloqu FROM cadcenrestr WHERE centr = ?tsCentro AND restr = ?tsParametro",
                          alias);
}

// The restriction row at the top of the result set; nullptr when it holds none.
tables::Table* linha_de_restricao(Session& session, const std::string& alias) {
  // The pointer belongs to the data session and is of use only while the alias stays open; go_top
  // also moves the row pointer of that result set.
  tables::Table* t = tables::data_session(session).find(alias);
  if (!t || !t->go_top() || t->eof()) return nullptr;
  return t;
}

bool bloqueado(const tables::Table& linha) {
  auto bloqu = linha.get("bloqu");
  return bloqu && bloqu->logical_or(false);
}

// A field of the current cost centre as stored; nullopt (and the user told) when there is no
// current cost centre or no such field: a password that cannot be read releases nothing.
std::optional<std::string> campo_do_centro(Session& session, std::string_view campo) {
  tables::Table* t = tables::data_session(session).find("CENTRO_CUSTO");
  if (!t) {
    aviso(session, text::lit("Alias 'CENTRO_CUSTO' não encontrado."), ui::Icon::Stop);
    return std::nullopt;
  }
  if (t->eof() || t->bof()) {
    aviso(session, text::lit("Centro de custo não encontrado."), ui::Icon::Stop);
    return std::nullopt;
  }
  auto v = t->get(campo);
  if (!v) {
    aviso(session, v.error().message, ui::Icon::Stop);
    return std::nullopt;
  }
  // Empty text and nullopt are not interchangeable: SENHA_CENTRO and formSenha release on an empty
  // password but refuse on nullopt.
  return texto_do_campo(*v);
}

// The calling window of that name (a variable holding it), when there is one.
platform::ObjectRef janela_de_nome(Session& session, const std::optional<std::string>& nome) {
  if (!nome || text::trim(*nome).empty()) return nullptr;
  return session.variables().object(text::trim(*nome));
}

// One shared box serves both ask_password and fit_password, so the typed text is fitted to the
// same settings as the window that took it.
const ui::PasswordBox& caixa_senha() {
  static const ui::PasswordBox box{"Senha", text::lit("Entre com a senha ou passe o cartão"), 5, true};
  return box;
}

// A SHA-256 digest has 32 bytes whatever the input length, which gives the comparison two arrays
// of equal size.
std::array<unsigned char, 32> resumo(std::string_view s) {
  std::array<unsigned char, 32> out{};
  unsigned int n = 0;
  EVP_Digest(s.data(), s.size(), out.data(), &n, EVP_sha256(), nullptr);
  return out;
}

}  // namespace

bool iguaisEmTempoConstante(std::string_view a, std::string_view b) {
  // Both sides are digested first, so neither the first difference nor the lengths show in the
  // time taken.
  auto ra = resumo(a), rb = resumo(b);
  // CRYPTO_memcmp goes through all the bytes even after a difference and returns 0 for equality;
  // memcmp or == could stop early.
  return CRYPTO_memcmp(ra.data(), rb.data(), ra.size()) == 0;
}

bool PARAMETROLIBERADO(Session& session, std::string_view tsCentro, std::string_view tsParametro,
                       std::string_view resultado) {
  auto& data = tables::data_session(session);
  auto area = data.guard();
  std::string alias(text::trim(resultado));
  // Records who owns the result set: one opened here is closed here, one named by the caller stays
  // open for further reading.
  const bool feito_aqui = alias.empty();
  if (feito_aqui) {
    alias = "__" + platform::unique_name();
    if (!le_restricao(session, tsCentro, tsParametro, alias)) return false;
  } else if (!data.used(alias)) {
    aviso(session, text::lit("Alias '") + text::upper(alias) + text::lit("' não encontrado."), ui::Icon::Stop);
    return false;
  }
  tables::Table* linha = linha_de_restricao(session, alias);
  // This must be settled before the close below, because linha points into the result set. No row
  // means no restriction, so the operation is released.
  bool liberado = !linha || !bloqueado(*linha);
  if (feito_aqui) data.close(alias);
  return liberado;
}

bool ACESSOPARAMETROS(Session& session, std::string_view tsCentro, std::string_view tsParametro,
                      std::string_view tsMensagem) {
  auto& data = tables::data_session(session);
  auto area = data.guard();
  const std::string alias = platform::unique_name() + "P";
  if (!le_restricao(session, tsCentro, tsParametro, alias)) return false;
  // Closes the result set on every return below, including those after the password window. It
  // holds references, so data and alias must be declared before it.
  struct Fecha {
    tables::DataSession& data;
    const std::string& alias;
    ~Fecha() { data.close(alias); }
  } fecha{data, alias};
  // Passing the alias avoids a second query and leaves the row open for DEPENSENHA to be read
  // next.
  if (PARAMETROLIBERADO(session, tsCentro, tsParametro, alias)) return true;
  tables::Table* linha = linha_de_restricao(session, alias);
  if (!linha) return false;
  auto depende = linha->get("depensenha");
  std::string qual = text::upper(text::trim(depende ? texto_do_campo(*depende) : std::string()));
  if (qual == "N") return false;
  // Only the first character selects the field: "b" and "B2" both lead to SENHAB, while blank or
  // "O" leads to SENHA.
  std::string campo = qual.empty() || qual == "O" ? "SENHA" : "SENHA" + qual.substr(0, 1);
  return SENHA_CENTRO(session, std::nullopt, campo, std::string(tsMensagem));
}

bool SENHA_CENTRO(Session& session, std::optional<std::string> janela, std::optional<std::string> campo,
                  std::optional<std::string> mensagem) {
  std::string nome = campo && !text::trim(*campo).empty() ? std::string(text::trim(*campo)) : "SENHA";
  auto guardada = campo_do_centro(session, nome);
  if (!guardada) return false;
  // Tested before the message, so a centre without this password is released with nothing shown.
  if (text::trim(*guardada).empty()) return true;
  if (mensagem && !mensagem->empty()) aviso(session, *mensagem, ui::Icon::Exclamation);
  // The value already read is handed on; without it formSenha would fall back to SENHA even when
  // campo named another field.
  return formSenha(session, std::move(janela), *guardada);
}

bool formSenha(Session& session, std::optional<std::string> janela, std::optional<std::string> senha) {
  if (!senha) {
    senha = campo_do_centro(session, "SENHA");
    if (!senha) return false;
  }
  // Only trailing blanks are dropped; leading ones are kept as part of the scrambled value.
  std::string guardada(text::rtrim(*senha));
  if (text::trim(guardada).empty()) return true;
  auto formulario = janela_de_nome(session, janela);
  std::optional<std::string> digitada = session.ui().ask_password(caixa_senha());
  // The calling window takes its keyboard shortcuts back however this one closed.
  if (formulario) {
    platform::Arguments none;
    formulario->call(session, "TECLAS", none);
  }
  // Closing the window without an answer refuses silently; the warning further down is for a wrong
  // password.
  if (!digitada) return false;
  // The typed text goes through the same scrambling as the stored one, so the two scrambled forms
  // are what is compared.
  std::string codificada = framework::ENCRIPTA(session, ui::fit_password(caixa_senha(), *digitada), false);
  if (iguaisEmTempoConstante(codificada, guardada)) return true;
  aviso(session, text::lit("Senha inválida!"), ui::Icon::Exclamation);
  return false;
}

std::string formSenha2(Session& session) {
  static const ui::PasswordBox box{"Senha", {}, 20, true};
  auto digitada = session.ui().ask_password(box);
  // A cancelled window and a blank entry both give empty text, so the caller cannot tell them
  // apart.
  if (!digitada) return {};
  return std::string(text::trim(ui::fit_password(box, *digitada)));
}

std::string ENCRIPTA_PRECO(Session& session, double tnValor) {
  tables::Table* empresa = tables::data_session(session).find("cadUsu");
  if (!empresa) {
    aviso(session, text::lit("Alias 'CADUSU' não encontrado."), ui::Icon::Information);
    return {};
  }
  std::string codigo;
  // For 12.5 the formatted text ends in "12.50", so the code joins ENCR1, ENCR2, ENCR5 and ENCR0
  // in that order. Padding, decimal point and sign are skipped, so -12.50 gives the same code.
  for (char c : platform::expr::str(tnValor, 14, 2)) {
    if (!std::isdigit(static_cast<unsigned char>(c))) continue;
    // A digit whose field cannot be read adds nothing, which shortens the code; field text is
    // added as stored, blanks included.
    auto letra = empresa->get(std::string("ENCR") + c);
    if (letra) codigo += texto_do_campo(*letra);
  }
  return codigo;
}

std::string ACESSO(std::string_view) { return "   "; }

}  // namespace keldora::library
