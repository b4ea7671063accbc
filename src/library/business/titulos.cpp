/*
 * Answers questions about a customer's titles, from a result set already open in the session or
 * from a query run here, and sets the late-interest rates. The functions share the session's data
 * area, so those that move in it take a guard first and give their own result sets unique names
 * that are closed on leaving. Values reach the SQL as bound parameters, while the tests for an
 * empty date and for a title's situation are spliced in as text built elsewhere. The registration
 * at the end makes the functions callable by name, with two balances returned through reference
 * arguments.
 */
#include "library/business/titulos.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "database/f_conexaoBD.h"
#include "database/register.h"
#include "library/business/consulta.h"
#include "library/business/titulos_entidades.h"
#include "library/business/titulos_regras.h"
#include "library/format/formularios.h"
#include "library/format/text.h"
#include "platform/session/session_values.h"
#include "platform/session/unique_name.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"

namespace keldora::library {

// The searches over the titles are in titulos_pesquisa.cpp.

using platform::Session;
using platform::Value;
namespace tables = platform::tables;
namespace text = platform::text;
namespace ui = platform::ui;

namespace {

// No date: empty, the session's pdDataVazia, or a null a database left.
bool sem_data(Session& session, const Value& v) { return v.is_null() || vazio(session, v); }

}  // namespace

// Works in three steps: find or query the result set, position it on the customer, then add up the
// rows that pass. The two totals are assigned only at the very end, so each return of false leaves
// the caller's variables as they were.
bool SALDO_DEVEDOR(Session& session, std::string_view tsCliente, std::string_view tsCursor, double& tnAberto,
                   double& tnVencido, std::string_view tsFiltro) {
  AGUARDE(session, 11);
  // The destructor sets AGUARDE back to 1 on every way out, the early returns included.
  struct Normal {
    Session& s;
    ~Normal() { AGUARDE(s, 1); }
  } normal{session};
  auto& dados = tables::data_session(session);
  auto area = dados.guard();
  const std::string cliente(text::rtrim(tsCliente));
  std::string nome(text::trim(tsCursor));
  std::optional<Consulta> consulta;
  // A result set that is already open is used as it stands. Otherwise the query fetches eight
  // fields, and these are the only title fields that tsFiltro can then refer to; espec is not read
  // below and is there for such a filter.
  if (nome.empty() || !dados.used(nome)) {
    nome = "__" + platform::unique_name();
    consulta.emplace(session);
    consulta->parametro("tsCliente", Value(cliente));
    if (!consulta->executa("SELECT vlori, desco, dtpro, dtpag, abati, clien, dtlim, espec FROM ctarec"
                           " WHERE clien = ?tsCliente",
                           nome))
      return false;
  }
  tables::Table* t = dados.find(nome);
  if (!t) return false;
  const auto ordem = t->order();
  const std::uint32_t registro = t->recno();
  // Undoes what the scan does to the table: a result set queried here is closed, while the
  // caller's gets its order and record back. It is declared after area and consulta, so it runs
  // before their destructors.
  struct Devolve {
    tables::DataSession& dados;
    tables::Table* t;
    std::string nome;
    std::optional<std::string> ordem;
    std::uint32_t registro;
    ~Devolve() {
      if (nome.starts_with("__")) {
        dados.close(nome);
        return;
      }
      (void)t->set_order(ordem);
      // The order is restored before the record. A saved position outside 1 to record_count, as in
      // an empty table, is not gone back to.
      if (registro >= 1 && registro <= t->record_count()) (void)t->go(registro);
    }
  } devolve{dados, t, nome, ordem, registro};

  // An empty filter leaves condicao unset and the loop then skips the test. One that does not
  // compile is shown and ends the call before the table is moved.
  tables::RecordPredicate condicao;
  if (!text::trim(tsFiltro).empty()) {
    auto c = dados.compiler().predicate(tsFiltro);
    if (!c) {
      aviso(session, c.error().message, ui::Icon::Stop);
      return false;
    }
    condicao = *c;
  }
  (void)dados.select(nome);
  // Both sides are compared without trailing blanks, so the padding of a fixed-length field does
  // not matter. Case does.
  auto do_cliente = [&] {
    auto v = t->get("clien");
    return v && text::rtrim(v->text_or()) == cliente;
  };
  bool por_tag = false;
  for (const auto& tag : t->tags())
    if (text::iequals(tag.name, "IDXCLIEN")) por_tag = true;
  // With the tag the scan starts at the customer's first title; without it, it reads the whole
  // table from the top.
  if (por_tag) {
    std::string chave = cliente;
    // The key is padded to the field's length for the seek: "123" in a field of 6 becomes "123"
    // and three blanks. A longer code is not cut.
    if (auto i = t->field_index("clien")) chave.resize(std::max<std::size_t>(chave.size(), t->fields()[*i].length), ' ');
    if (!t->set_order("IDXCLIEN") || !t->seek(Value(chave))) return false;
  } else if (!t->go_top()) {
    return false;
  }
  const platform::Date hoje = session.clock().today();
  std::int64_t aberto = 0, vencido = 0;
  for (; !t->eof(); (void)t->skip()) {
    // In IDXCLIEN order a customer's titles stand together, so the first other customer ends the
    // scan. In other orders they may be scattered, and the row is only skipped.
    if (!do_cliente()) {
      if (por_tag) break;  // past the customer's titles
      continue;
    }
    if (condicao) {
      // A row on which the filter fails to evaluate is left out, like one that does not pass.
      auto passa = condicao(*t);
      if (!passa || !*passa) continue;
    }
    auto campo = [&](const char* n) {
      auto v = t->get(n);
      return v ? *v : Value();
    };
    // A title with a payment date is settled and counts in neither total.
    if (!sem_data(session, campo("dtpag"))) continue;
    const Value limite = campo("dtlim");
    // The abatement holds through its limit day: with a limit of 10 May it still counts on 10 May
    // and is 0 from 11 May. Without a limit date it has no end.
    const bool abate = sem_data(session, limite) || (limite.is_date() && limite.date() >= hoje);
    // Amounts are summed as whole ten-thousandths, so that adding many titles gathers no rounding
    // error: 150.25 is held as 1502500 and divided back by 10000 at the end.
    const std::int64_t liquido = valorLiquido(dezmilesimos(campo("vlori").number_or(0)),
                                              dezmilesimos(campo("desco").number_or(0)),
                                              abate ? dezmilesimos(campo("abati").number_or(0)) : 0);
    aberto += liquido;
    const Value vencimento = campo("dtpro");
    // A title due today is open but not yet overdue. The same net value enters both sums, so the
    // overdue total is a part of the open one.
    if (vencimento.is_date() && !vencimento.date().empty() && vencimento.date() < hoje) vencido += liquido;
  }
  tnAberto = static_cast<double>(aberto) / 10000.0;
  tnVencido = static_cast<double>(vencido) / 10000.0;
  return true;
}

// Lets the database find the maximum, with the day difference written in its own dialect by
// getStringDifData. A failed connection or query also answers 0, so 0 does not prove that there is
// no delay.
int maiorAtraso(Session& session, std::string_view tsCliente) {
  const std::string cliente(text::rtrim(tsCliente));
  if (text::trim(cliente).empty()) return 0;
  auto& dados = tables::data_session(session);
  auto area = dados.guard();
  auto conexao = database::new_connection(session);
  if (!conexao) return 0;
  // comando refers to an object held by conexao, which must therefore stay alive until the query
  // text is built.
  const auto& comando = *conexao->comandoBD();
  Consulta consulta(session);
  consulta.parametro("tsCliente", Value(cliente));
  consulta.parametro("ldHoje", Value(session.clock().today()));
  consulta.parametro("ldDataVazia", platform::SessionValues(session.variables()).pdDataVazia());
  tables::DataSession::ClosingGuard resultado(dados, platform::unique_name());
  if (!consulta.executa("SELECT MAX(" + comando.getStringDifData("?ldHoje", "dtpro") +
                            ") AS atraso FROM ctarec WHERE clien = ?tsCliente AND " +
                            dataVaziaSQL(session, comando, "dtpag", "ldDataVazia"),
                        resultado.alias()))
    return 0;
  tables::Table* t = dados.find(resultado.alias());
  if (!t || !t->go_top() || t->eof()) return 0;
  auto v = t->get("atraso");
  // MAX over no rows yields one row holding null, which is not a number and so becomes 0.
  return v && v->is_number() ? static_cast<int>(v->number()) : 0;
}

void carregaMoraPorEspecie(Session& session) {
  tables::Table* empresa = tables::data_session(session).find("cadUsu");
  // Only mora_1 is checked beforehand. If a later field is missing, its get yields nothing and
  // that position takes the normal rate.
  if (!empresa || !empresa->field_index("mora_1")) return;
  auto taxa = empresa->get("mora");
  const double mora = taxa ? taxa->number_or(0) : 0;
  auto& variaveis = session.variables();
  // An existing paMora is reused and dimensioned to 8 again; the loop then writes all eight
  // positions. With mora 2.5 and only mora_3 set, paMora(3) is 0 and the other seven are 2.5.
  if (!variaveis.exists("paMora")) variaveis.declare_public("paMora");
  platform::Array& taxas = variaveis.dimension("paMora", 8);
  for (std::size_t n = 1; n <= 8; ++n) {
    auto marcada = empresa->get("mora_" + std::to_string(n));
    const bool isenta = marcada && !marcada->is_null() && !marcada->empty();  // null: never set
    taxas.at(n) = Value(isenta ? 0.0 : mora);
  }
}

bool limpaRestricaoCliente(Session& session, std::string_view tsCliente) {
  auto& dados = tables::data_session(session);
  auto area = dados.guard();
  auto conexao = database::new_connection(session);
  if (!conexao) return false;
  const auto& comando = *conexao->comandoBD();
  Consulta consulta(session);
  consulta.parametro("tsCliente", Value(std::string(text::rtrim(tsCliente))));
  consulta.parametro("ldDataVazia", platform::SessionValues(session.variables()).pdDataVazia());
  tables::DataSession::ClosingGuard contagem(dados, platform::unique_name());
  // The situation expression names the aliases r and b, so the query must keep both. The LEFT JOIN
  // also counts titles whose collector is not in cadcob.
  const std::string situacao =
      V_CODIGOSITUACAO([&](const std::string& campo) { return dataVaziaSQL(session, comando, campo, "ldDataVazia"); });
  if (!consulta.executa("SELECT COUNT(*) AS qtd FROM ctarec r LEFT JOIN cadcob b ON b.cobra = r.cobra"
                        " WHERE r.clien = ?tsCliente AND (" + situacao + ") IN ('6', '7')",
                        contagem.alias()))
    return false;
  tables::Table* t = dados.find(contagem.alias());
  double restritos = 0;
  if (t && t->go_top() && !t->eof()) {
    auto qtd = t->get("qtd");
    restritos = qtd ? qtd->number_or(0) : 0;
  }
  // True here means that a protested or returned title remains and cadcli was left untouched; the
  // caller cannot tell this from a restriction just cleared.
  if (restritos > 0) return true;
  // The update reuses the same Consulta, so tsCliente is still bound from the count.
  consulta.parametro("lsVazio", Value(std::string()));
  consulta.parametro("ltAgora", Value(session.clock().now()));
  consulta.parametro("lsUsuario", Value(platform::SessionValues(session.variables()).pUsuario()));
  return consulta.executa("UPDATE cadcli SET chdev = ?lsVazio, data = ?ltAgora, usuar = ?lsUsuario"
                          " WHERE clien = ?tsCliente");
}

std::string retornaCaminhoRelatorioCrediario(Session& session) {
  // Paths are resolved by the session first. The error_code overloads make a failing file check
  // answer false instead of throwing.
  auto existe = [&](std::string_view caminho, bool pasta) {
    auto host = session.paths().resolve(caminho);
    std::error_code erro;
    return host && (pasta ? std::filesystem::is_directory(*host, erro) : std::filesystem::is_regular_file(*host, erro));
  };
  if (existe("C:\\crediarioPorMaquina.txt", false)) return "C:\\";
  if (!existe("crediarioRemoto.txt", false)) return {};
  auto arquivo = session.paths().resolve("crediarioRemoto.txt");
  std::string pasta;
  std::ifstream entrada(*arquivo, std::ios::binary);
  std::getline(entrada, pasta);
  pasta = std::string(text::trim(pasta.substr(0, pasta.find_first_of("\r\n"))));
  if (pasta.empty() || !existe(pasta, true)) return {};
  if (!pasta.ends_with('\\')) pasta += '\\';
  return pasta;
}

void register_titulos(Session& session) {
  register_titulos_regras(session);
  register_titulos_entidades(session);
  auto& r = session.routines();
  auto def = [&](const char* name, platform::Routine body, std::vector<std::string> params, std::string_view takes) {
    r.define("funcoesprincipal", name, std::move(body), std::move(params), takes);
  };
  def("PESQCTAPAG", [](Session& s, platform::Arguments& a) { return PESQCTAPAG(s, a.text(0), a.text(1), a.text(2)); },
      {"tsCursor", "tsFiltro", "tsTabela"}, "C CL CL");
  // Position 3 is accepted but not read, so the two logicals come from positions 4 and 5.
  def("pesqCtarec", [](Session& s, platform::Arguments& a) {
        return pesqCtarec(s, a.text(0), a.text(1), a.text(2), a.logical(4), a.logical(5));
      }, {"tsCursor", "tsFiltro", "tsTabela", "tbNaoUsado", "tbSelecao", "tbTodasEmpresas"}, "C CL CL * L L");
  def("SALDO_DEVEDOR", [](Session& s, platform::Arguments& a) {
        double aberto = 0, vencido = 0;
        bool lido = SALDO_DEVEDOR(s, a.text(0), a.text(1), aberto, vencido, a.text(4));
        // The reference arguments are written only after a successful read; on failure the
        // caller's variables keep their values.
        if (lido) a.at(2) = Value(aberto), a.at(3) = Value(vencido);
        return Value(lido);
      }, {"tsCliente", "tsCursor", "@tnAberto", "@tnVencido", "tsFiltro"}, "C CL * * CL");
  def("maiorAtraso", [](Session& s, platform::Arguments& a) { return Value(maiorAtraso(s, a.text(0))); },
      {"tsCliente"}, "C");
  def("carregaMoraPorEspecie", [](Session& s, platform::Arguments&) {
        carregaMoraPorEspecie(s);
        return Value(true);
      }, {}, {});
  def("limpaRestricaoCliente", [](Session& s, platform::Arguments& a) { return Value(limpaRestricaoCliente(s, a.text(0))); },
      {"tsCliente"}, "C");
  def("retornaCaminhoRelatorioCrediario", [](Session& s, platform::Arguments&) {
        return Value(retornaCaminhoRelatorioCrediario(s));
      }, {}, {});
  def("formPesquisaSelecao", [](Session& s, platform::Arguments& a) {
        // (cursor, captions, fields, filter, 0, selection list, key field, .F.)
        return Value(formPesquisaSelecao(s, a.text(0), a.text(1), a.text(2), a.text(3), a.text(5), a.text(6)));
      }, {"tsCursor", "tsTitulos", "tsCampos", "tsFiltro", "tnNaoUsado", "tsLista", "tsCampoChave", "tbNaoUsado"},
      "C C C CL * C C *");
}

}  // namespace keldora::library
