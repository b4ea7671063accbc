// One table per state: the forms of its registrations still issued or still in use, and the
// check digits of each form as the state's tax authority publishes them. Positions count from 1
// over the digits (the leading letter of a rural producer of SP not counted). Above each table:
// the layout and a worked example.
#include <algorithm>

#include "library/validation/inscricao_regras.h"
#include "platform/text/text.h"

namespace keldora::library::inscricao {

namespace {

std::vector<int> de_a(int primeira, int ultima) {
  std::vector<int> v;
  for (int p = primeira; p <= ultima; ++p) v.push_back(p);
  return v;
}

// Modulus 11, the digit 11 minus the remainder; 10 and 11 give 0 (the rule of most states).
Digito onze(int posicao, std::vector<int> posicoes, std::vector<int> pesos) {
  Digito d;
  d.posicao = posicao;
  d.posicoes = std::move(posicoes);
  d.pesos = std::move(pesos);
  return d;
}

// Modulus 11 where 10 gives 0 and 11 gives 1 (11 minus the remainder, less 10 when it has two figures).
Digito onze_menos_dez(int posicao, std::vector<int> posicoes, std::vector<int> pesos) {
  Digito d = onze(posicao, std::move(posicoes), std::move(pesos));
  d.se_onze = 1;
  return d;
}

// Modulus 10, the digit 10 minus the remainder (0 for a remainder of 0).
Digito dez(int posicao, std::vector<int> posicoes, std::vector<int> pesos) {
  Digito d = onze(posicao, std::move(posicoes), std::move(pesos));
  d.modulo = 10;
  return d;
}

// The remainder itself by the modulus, its last figure when it is 10.
Digito resto(int posicao, std::vector<int> posicoes, std::vector<int> pesos, int modulo) {
  Digito d = onze(posicao, std::move(posicoes), std::move(pesos));
  d.modulo = modulo;
  d.mapeamento = Mapeamento::Resto;
  return d;
}

Forma forma(int digitos, std::vector<std::string> prefixos, std::vector<Digito> verificadores) {
  Forma f;
  f.digitos = digitos;
  f.prefixos = std::move(prefixos);
  f.verificadores = std::move(verificadores);
  return f;
}

// Nine digits, the ninth by modulus 11 over the first eight with the weights 9 to 2: the plain
// rule that many states share, with the prefixes each hands out.
Forma nove_digitos(std::vector<std::string> prefixos = {}) {
  return forma(9, std::move(prefixos), {onze(9, de_a(1, 8), {9, 8, 7, 6, 5, 4, 3, 2})});
}

// BA: the second check digit (the last) comes first, over the base; the first then covers the
// base and the second. Modulus 10 or 11 by the first digit (8 digits) or the second (9 digits).
std::vector<Forma> bahia() {
  const std::vector<std::string> dez8{"0", "1", "2", "3", "4", "5", "8"}, onze8{"6", "7", "9"};
  const std::vector<std::string> dez9{"#0", "#1", "#2", "#3", "#4", "#5", "#8"}, onze9{"#6", "#7", "#9"};
  auto oito = [](bool modulo_dez) {
    auto dv = modulo_dez ? dez : onze;
    return std::vector<Digito>{dv(8, de_a(1, 6), {7, 6, 5, 4, 3, 2}),
                               dv(7, {1, 2, 3, 4, 5, 6, 8}, {8, 7, 6, 5, 4, 3, 2})};
  };
  auto nove = [](bool modulo_dez) {
    auto dv = modulo_dez ? dez : onze;
    return std::vector<Digito>{dv(9, de_a(1, 7), {8, 7, 6, 5, 4, 3, 2}),
                               dv(8, {1, 2, 3, 4, 5, 6, 7, 9}, {9, 8, 7, 6, 5, 4, 3, 2})};
  };
  return {forma(8, dez8, oito(true)), forma(8, onze8, oito(false)), forma(9, dez9, nove(true)),
          forma(9, onze9, nove(false))};
}

// GO: a remainder of 1 gives 1 for the numbers 10103105 to 10119997, else 0; the number
// 11094402 takes 0 or 1.
Forma goias() {
  Digito d = onze(9, de_a(1, 8), {9, 8, 7, 6, 5, 4, 3, 2});
  d.digitos_da_base = 8;
  Faixa antiga;
  antiga.de = 10103105, antiga.ate = 10119997, antiga.se_dez = 1;
  Faixa dupla;
  dupla.de = dupla.ate = 11094402, dupla.tambem = 1;
  d.faixas = {antiga, dupla};
  return forma(9, {"10", "11", "15", "2#"}, {d});
}

// AP: the sum gets 5 for the numbers 03000001 to 03017000 and 9 for 03017001 to 03019022; in
// the second range a result of 11 gives 1. Numbers from 03019023 on add nothing.
Forma amapa() {
  Digito d = onze(9, de_a(1, 8), {9, 8, 7, 6, 5, 4, 3, 2});
  d.digitos_da_base = 8;
  Faixa primeira;
  primeira.de = 3000001, primeira.ate = 3017000, primeira.parcela = 5;
  Faixa segunda;
  segunda.de = 3017001, segunda.ate = 3019022, segunda.parcela = 9, segunda.se_onze = 1;
  d.faixas = {primeira, segunda};
  return forma(9, {"03"}, {d});
}

// AM: a sum below 11 gives 11 minus the sum, which is the plain rule for every sum but 0: the
// number 00000000 has no check digit.
Forma amazonas() {
  Forma f = nove_digitos();
  Digito& d = f.verificadores.front();
  d.digitos_da_base = 8;
  Faixa zeros;
  zeros.de = zeros.ate = 0, zeros.se_onze = 11;
  d.faixas = {zeros};
  return f;
}

// MG: the first check digit by modulus 10 over the sums of the figures of the products, with a
// 0 taken in after the three digits of the municipality (weights 1 and 2 from the left over
// that 12-digit number, given here over the 11 written digits); the second by modulus 11.
std::vector<Forma> minas_gerais() {
  Digito primeiro = dez(12, de_a(1, 11), {1, 2, 1, 1, 2, 1, 2, 1, 2, 1, 2});
  primeiro.soma_dos_algarismos = true;
  return {forma(13, {}, {primeiro, onze(13, de_a(1, 12), {3, 2, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2})})};
}

// SP: commerce and industry 12 digits, the ninth and the twelfth check digits; rural
// producers P + 12 digits, the ninth the only check digit.
std::vector<Forma> sao_paulo() {
  const std::vector<int> pesos_primeiro{1, 3, 4, 5, 6, 7, 8, 10};
  Forma rural = forma(12, {}, {resto(9, de_a(1, 8), pesos_primeiro, 11)});
  rural.letra = 'P';
  return {forma(12, {}, {resto(9, de_a(1, 8), pesos_primeiro, 11),
                         resto(12, de_a(1, 11), {3, 2, 10, 9, 8, 7, 6, 5, 4, 3, 2}, 11)}),
          rural};
}

// MT: 11 digits; registrations written with 9 or 10 digits are the same numbers without their
// leading zeros.
Forma mato_grosso() {
  Forma f = forma(11, {}, {onze(11, de_a(1, 10), {3, 2, 9, 8, 7, 6, 5, 4, 3, 2})});
  f.minimo = 9;
  return f;
}

std::vector<Regra> todas() {
  return {
      // AC 01.NNN.NNN/NNN-DD, 01.004.823/001-12.
      {"AC", {forma(13, {"01"}, {onze(12, de_a(1, 11), {4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}),
                                 onze(13, de_a(1, 12), {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2})})}},
      // AL 24XNNNNND (X the kind of company), 24000004-8. The remainder of the sum times 10 by
      // 11, 10 giving 0, is the same digit as 11 minus the remainder of the sum.
      {"AL", {nove_digitos({"24"})}},
      // AM NN.NNN.NNN-D, 04.145.871-0.
      {"AM", {amazonas()}},
      // AP 03NNNNNND, 03.012.345-9.
      {"AP", {amapa()}},
      // BA NNNNNN-DD (123456-63, 612345-57) and NNNNNNN-DD (1000003-06).
      {"BA", bahia()},
      // CE NNNNNNNN-D, 06000001-5.
      {"CE", {nove_digitos()}},
      // DF 07 or 08 NNNNNN NNN-DD, 07.300001.001-09.
      {"DF", {forma(13, {"07", "08"}, {onze(12, de_a(1, 11), {4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}),
                                       onze(13, de_a(1, 12), {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2})})}},
      // ES NNNNNNNN-D, 99999999-0.
      {"ES", {nove_digitos()}},
      // GO 10, 11, 15 and from 20 on: NN.NNN.NNN-D, 10.987.654-7.
      {"GO", {goias()}},
      // MA 12NNNNNN-D, 12000038-5.
      {"MA", {nove_digitos({"12"})}},
      // MG MMM.NNN.NNN/NNDD, 062.307.904/0081.
      {"MG", minas_gerais()},
      // MS 28 and 50: NNNNNNNN-D, 28312345-1.
      {"MS", {nove_digitos({"28", "50"})}},
      // MT NNNNNNNNNN-D, 0013000001-9.
      {"MT", {mato_grosso()}},
      // PA 15 and the newer 75: NN-NNNNNN-D, 15-999999-5.
      {"PA", {nove_digitos({"15", "75"})}},
      // PB NNNNNNNN-D, 06000001-5.
      {"PB", {nove_digitos()}},
      // PE NNNNNNN-DD (0321418-40) and the older 14 digits NN.N.NNN.NNNNNNN-D (18.1.001.0000004-9).
      {"PE", {forma(9, {}, {onze(8, de_a(1, 7), {8, 7, 6, 5, 4, 3, 2}), onze(9, de_a(1, 8), {9, 8, 7, 6, 5, 4, 3, 2})}),
              forma(14, {}, {onze_menos_dez(14, de_a(1, 13), {5, 4, 3, 2, 1, 9, 8, 7, 6, 5, 4, 3, 2})})}},
      // PI NNNNNNNN-D, 01234567-9.
      {"PI", {nove_digitos()}},
      // PR NNNNNNNN-DD, 123.45678-50.
      {"PR", {forma(10, {}, {onze(9, de_a(1, 8), {3, 2, 7, 6, 5, 4, 3, 2}),
                             onze(10, de_a(1, 9), {4, 3, 2, 7, 6, 5, 4, 3, 2})})}},
      // RJ NN.NNN.NN-D, 99.999.99-3.
      {"RJ", {forma(8, {}, {onze(8, de_a(1, 7), {2, 7, 6, 5, 4, 3, 2})})}},
      // RN 20.NNN.NNN-D (20.040.040-1) and 20.N.NNN.NNN-D (20.0.040.040-0).
      {"RN", {nove_digitos({"20"}), forma(10, {"20"}, {onze(10, de_a(1, 9), {10, 9, 8, 7, 6, 5, 4, 3, 2})})}},
      // RO since 2000 NNNNNNNNNNNNN-D (0000000062521-3); before, MMM.NNNNN-D (101.62521-3), the
      // digit over the five digits after the municipality.
      {"RO", {forma(14, {}, {onze_menos_dez(14, de_a(1, 13), {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2})}),
              forma(9, {}, {onze_menos_dez(9, de_a(4, 8), {6, 5, 4, 3, 2})})}},
      // RR 24NNNNNN-D, 24006628-1: the remainder by 9 of the sum with the weights 1 to 8.
      {"RR", {forma(9, {"24"}, {resto(9, de_a(1, 8), {1, 2, 3, 4, 5, 6, 7, 8}, 9)})}},
      // RS MMM/NNNNNND, 224/3658792.
      {"RS", {forma(10, {}, {onze(10, de_a(1, 9), {2, 9, 8, 7, 6, 5, 4, 3, 2})})}},
      // SC NNN.NNN.NND, 251.040.852.
      {"SC", {nove_digitos()}},
      // SE NNNNNNNN-D, 27123456-3.
      {"SE", {nove_digitos()}},
      // SP NNNNNNNNDNND (110.042.490.114) and P-NNNNNNNND/NNN (P-01100424.3/002).
      {"SP", sao_paulo()},
      // TO NNNNNNNN-D and the older NN TT NNNNNN-D with the kind TT 01, 02, 03 or 99 left out
      // of the sum (29.01.022783-6).
      {"TO", {nove_digitos(), forma(11, {"##01", "##02", "##03", "##99"},
                                     {onze(11, {1, 2, 5, 6, 7, 8, 9, 10}, {9, 8, 7, 6, 5, 4, 3, 2})})}},
  };
}

}  // namespace

const std::vector<Regra>& regras() {
  static const std::vector<Regra> tabela = todas();
  return tabela;
}

const Regra* regra_do_estado(std::string_view uf) {
  std::string codigo = platform::text::upper(platform::text::trim(uf));
  const auto& tabela = regras();
  auto it = std::find_if(tabela.begin(), tabela.end(), [&](const Regra& r) { return r.uf == codigo; });
  return it == tabela.end() ? nullptr : &*it;
}

}  // namespace keldora::library::inscricao
