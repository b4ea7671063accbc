// The two-digit password encoding and the number scrambler of f_criptografia.
#include <cstdio>

#include "framework/criptografia/f_criptografia.h"
#include "platform/text/text.h"

namespace keldora::framework {

namespace text = platform::text;

namespace {

constexpr char kMarcaFiscal = '\xB2';  // "²" in Windows-1252

// Two positions per character: codes 0 to 99 in decimal, below 10 with a leading blank; codes
// 100 to 255 as a letter A-P for (code - 100) / 10 and the last digit, which no decimal pair
// can be mistaken for. The updater's own ENCRIPTA writes the same pairs.
void codifica(std::string_view s, std::string& saida) {
  for (unsigned char c : s) {
    if (c >= 100) {
      saida += static_cast<char>('A' + (c - 100) / 10);
    } else {
      saida += c < 10 ? ' ' : static_cast<char>('0' + c / 10);
    }
    saida += static_cast<char>('0' + c % 10);
  }
}

// A pair of positions turned back into its character: a letter pair as above, otherwise a
// decimal number (a leading blank allowed) read as far as it shows digits, as VAL does.
char caractere_do_par(std::string_view par) {
  auto digito = [](char c) { return c >= '0' && c <= '9'; };
  if (par.size() == 2 && par[0] >= 'A' && par[0] <= 'P' && digito(par[1])) {
    int codigo = 100 + (par[0] - 'A') * 10 + (par[1] - '0');
    return static_cast<char>(codigo > 255 ? 255 : codigo);
  }
  int n = 0;
  std::size_t i = 0;
  while (i < par.size() && par[i] == ' ') ++i;
  for (; i < par.size() && digito(par[i]); ++i) n = n * 10 + (par[i] - '0');
  return static_cast<char>(n);
}

int adendo(char segundo) {
  int valor = segundo >= '0' && segundo <= '9' ? segundo - '0' : 0;
  return valor % 2 == 0 ? kAdendoPar : kAdendoImpar;
}

}  // namespace

std::string codificaPares(std::string_view texto) {
  std::string r;
  r.reserve(2 * texto.size());
  codifica(texto, r);
  return r;
}

std::string decodificaPares(std::string_view codigo) {
  std::string r;
  for (std::size_t i = 0; i < codigo.size(); i += 2) r += caractere_do_par(codigo.substr(i, 2));
  return r;
}

std::string f_criptografia::encripta(std::string_view tsSenha, bool tbEcf) const {
  auto aparado = text::trim(tsSenha);
  bool fiscal = tbEcf || aparado.size() == 19 || aparado.size() == 20;
  std::string r;
  r.reserve(2 * tsSenha.size() + 1);
  if (fiscal) r += kMarcaFiscal;
  codifica(fiscal ? tsSenha.substr(0, 4) : tsSenha, r);
  if (fiscal && tsSenha.size() > 4) r += tsSenha.substr(4);
  return r;
}

std::string f_criptografia::desenc(std::string_view tsSenha, bool tbPadrao) const {
  auto s = text::trim(tsSenha);
  std::string r;
  if (!tbPadrao && !s.empty() && s.front() == kMarcaFiscal) {
    auto codigo = s.substr(1, 8);
    for (std::size_t i = 0; i < codigo.size(); i += 2) r += caractere_do_par(codigo.substr(i, 2));
    if (s.size() > 9) r += s.substr(9);
    return r;
  }
  if (!tbPadrao && s.size() <= 20) return std::string(s);  // short texts are clear text
  return decodificaPares(s);
}

std::string f_criptografia::criptografaNumero(std::string_view tsValor) const {
  auto valor = text::trim(tsValor);
  char segundo = valor.size() >= 2 ? valor[1] : '0';
  int soma = adendo(segundo);
  std::string m = std::to_string(static_cast<unsigned char>(segundo));
  std::string corpo;
  for (unsigned char c : valor) corpo += std::to_string(c + soma);
  return m.substr(0, 1) + corpo + m.substr(m.size() - 1);
}

std::string f_criptografia::descriptografaNumero(std::string_view tsValor) const {
  auto valor = text::trim(tsValor);
  if (valor.size() < 2) return {};
  int codigo = (valor.front() - '0') * 10 + (valor.back() - '0');
  int soma = adendo(static_cast<char>(codigo));
  std::string r;
  for (std::size_t i = 1; i + 2 < valor.size(); i += 2) {
    int n = (valor[i] - '0') * 10 + (valor[i + 1] - '0');
    char c = static_cast<char>(n - soma);
    if (c != ' ') r += c;
  }
  return r;
}

}  // namespace keldora::framework
