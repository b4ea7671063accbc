#include "library/validation/f_inscricaoEstadual.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "library/validation/inscricao_regras.h"
#include "platform/text/text.h"
#include "support/test_session.h"

using namespace keldora;
using platform::text::lit;

namespace {

// What a registration gets: "valida", "invalida", or the code of the failure recorded in
// excessao when the object is created.
struct Caso {
  const char* uf;
  const char* inscricao;
  const char* esperado;
  // What four public validators answered, in this order: inscricaoestadual 0.0.5,
  // br-validations 0.3.1, validations-br 1.7.0, js-brasil 2.8.0 (T valid, F invalid, E error).
  // Where they disagree with the expected answer, the comment names what decided.
  const char* oraculos;
};

// Every state: its worked examples, a check digit altered, a digit dropped, a prefix the state
// does not hand out (with check digits right for the rest), and the newer or older forms.
const Caso kCasos[] = {
    {"AC", "01.004.823/001-12", "valida", "TTTT"},
    {"AC", "0100482300113", "invalida", "FFFF"},
    {"AC", "100482300112", "TAMANHO", "FFFF"},
    {"AC", "0200482300194", "invalida", "FFFF"},  // prefix 02

    {"AL", "24000004-8", "valida", "TTTT"},
    {"AL", "240000049", "invalida", "FFFF"},
    {"AL", "40000048", "TAMANHO", "FFFF"},
    {"AL", "250000040", "invalida", "FFTF"},  // prefix 25; validations-br checks no prefix
    {"AL", "243123450", "valida", "TTTT"},
    // The third digit, the kind of company, is not limited to 0 3 5 7 8: the state's own layout
    // and the tables of the federal registry differ there, and numbers of other kinds are in use
    // (as inscricaoestadual notes); br-validations alone rejects them.
    {"AL", "241123453", "valida", "TFTT"},

    {"AM", "04.145.871-0", "valida", "TTTT"},
    {"AM", "041458711", "invalida", "FFFF"},
    {"AM", "41458710", "TAMANHO", "FFFF"},
    // A sum below 11 gives 11 minus the sum: the state's rule, as validations-br has it; for the
    // sum 0 of 00000000 that is no digit at all.
    {"AM", "000000000", "invalida", "TTFE"},
    {"AM", "000000019", "valida", "TTTT"},

    {"AP", "03.012.345-9", "valida", "TTTT"},  // first range: 5 added to the sum
    {"AP", "030123450", "invalida", "FFFF"},
    {"AP", "30123459", "TAMANHO", "FFFF"},
    {"AP", "040123456", "invalida", "FFFF"},  // prefix 04
    {"AP", "030170071", "valida", "TTTT"},    // second range: 9 added, a result of 11 gives 1
    {"AP", "030170070", "invalida", "FFFF"},
    {"AP", "030170011", "valida", "TTTT"},
    {"AP", "030190290", "valida", "TTTT"},    // from 03019023 on: nothing added, 11 gives 0

    {"BA", "123456-63", "valida", "TTTT"},   // 8 digits, modulus 10
    {"BA", "612345-57", "valida", "TTTT"},   // 8 digits, modulus 11
    {"BA", "1000003-06", "valida", "TTTT"},  // 9 digits, modulus 10
    {"BA", "12345664", "invalida", "FFFF"},
    {"BA", "61234558", "invalida", "FFFF"},
    {"BA", "100000307", "invalida", "FFFF"},
    {"BA", "2345663", "TAMANHO", "FFFF"},

    {"CE", "06000001-5", "valida", "TTTT"},
    {"CE", "060000016", "invalida", "FFFF"},
    {"CE", "60000015", "TAMANHO", "FFFF"},
    // The state's rule names no prefix; inscricaoestadual alone asks for 06.
    {"CE", "071234560", "valida", "FTTT"},

    {"DF", "07.300001.001-09", "valida", "TTTT"},
    {"DF", "0830000100172", "valida", "TTTT"},  // the newer 08
    {"DF", "0730000100100", "invalida", "FFFF"},
    {"DF", "730000100109", "TAMANHO", "FFFF"},
    // Prefix 06: DF hands out 07 and 08 only (validations-br and js-brasil check it).
    {"DF", "0630000100129", "invalida", "TTFF"},

    {"ES", "99999999-0", "valida", "TTTT"},
    {"ES", "999999991", "invalida", "FFFF"},
    {"ES", "99999990", "TAMANHO", "FFFF"},

    {"GO", "10.987.654-7", "valida", "TTTT"},
    {"GO", "111234565", "valida", "TTTT"},
    {"GO", "151234566", "valida", "TTTT"},
    // The newer series from 20 on (GO's normative instruction 1535/2022, which js-brasil cites);
    // the two older validators know only 10, 11 and 15.
    {"GO", "201234564", "valida", "FFTT"},
    {"GO", "211234567", "valida", "FFFF"},  // the same series; no validator knows 21 yet
    {"GO", "109876548", "invalida", "FFFF"},
    {"GO", "09876547", "TAMANHO", "FFFF"},
    {"GO", "129876542", "invalida", "FFFF"},  // prefix 12
    {"GO", "309876540", "invalida", "FFFF"},  // prefix 30
    // Between 10103105 and 10119997 a remainder of 1 gives 1 and a remainder of 0 gives 0: the
    // state's rule; validations-br has the two the other way round.
    {"GO", "101031051", "valida", "TTFT"},
    {"GO", "101088310", "valida", "TTFT"},
    {"GO", "101160381", "invalida", "FFTF"},
    // 11094402 takes 0 or 1: the state's rule; inscricaoestadual alone has it (js-brasil's copy
    // of that rule compares a logical value with the number and fails).
    {"GO", "110944020", "valida", "TTTF"},
    {"GO", "110944021", "valida", "TFFF"},

    {"MA", "12000038-5", "valida", "TTTT"},
    {"MA", "120000386", "invalida", "FFFF"},
    {"MA", "20000385", "TAMANHO", "FFFF"},
    {"MA", "130000388", "invalida", "FFFF"},  // prefix 13

    {"MG", "062.307.904/0081", "valida", "TTTT"},
    {"MG", "0623079040082", "invalida", "FFFF"},
    {"MG", "623079040081", "TAMANHO", "FFFF"},

    {"MS", "28312345-1", "valida", "TTTT"},
    // The newer series 50, issued beside 28; none of the validators knows it yet.
    {"MS", "501234560", "valida", "FFFF"},
    {"MS", "283123452", "invalida", "FFFF"},
    {"MS", "83123451", "TAMANHO", "FFFF"},
    {"MS", "293123454", "invalida", "FFFF"},  // prefix 29
    {"MS", "513123458", "invalida", "FFFF"},  // prefix 51

    // 11 digits; written with 9 or 10 the same number without its leading zeros. inscricaoestadual
    // takes 9 digits only, br-validations and validations-br 11 only.
    {"MT", "0013000001-9", "valida", "FTTT"},
    {"MT", "0130000019", "valida", "FFFF"},
    {"MT", "130000019", "valida", "TFFT"},
    {"MT", "00130000010", "invalida", "FFFF"},
    {"MT", "13000001", "TAMANHO", "FFFF"},
    {"MT", "001300000190", "TAMANHO", "FFFF"},

    {"PA", "15-999999-5", "valida", "TTTT"},
    {"PA", "751234567", "valida", "FFFT"},  // the newer 75, as js-brasil has it
    {"PA", "159999996", "invalida", "FFFF"},
    {"PA", "59999995", "TAMANHO", "FFFF"},
    {"PA", "169999998", "invalida", "FFFF"},  // prefix 16
    {"PA", "749999993", "invalida", "FFFF"},  // prefix 74

    {"PB", "06000001-5", "valida", "TTTT"},
    {"PB", "060000016", "invalida", "FFFF"},
    {"PB", "60000015", "TAMANHO", "FFFF"},

    {"PE", "0321418-40", "valida", "TTTT"},
    // The older 14 digits, still on old records: the state's rule (11 minus the remainder, less
    // 10 when it has two figures); br-validations alone has it.
    {"PE", "18.1.001.0000004-9", "valida", "FTFF"},
    {"PE", "032141841", "invalida", "FFFF"},
    {"PE", "18100100000040", "invalida", "FFFF"},
    {"PE", "18100100000031", "valida", "FTFF"},  // a result of 11 gives 1
    {"PE", "18100100000090", "valida", "FTFF"},  // a result of 10 gives 0
    // inscricaoestadual and js-brasil apply the two digits of the 9-digit form to any length.
    {"PE", "32141840", "TAMANHO", "TFFT"},

    {"PI", "01234567-9", "valida", "TTTT"},
    {"PI", "012345670", "invalida", "FFFF"},
    {"PI", "12345679", "TAMANHO", "FFFF"},

    {"PR", "123.45678-50", "valida", "TTTT"},
    {"PR", "1234567851", "invalida", "FFFF"},
    {"PR", "234567850", "TAMANHO", "FFFF"},

    {"RJ", "99.999.99-3", "valida", "TTTT"},
    {"RJ", "99999994", "invalida", "FFFF"},
    {"RJ", "9999993", "TAMANHO", "FFFF"},

    {"RN", "20.040.040-1", "valida", "TTTT"},
    // 10 digits, the weights 10 to 2: the state's rule; br-validations reads the 9th position.
    {"RN", "20.0.040.040-0", "valida", "TTTT"},
    {"RN", "2012345670", "valida", "TFTT"},
    {"RN", "200400402", "invalida", "FFFF"},
    {"RN", "2000400401", "invalida", "FTFF"},
    {"RN", "00400401", "TAMANHO", "FFFF"},
    {"RN", "210400404", "invalida", "FFFF"},   // prefix 21
    {"RN", "2100400401", "invalida", "FFFF"},  // prefix 21, 10 digits

    // Before 2000, 9 digits with the digit over the five after the municipality; since, 14. For
    // both, 11 minus the remainder, less 10 when it has two figures (10 gives 0, 11 gives 1): the
    // state's rule. inscricaoestadual gives 0 for a remainder of 0 in the old form and 1 for a
    // remainder of 1 in the new; the others have no old form.
    {"RO", "101.62521-3", "valida", "TFFF"},
    {"RO", "0000000062521-3", "valida", "TTTT"},
    {"RO", "241785971", "valida", "FFFF"},       // old form, remainder 0: 1
    {"RO", "605062480", "invalida", "TFFF"},
    {"RO", "00000005136920", "valida", "FTTF"},  // remainder 1: 0
    {"RO", "00000002332541", "invalida", "TFFT"},
    {"RO", "101625214", "invalida", "FFFF"},
    {"RO", "00000000625214", "invalida", "FFFF"},
    {"RO", "01625213", "TAMANHO", "FFFF"},

    {"RR", "24006628-1", "valida", "TTTT"},
    {"RR", "240066282", "invalida", "FFFF"},
    {"RR", "40066281", "TAMANHO", "FFFF"},
    {"RR", "250066283", "invalida", "FFFF"},  // prefix 25

    {"RS", "224/3658792", "valida", "TTTT"},
    {"RS", "2243658793", "invalida", "FFFF"},
    {"RS", "243658792", "TAMANHO", "FFFF"},

    {"SC", "251.040.852", "valida", "TTTT"},
    {"SC", "251040853", "invalida", "FFFF"},
    {"SC", "51040852", "TAMANHO", "FFFF"},

    {"SE", "27123456-3", "valida", "TTTT"},
    {"SE", "271234564", "invalida", "FFFF"},
    {"SE", "71234563", "TAMANHO", "FFFF"},

    {"SP", "110.042.490.114", "valida", "TTTT"},
    // Rural producers, P and 12 digits: the state's rule; validations-br has no such form.
    {"SP", "P-01100424.3/002", "valida", "TTFT"},
    {"SP", "p011004243002", "valida", "TTFF"},  // typed in lower case; js-brasil wants upper
    {"SP", "110042490115", "invalida", "FFFF"},
    {"SP", "P011004244002", "invalida", "FFFF"},
    {"SP", "10042490114", "TAMANHO", "FFFF"},
    {"SP", "P01100424300", "TAMANHO", "FFFF"},
    {"SP", "X011004243002", "CARACTERE", "FFFF"},
    {"SP", "11004249011A", "CARACTERE", "FFFF"},

    // 9 digits since 2002 and the older 11 with the kind (01, 02, 03, 99) left out of the sum;
    // br-validations has no 9-digit form.
    {"TO", "29.01.022783-6", "valida", "TFTT"},
    {"TO", "29022783-6", "valida", "TFTT"},
    {"TO", "29020227836", "valida", "TTTT"},
    {"TO", "29030227836", "valida", "TTTT"},
    {"TO", "29990227836", "valida", "TTTT"},
    {"TO", "29010227837", "invalida", "FFFF"},
    {"TO", "290227837", "invalida", "FFFF"},
    {"TO", "9010227836", "TAMANHO", "FFFF"},
    {"TO", "29040227836", "invalida", "FFFF"},  // kind 04

    // What cannot be checked at all. The validators that take ISENTO call it valid; here it is a
    // clear failure, as the suite asks.
    {"SP", "ISENTO", "ISENTO", "TFFE"},
    {"MG", "isento", "ISENTO", "TFFE"},
    {"XX", "110042490114", "UF", "EFFE"},
    {"", "110042490114", "UF", "----"},
    {"SP", "", "VAZIA", "----"},
    {"RJ", "P9999993", "CARACTERE", "FFFF"},
    {" sp ", "110042490114", "valida", "----"},  // the state code in either case, blanks around
};

}  // namespace

TEST(InscricaoEstadual, EveryStateByItsOwnRule) {
  for (const Caso& c : kCasos) {
    library::f_inscricaoEstadual ie;
    ie.Init(c.uf, c.inscricao);
    std::string esperado = c.esperado;
    bool falha_na_criacao = esperado != "valida" && esperado != "invalida";
    EXPECT_EQ(ie.excessao()->ocorreuExcessao(), falha_na_criacao) << c.uf << " " << c.inscricao;
    if (falha_na_criacao) {
      EXPECT_EQ(ie.excessao()->getCodigo(), esperado) << c.uf << " " << c.inscricao;
    }
    EXPECT_EQ(ie.valida(), esperado == "valida") << c.uf << " " << c.inscricao;
    EXPECT_EQ(ie.excessao()->ocorreuExcessao(), falha_na_criacao) << c.uf << " " << c.inscricao;
  }
}

TEST(InscricaoEstadual, TheTableCoversEveryStateAndEachOfItsForms) {
  const std::set<std::string> estados{"AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO", "MA", "MG", "MS", "MT", "PA",
                                      "PB", "PE", "PI", "PR", "RJ", "RN", "RO", "RR", "RS", "SC", "SE", "SP", "TO"};
  std::set<std::string> com_regra;
  for (const auto& r : library::inscricao::regras()) com_regra.insert(r.uf);
  EXPECT_EQ(com_regra, estados);
  for (const auto& regra : library::inscricao::regras()) {
    // Each form: a valid registration and an invalid one of its length; each state: a wrong length.
    for (const auto& forma : regra.formas) {
      bool valida = false, invalida = false;
      for (const Caso& c : kCasos) {
        if (c.uf != regra.uf) continue;
        std::string digitos;
        char letra = 0;
        for (char ch : std::string(c.inscricao))
          if (ch >= '0' && ch <= '9') digitos += ch;
          else if (ch == 'P' || ch == 'p') letra = 'P';
        if (letra != forma.letra || static_cast<int>(digitos.size()) != forma.digitos) continue;
        valida |= std::string(c.esperado) == "valida";
        invalida |= std::string(c.esperado) == "invalida";
      }
      EXPECT_TRUE(valida && invalida) << regra.uf << " " << forma.digitos << " digits";
    }
    bool tamanho = false;
    for (const Caso& c : kCasos) tamanho |= c.uf == regra.uf && std::string(c.esperado) == "TAMANHO";
    EXPECT_TRUE(tamanho) << regra.uf;
  }
}

TEST(InscricaoEstadual, EveryTableReadsOnlyTheDigitsItsFormHas) {
  for (const auto& regra : library::inscricao::regras())
    for (const auto& forma : regra.formas) {
      EXPECT_FALSE(forma.verificadores.empty()) << regra.uf;
      for (const auto& d : forma.verificadores) {
        EXPECT_EQ(d.posicoes.size(), d.pesos.size()) << regra.uf << " digit " << d.posicao;
        EXPECT_TRUE(d.posicao >= 1 && d.posicao <= forma.digitos) << regra.uf << " digit " << d.posicao;
        EXPECT_LE(d.digitos_da_base, forma.digitos) << regra.uf;
        for (int p : d.posicoes) {
          EXPECT_TRUE(p >= 1 && p <= forma.digitos) << regra.uf << " digit " << d.posicao << " reads " << p;
          EXPECT_NE(p, d.posicao) << regra.uf << " digit " << d.posicao << " covers itself";
        }
      }
      for (const auto& prefixo : forma.prefixos) EXPECT_LE(static_cast<int>(prefixo.size()), forma.digitos) << regra.uf;
    }
}

TEST(InscricaoEstadual, FailuresSayWhatIsWrong) {
  struct Falha {
    const char* uf;
    const char* inscricao;
    const char* mensagem;
  } falhas[] = {
      {"SP", "ISENTO",
       "ISENTO não é um número de inscrição estadual: o contribuinte isento não tem inscrição a validar."},
      {"XX", "123", "UF desconhecida para a inscrição estadual: XX."},
      {"  ", "123", "UF não informada para a inscrição estadual."},
      {"SP", "...", "Inscrição estadual não informada."},
      {"BA", "1234567", "A inscrição estadual de BA tem 8 ou 9 dígitos; a informada tem 7 dígitos."},
      {"MT", "1", "A inscrição estadual de MT tem de 9 a 11 dígitos; a informada tem 1 dígito."},
      {"SP", "P123", "A inscrição estadual de SP tem 12 dígitos ou P seguido de 12 dígitos; a informada tem 3 dígitos."},
      {"PE", "1234", "A inscrição estadual de PE tem 9 ou 14 dígitos; a informada tem 4 dígitos."},
      {"GO", "10A876547", "A inscrição estadual de GO tem caracteres que não são dígitos: 10A876547."},
  };
  for (const auto& f : falhas) {
    library::f_inscricaoEstadual ie;
    ie.Init(f.uf, f.inscricao);
    EXPECT_EQ(ie.excessao()->Message, lit(f.mensagem)) << f.inscricao;
    EXPECT_EQ(ie.excessao()->ErrorNo, 0);
  }
  // Shown and cleared, the failure comes back with the next check: the object still cannot check.
  keldora::testing::TestSession t;
  library::f_inscricaoEstadual ie;
  ie.Init("SP", "ISENTO");
  ie.excessao()->exibeExcessao(t.session);
  ASSERT_FALSE(ie.excessao()->ocorreuExcessao());
  EXPECT_FALSE(ie.valida());
  EXPECT_EQ(ie.excessao()->getCodigo(), "ISENTO");
  // Never given a state and a registration: the check says so.
  library::f_inscricaoEstadual vazio;
  EXPECT_FALSE(vazio.valida());
  EXPECT_EQ(vazio.excessao()->Message, lit("UF não informada para a inscrição estadual."));
}
