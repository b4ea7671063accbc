#pragma once
// The check-digit rules of the Brazilian state registrations (inscrição estadual): one table per
// state, read by one small engine. A state has one or more forms still issued or still in use (a
// length in digits, a leading letter, the prefixes it hands out) and each form its check digits:
// the positions a digit covers with their weights, the modulus, and how the remainder becomes
// the digit. What a table cannot say (a range of numbers with its own adjustment, a second digit
// accepted for one number) is a range of the digit, kept beside the rest of the state's table.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keldora::library::inscricao {

// How the remainder r of the weighted sum by the modulus becomes the check digit.
enum class Mapeamento {
  Complemento,  // the modulus minus r; a result of 10 or 11 becomes se_dez or se_onze
  Resto,        // r itself (its last figure when r is 10)
};

// Numbers (read from the first digitos_da_base digits) that a state treats apart.
struct Faixa {
  long de = 0, ate = 0;
  int parcela = 0;                // added to the weighted sum
  std::optional<int> se_dez;      // replace the digit's own se_dez / se_onze in this range
  std::optional<int> se_onze;
  std::optional<int> tambem;      // a second check digit accepted in this range
};

struct Digito {
  int posicao = 0;                // where the check digit is written, counted from 1
  std::vector<int> posicoes;      // the positions it covers (an earlier check digit as written)
  std::vector<int> pesos;         // one weight per covered position
  int modulo = 11;
  Mapeamento mapeamento = Mapeamento::Complemento;
  int se_dez = 0;
  int se_onze = 0;
  bool soma_dos_algarismos = false;  // each product counts by the sum of its figures
  int digitos_da_base = 0;        // how many leading digits the ranges read
  std::vector<Faixa> faixas;
};

struct Forma {
  int digitos = 0;                // its length in digits, the leading letter not counted
  int minimo = 0;                 // shorter registrations from this length on get zeros in front
  char letra = 0;                 // a leading letter (rural producers of SP: P), 0 for none
  std::vector<std::string> prefixos;  // the prefixes handed out; '#' is any digit; none: any
  std::vector<Digito> verificadores;
};

struct Regra {
  std::string uf;
  std::vector<Forma> formas;
};

// The rule of a state by its two-letter code (either case), or nullptr.
const Regra* regra_do_estado(std::string_view uf);
// Every state's rule, in the order of the codes.
const std::vector<Regra>& regras();

enum class Resultado {
  Valida,
  DigitoErrado,       // a check digit differs from the one the rule gives
  PrefixoErrado,      // the length of a form, a prefix the state does not hand out
  TamanhoErrado,      // no form of the state has that length
  CaractereInvalido,  // a character that is not a digit (or a letter the state does not use)
};

// Checks a registration without punctuation against a state's rule.
Resultado analisa(const Regra& regra, std::string_view inscricao);

// The lengths a state's registrations have, for messages: "8 ou 9 dígitos", "de 9 a 11
// dígitos", "12 dígitos ou P seguido de 12 dígitos".
std::string tamanhos(const Regra& regra);

}  // namespace keldora::library::inscricao
