#include "library/barcode/barras.h"

#include <array>
#include <cmath>

#include "library/validation/digitos.h"
#include "library/validation/numero.h"
#include "platform/text/text.h"

namespace keldora::library {

namespace {

// Interleaved 2 of 5: wide (1) or narrow (0) elements of each digit, first element first.
constexpr std::array<const char*, 10> kI25{"00110", "10001", "01001", "11000", "00101",
                                           "10100", "01100", "00011", "10010", "01010"};

// Entry 10a + b: the bars of a and the spaces of b interleaved (a1 b1 a2 b2 a3 | b3 a4 b4 a5 b5);
// the font draws the first five elements as code 33 + bits, the last five as 65 + bits, the
// first element in the most significant bit.
struct ParI25 { char primeiro, segundo; };
constexpr std::array<ParI25, 100> tabela_i25() {
  std::array<ParI25, 100> t{};
  for (int a = 0; a < 10; ++a)
    for (int b = 0; b < 10; ++b) {
      char e[10]{};
      for (int k = 0; k < 5; ++k) e[2 * k] = kI25[a][k], e[2 * k + 1] = kI25[b][k];
      int alto = 0, baixo = 0;
      for (int k = 0; k < 5; ++k) alto = alto * 2 + (e[k] == '1'), baixo = baixo * 2 + (e[k + 5] == '1');
      t[10 * a + b] = {static_cast<char>(33 + alto), static_cast<char>(65 + baixo)};
    }
  return t;
}
constexpr auto kTabelaI25 = tabela_i25();

// The number sets A, B and C of EAN-13 and the parity row (1 = set A, 2 = set B) of digits 2-7
// chosen by the leading digit, as published.
constexpr std::array<const char*, 10> kConjuntoA{"fffFFfF", "ffFFffF", "ffFffFF", "fFFFFfF", "fFfffFF",
                                                 "fFFfffF", "fFfFFFF", "fFFFfFF", "fFFfFFF", "fffFfFF"};
constexpr std::array<const char*, 10> kConjuntoB{"fFffFFF", "fFFffFF", "ffFFfFF", "fFffffF", "ffFFFfF",
                                                 "fFFFffF", "ffffFfF", "ffFfffF", "fffFffF", "ffFfFFF"};
constexpr std::array<const char*, 10> kConjuntoC{"FFFffFf", "FFffFFf", "FFfFFff", "FffffFf", "FfFFFff",
                                                 "FffFFFf", "FfFffff", "FfffFff", "FffFfff", "FFFfFff"};
constexpr std::array<const char*, 10> kParidade{"111111", "112122", "112212", "112221", "121122",
                                                "122112", "122211", "121212", "121221", "122121"};

int digito(char c) { return c >= '0' && c <= '9' ? c - '0' : 0; }

}  // namespace

std::string MAPA_I25(std::string_view mbarra) {
  std::string r;
  r.reserve(mbarra.size() + 1);
  for (std::size_t i = 0; i < mbarra.size(); i += 2) {
    auto pedaco = mbarra.substr(i, 2);
    int n = 0;
    if (pedaco.size() == 2 && pedaco[0] >= '0' && pedaco[0] <= '9' && pedaco[1] >= '0' && pedaco[1] <= '9') {
      n = (pedaco[0] - '0') * 10 + (pedaco[1] - '0');  // the common case, without parsing
    } else {
      double v = std::trunc(numero_do_texto(pedaco));
      n = v >= 0 && v <= 99 ? static_cast<int>(v) : 0;
    }
    r += kTabelaI25[n].primeiro;
    r += kTabelaI25[n].segundo;
  }
  return r;
}

std::string barraEAN13(std::string_view tcnumero) {
  auto codigo = platform::text::trim(tcnumero);
  if (codigo.size() != 13) return {};
  std::string r;
  r.reserve(95);
  r += "FfF";
  const char* paridade = kParidade[digito(codigo[0])];
  for (std::size_t i = 1; i <= 6; ++i) {
    int d = digito(codigo[i]);
    r += paridade[i - 1] == '1' ? kConjuntoA[d] : kConjuntoB[d];
  }
  r += "fFfFf";
  for (std::size_t i = 7; i <= 12; ++i) r += kConjuntoC[digito(codigo[i])];
  r += "FfF";
  return r;
}

std::string BARRA_BOLETA237(std::string_view mcampo1, std::string_view mcampo2) {
  std::string numero(mcampo1);
  numero += mcampo2;
  std::string v = DV_CNAB(numero, 9);
  std::string r(mcampo1);
  r += v == "10" || v == "11" ? "1" : v;
  r += mcampo2;
  return r;
}

std::string LD_BOLETA237(std::string_view mnumero) {
  int soma = 0, peso = 2;
  for (auto it = mnumero.rbegin(); it != mnumero.rend(); ++it) {
    int p = digito(*it) * peso;
    soma += p / 10 + p % 10;
    peso = peso == 2 ? 1 : 2;
  }
  std::string r(mnumero);
  r += static_cast<char>('0' + (10 - soma % 10) % 10);
  return r;
}

}  // namespace keldora::library
