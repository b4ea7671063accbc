/*
 * Writes the rules of a title as expression texts and supplies the exact arithmetic those texts
 * call. The methods of RegrasTitulo nest: the rebate goes into the net value, that and the days
 * late into the interest, and both into the corrected value. The texts call valorLiquidoTitulo,
 * jurosTitulo, jurosDiaTitulo and somaValoresTitulo by name, so register_titulos_regras must have
 * run before they are evaluated. Those routines turn amounts into whole ten-thousandths, work on
 * integers and turn the result back. ABATIMENTO writes the rebate rule in SQL too, and the two
 * forms have to change together.
 */
#include "library/business/titulos_regras.h"

#include <cstdio>

#include "database/f_conexaoBD.h"
#include "database/register.h"
#include "library/business/titulos_entidades.h"
#include "platform/text/text.h"
#include "platform/value/currency.h"

namespace keldora::library {

using platform::Arguments;
using platform::Session;
using platform::Value;
namespace text = platform::text;

namespace {

__extension__ using Wide = __int128;  // products of two amounts and a day count

// n / d rounded half away from zero (d > 0).
std::int64_t divide_rounding(Wide n, Wide d) {
  // Division drops the fraction towards zero, so the remainder decides whether to step one further
  // out: 5 / 2 gives 3 and -5 / 2 gives -3.
  Wide q = n / d, r = n % d;
  if (r < 0) r = -r;
  if (2 * r >= d) q += n < 0 ? -1 : 1;
  return static_cast<std::int64_t>(q);
}

double em_reais(std::int64_t dezmil) { return static_cast<double>(dezmil) / 10000.0; }

// Zero-filled yyyy-mm-dd, such as 2024-03-05, used both in the language's date literal and in the
// SQL text.
std::string iso(platform::Date d) {
  auto ymd = d.ymd();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", ymd.year, ymd.month, ymd.day);
  return buf;
}

}  // namespace

std::int64_t dezmilesimos(double valor) { return platform::currency_from_number(valor).value_or(0); }

std::int64_t valorLiquido(std::int64_t valor, std::int64_t desconto, std::int64_t abatimento) {
  return static_cast<std::int64_t>(Wide(valor) - desconto - abatimento);
}

// Takes net value and rate in ten-thousandths. For 1000.00 at 3% a month, 10 days late: 10000000 ×
// 30000 × 10 / 3×10^9 = 1000 hundredths, and × 100 gives 100000, that is 10.00. The product is
// formed in 128 bits and divided once, so nothing is rounded on the way.
std::int64_t jurosMensais(std::int64_t liquido, std::int64_t taxa_mensal, std::int64_t dias) {
  if (dias <= 0) return 0;
  // liquido/10^4 × (taxa/10^4 / 30 × dias) / 100, in hundredths: liquido × taxa × dias / (3 × 10^9).
  return divide_rounding(Wide(liquido) * taxa_mensal * dias, Wide(3000000000LL)) * 100;
}

// For 0.3333 a day over 5 days: 3333 × 5 = 16665, rounded to 167 hundredths and returned as 16700,
// that is 1.67.
std::int64_t jurosDiarios(std::int64_t por_dia, std::int64_t dias) {
  if (dias <= 0) return 0;
  return divide_rounding(Wide(por_dia) * dias, 100) * 100;
}

// A date becomes a literal such as {^2024-03-05}, which reads the same under any date format
// setting. The time of a datetime is dropped.
std::string diaDeReferencia(const Value& data) {
  platform::Date d;
  if (data.is_date()) d = data.date();
  if (data.is_datetime()) d = data.datetime().date();
  if (d.empty()) return "DATE()";
  return "{^" + iso(d) + "}";
}

// Takes the full field name, prefix included. The outer parentheses matter: callers put "!" in
// front, and without them it would negate the ISNULL test alone.
std::string RegrasTitulo::vazia(std::string_view nome) const {
  // A date a database left null is no date either.
  const std::string n(nome);
  return "(ISNULL(" + n + ") OR " + (vazio == Vazio::Sessao ? "vazio(" : "EMPTY(") + n + "))";
}

// The rebate counts in three cases: there is no limit date, the title was paid on or before it, or
// it is unpaid and the limit has not passed on the reference day. With a limit of 10 March,
// payment on the 10th keeps the rebate and payment on the 11th loses it. A payment prefix that is
// set but empty is used as it is; only an unset one falls back to the title's.
std::string RegrasTitulo::abatimento() const {
  const std::string pago = prefixo_pagamento.value_or(prefixo) + "DTPAG", limite = campo("DTLIM");
  return "IIF(" + vazia(limite) + " OR (!" + vazia(pago) + " AND " + limite + " >= " + pago + ") OR (" +
         vazia(pago) + " AND " + limite + " >= " + referencia + "), " + campo("ABATI") + ", 0)";
}

std::string RegrasTitulo::liquido() const {
  return "valorLiquidoTitulo(" + campo("VLORI") + ", " + campo("DESCO") + ", " + abatimento() + ")";
}

// For a title due on 10 March: unpaid on the 15th gives 5, unpaid before the due date gives 0, and
// paid on the 8th gives -2. The interest routines receive that negative number and answer 0 for
// it.
std::string RegrasTitulo::dias() const {
  const std::string pago = campo("DTPAG"), vencimento = campo("DTPRO");
  return "IIF(" + vazia(pago) + ", MAX(" + referencia + " - " + vencimento + ", 0), " + pago + " - " + vencimento + ")";
}

std::string RegrasTitulo::atraso() const { return "MAX(" + dias() + ", 0)"; }

std::string RegrasTitulo::jurosMensais(std::string_view taxa) const {
  return "jurosTitulo(" + liquido() + ", " + std::string(taxa) + ", " + dias() + ")";
}

std::string RegrasTitulo::jurosDiarios() const { return "jurosDiaTitulo(" + campo("MORA") + ", " + dias() + ")"; }

// The interest and the extra amount are expression texts put in as arguments, so they must be
// complete expressions.
std::string RegrasTitulo::corrigido(std::string_view juros, std::string_view mais) const {
  std::string s = "somaValoresTitulo(" + liquido() + ", " + std::string(juros);
  if (!mais.empty()) s += ", " + std::string(mais);
  return s + ")";
}

// The order of the tests is the priority, and the first date found decides: dtNeg, DTPAG, DTPDV,
// then DTCOB. A title returned and later paid therefore reads 'Liquidado'. For a receivable,
// 'Devolvido' needs DTDEVOL later than DTPROTE.
std::string RegrasTitulo::situacao(bool pagar) const {
  const std::string devolvido = pagar ? "INLIST(" + campo("ESPEC") + ", 2, 3)"
                                      : campo("DTDEVOL") + " > " + campo("DTPROTE");
  return text::lit("IIF(!") + vazia(campo("dtNeg")) + text::lit(", 'Substituído', IIF(!") + vazia(campo("DTPAG")) +
         ", 'Liquidado', IIF(!" + vazia(campo("DTPDV")) + ", IIF(" + devolvido + ", 'Devolvido', 'Protestado'), IIF(!" +
         vazia(campo("DTCOB")) + text::lit(", 'Cobrança', 'Carteira'))))");
}

// D'Oeste becomes 'D' + CHR(39) + 'Oeste'.
std::string literalTexto(std::string_view s) {
  // Quote-free pieces in '...' joined by CHR(39): nothing in the text can end the literal.
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "' + CHR(39) + '";
    else out += c;
  }
  return out + "'";
}

std::string especieFixa(std::string_view campo) {
  static const char* const kNomes[] = {"Dinheiro", "Cheque", "Cartão", "Duplicata", "Promissória", "Crediário", "Vale"};
  std::string s = text::lit("'Nota Débito'");
  // Built from the inside out: code 7 wraps the default first and code 1 ends up as the outermost
  // test. kNomes starts at 0, hence i - 1.
  for (int i = 7; i >= 1; --i)
    s = "IIF(" + std::string(campo) + " = " + std::to_string(i) + ", '" + text::lit(kNomes[i - 1]) + "', " + s + ")";
  return s;
}

// With the single name 1 "Dinheiro" and the field ESPEC this gives PADR(IIF(ESPEC = 1, 'Dinheiro',
// 'Desconhecida'), 20). Walking the map backwards leaves the lowest code outermost. Names longer
// than 20 are cut.
std::string especieDaTabela(std::string_view campo, const std::map<int, std::string>& nomes) {
  std::string s = "'Desconhecida'";
  for (auto it = nomes.rbegin(); it != nomes.rend(); ++it)
    s = "IIF(" + std::string(campo) + " = " + std::to_string(it->first) + ", " +
        literalTexto(text::rtrim(it->second)) + ", " + s + ")";
  return "PADR(" + s + ", 20)";
}

std::string ABATIMENTO(Session& session, std::string_view tsTitulo, std::string_view tsPagamento, bool tbBancoDados,
                       const Value& tdPagamento) {
  // "CTAREC" becomes "CTAREC."; a blank name stays empty, so the field is written without a
  // prefix.
  auto prefixo = [](std::string_view nome) {
    std::string n(text::trim(nome));
    return n.empty() ? n : n + ".";
  };
  if (!tbBancoDados) {
    RegrasTitulo r{prefixo(tsTitulo), prefixo(tsPagamento), diaDeReferencia(tdPagamento), Vazio::Sessao};
    return r.abatimento();
  }
  auto conexao = database::new_connection(session);
  // Without a connection the answer is an empty text, not an expression, and the caller has to
  // test for it.
  if (!conexao) return {};
  const auto& comando = *conexao->comandoBD();
  auto vazia = [&](const std::string& campo) { return dataVaziaSQL(session, comando, campo); };
  const std::string t = prefixo(tsTitulo), pago = prefixo(tsPagamento) + "DTPAG", limite = t + "DTLIM";
  const std::string hoje = "'" + iso(session.clock().today()) + "'";
  // The same three cases as RegrasTitulo::abatimento, with the empty-date test and the conditional
  // in the connection's dialect. tdPagamento is not used on this path.
  const std::string condicao = vazia(limite) + " OR (NOT " + vazia(pago) + " AND " + limite + " >= " + pago +
                               ") OR (" + vazia(pago) + " AND " + limite + " >= " + hoje + ")";
  return comando.getStringIif(condicao, t + "ABATI", "0");
}

namespace {

// Keeps a caption beside its definition, so the two lists come out with the same length and order.
struct Coluna {
  const char* titulo;
  std::string definicao;
};

// Replaces whatever the two strings held. The items are parted by ";", so neither a caption nor a
// definition may contain one.
void junta(const std::vector<Coluna>& colunas, std::string& titulos, std::string& campos) {
  titulos.clear();
  campos.clear();
  for (std::size_t i = 0; i < colunas.size(); ++i) {
    titulos += (i ? ";" : "") + text::lit(colunas[i].titulo);
    campos += (i ? ";" : "") + colunas[i].definicao;
  }
}

}  // namespace

void CAMPOSRECEBER(std::string& titulos, std::string& campos, const Value& referencia) {
  // Vazio::Simples makes the date tests use EMPTY(), so these definitions do not call vazio().
  RegrasTitulo r{"", std::nullopt, diaDeReferencia(referencia), Vazio::Simples};
  const std::string juros = r.jurosMensais("cadUsu.MORA");
  junta({{"Título", "C TITUL"}, {"Documento", "C DOCUM"}, {"Espécie ", "C " + especieFixa("ESPEC")},
         {"Banco", "C BANCO"}, {"Agência", "C AGENC"}, {"Cliente", "C LEFT(nomecli, 25)"}, {"Emissão", "D DTEMI"},
         {"Vencto", "D DTPRO"}, {"Valor", "V " + r.liquido()}, {"Atraso", "I " + r.atraso()},
         {"Vl. Corrigido", "V " + r.corrigido(juros)}, {"Fiscal", "C FISCA"}, {"Cupom", "C CUPOM"},
         {"Situação", "C " + r.situacao(false)}, {"Cobrança", "D DTCOB"}, {"Cobrador", "C COBRA"},
         {"Prot./Dev.", "D DTPDV"}, {"Alinea", "C ALINE"}, {"Pagamento", "D DTPAG"}, {"Juros Rec.", "V JUSRE"},
         {"Despesa Rec.", "V DESRE"}, {"Despesa Dev.", "V DESDE"}, {"Vendedor", "C nomeven"},
         {"Pl. Contas", "C descplano"}, {"Número Cartão", "C NUMER"}, {"Empresa", "C nomeempre"},
         {"Nosso Número", "C NOSSONUMER"}},
        titulos, campos);
}

void CAMPOSPAGAR(std::string& titulos, std::string& campos, const Value& referencia) {
  RegrasTitulo r{"", std::nullopt, diaDeReferencia(referencia), Vazio::Simples};
  // MORA goes in as a monthly percentage and no paid interest is added, unlike the corrected value
  // that PESQCTAPAG builds.
  const std::string juros = r.jurosMensais("MORA");
  junta({{"Título", "C TITUL"}, {"Documento", "C DOCUM"}, {"Espécie ", "C " + especieFixa("ESPEC")},
         {"Banco", "C BANCO"}, {"Agência", "C AGENC"},
         {"Fornecedor", "C IIF(EMPTY(FORNE), '*' + ALLTRIM(descplano), LEFT(razaofor, 25))"}, {"Emissão", "D DTEMI"},
         {"Vencto", "D DTPRO"}, {"Valor", "V " + r.liquido()}, {"Atraso", "I " + r.atraso()},
         {"Vl. Corrigido", "V " + r.corrigido(juros)}, {"Fiscal", "C FISCA"}, {"Situação", "C " + r.situacao(true)},
         {"Cobrança", "D DTCOB"}, {"Cobrador", "C COBRA"}, {"Prot./Dev.", "D DTPDV"}, {"Alinea", "C ALINE"},
         {"Pagamento", "D DTPAG"}, {"Juros Pagos", "V JUSPA"}, {"Despesa Paga", "V DESPA"},
         {"Despesa Dev.", "V DESDE"}, {"Pl. Contas", "C ALLTRIM(PLCON) + ' ' + descplano"},
         {"Empresa", "C nomeempre"}},
        titulos, campos);
}

void register_titulos_regras(Session& session) {
  auto& r = session.routines();
  // The names defined here are those written into the texts by RegrasTitulo; renaming one means
  // changing both.
  auto def = [&](const char* name, platform::Routine body, std::vector<std::string> params, std::string_view takes) {
    r.define("funcoesprincipal", name, std::move(body), std::move(params), takes);
  };
  def("valorLiquidoTitulo", [](Session&, Arguments& a) {
        return Value(em_reais(valorLiquido(dezmilesimos(a.number(0)), dezmilesimos(a.number(1)),
                                           dezmilesimos(a.number(2)))));
      }, {"tnValor", "tnDesconto", "tnAbatimento"}, "N N N");
  def("jurosTitulo", [](Session&, Arguments& a) {
        return Value(em_reais(jurosMensais(dezmilesimos(a.number(0)), dezmilesimos(a.number(1)),
                                           static_cast<std::int64_t>(a.number(2)))));
      }, {"tnValorLiquido", "tnTaxaMensal", "tnDias"}, "N N N");
  def("jurosDiaTitulo", [](Session&, Arguments& a) {
        return Value(em_reais(jurosDiarios(dezmilesimos(a.number(0)), static_cast<std::int64_t>(a.number(1)))));
      }, {"tnMoraDia", "tnDias"}, "N N");
  // Adds as many arguments as it is given, so corrigido can call it with two amounts or with
  // three.
  def("somaValoresTitulo", [](Session&, Arguments& a) {
        Wide soma = 0;
        for (std::size_t i = 0; i < a.count(); ++i) soma += dezmilesimos(a.number(i));
        return Value(em_reais(static_cast<std::int64_t>(soma)));
      }, {"tnValor1", "tnValor2", "tnValor3"}, "N N N");
  def("ABATIMENTO", [](Session& s, Arguments& a) {
        return Value(ABATIMENTO(s, a.text(0), a.text(1), a.logical(2), a[3]));
      }, {"tsTitulo", "tsPagamento", "tbBancoDados", "tdPagamento"}, "CL CL L DL");
  // Wraps a column function as a routine. The lists are built in local strings and then written to
  // the first two arguments, which are declared by reference with "@"; the third is the reference
  // date.
  auto colunas = [](void (*f)(std::string&, std::string&, const Value&)) {
    return [f](Session&, Arguments& a) {
      std::string titulos, campos;
      f(titulos, campos, a[2]);
      a.at(0) = Value(titulos);
      a.at(1) = Value(campos);
      return Value(true);
    };
  };
  def("CAMPOSRECEBER", colunas(CAMPOSRECEBER), {"@tsTitulos", "@tsCampos", "tdReferencia"}, "* * DL");
  def("CAMPOSPAGAR", colunas(CAMPOSPAGAR), {"@tsTitulos", "@tsCampos", "tdReferencia"}, "* * DL");
}

}  // namespace keldora::library
