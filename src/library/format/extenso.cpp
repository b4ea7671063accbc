/*
 * Spells an amount from right to left: cents first, then units, thousands and millions, each new
 * word inserted in front of the text. EXTENSO walks the groups of three digits and places
 * currency, scale words and separators, while EMENDA consumes one position at a time and CONV
 * looks up its word. The flags in EstadoExtenso carry what has already been written from one step
 * to the next. The words come from tables passed in, either the standard ones or views of the
 * session's arrays.
 */
#include "library/format/extenso.h"

#include <cmath>
#include <variant>

#include "platform/text/text.h"

namespace keldora::library {

namespace {

// "* " two hundred times per group of the fill (group 1 and group 3).
const std::string& preenchimento() {
  // Built once, 800 characters long: EXTENSO takes 400 for each of at most two groups.
  static const std::string fill = [] {
    std::string f;
    for (int i = 0; i < 400; ++i) f += "* ";
    return f;
  }();
  return fill;
}

void prefixa(std::string& texto, std::string_view parte) { texto.insert(0, parte); }

}  // namespace

const TabelasExtenso& tabelasExtensoPadrao() {
  // Entry 0 is an empty placeholder that keeps the indexes equal to the digits. V2 also leaves 1
  // empty, because ten to nineteen are looked up whole at 10 to 19.
  static const TabelasExtenso tabelas{
      {"", "UM", "DOIS", "TRES", "QUATRO", "CINCO", "SEIS", "SETE", "OITO", "NOVE"},
      {"", "", "VINTE", "TRINTA", "QUARENTA", "CINQUENTA", "SESSENTA", "SETENTA", "OITENTA", "NOVENTA",
       "DEZ", "ONZE", "DOZE", "TREZE", "QUATORZE", "QUINZE", "DEZESSEIS", "DEZESSETE", "DEZOITO", "DEZENOVE"},
      {"", "CENTO", "DUZENTOS", "TREZENTOS", "QUATROCENTOS", "QUINHENTOS", "SEISCENTOS", "SETECENTOS",
       "OITOCENTOS", "NOVECENTOS"},
      {"", " REAIS", " MIL", " MILHOES"},
      {"", " REAL", " MIL", " MILHAO"}};
  return tabelas;
}

namespace {

template <std::size_t N>
void publica(platform::Session& session, const char* nome, const std::array<std::string_view, N>& tabela) {
  auto& vars = session.variables();
  vars.declare_public(nome);
  auto& array = vars.dimension(nome, N - 1);
  // Entry 0 is not published; the session array starts at 1.
  for (std::size_t i = 1; i < N; ++i) array.at(i) = platform::Value(tabela[i]);
}

// A table the host did not publish keeps the standard words.
template <std::size_t N>
void le(platform::Session& session, const char* nome, std::array<std::string_view, N>& tabela) {
  const auto* variavel = session.variables().find(nome);
  const auto* array = variavel ? std::get_if<platform::Array>(variavel) : nullptr;
  if (!array) return;
  for (std::size_t i = 1; i < N; ++i) {
    // The views point into the session's own texts, so no word is copied here.
    const platform::Value* v = array->contains(i) ? &array->at(i) : nullptr;
    tabela[i] = v && v->is_text() ? std::string_view(v->text()) : std::string_view();
  }
}

}  // namespace

void carregaTabelasExtenso(platform::Session& session) {
  const auto& t = tabelasExtensoPadrao();
  publica(session, "V1", t.V1);
  publica(session, "V2", t.V2);
  publica(session, "V3", t.V3);
  publica(session, "VTIPO", t.VTIPO);
  publica(session, "VSING", t.VSING);
}

TabelasExtenso tabelasDaSessao(platform::Session& session) {
  TabelasExtenso t = tabelasExtensoPadrao();
  le(session, "V1", t.V1);
  le(session, "V2", t.V2);
  le(session, "V3", t.V3);
  le(session, "VTIPO", t.VTIPO);
  le(session, "VSING", t.VSING);
  return t;
}

std::string CONV(const TabelasExtenso& tabelas, int valg, int vpos) {
  if (valg <= 0) return {};
  auto entrada = [&](const auto& tabela) {
    // An index past the table gives no word, so a teen finds one only in V2.
    return static_cast<std::size_t>(valg) < tabela.size() ? std::string(tabela[valg]) : std::string();
  };
  switch (vpos) {
    case 1: return entrada(tabelas.V1);
    case 2: return entrada(tabelas.V2);
    case 3: return entrada(tabelas.V3);
    default: return {};
  }
}

void EMENDA(EstadoExtenso& estado, double& vnum) {
  if (!std::isfinite(vnum) || std::fabs(vnum) >= 1e15) vnum = 0;  // no word for it
  auto resto = [](double n, double d) { return std::fmod(n, d); };
  int digito = static_cast<int>(resto(vnum, 10));
  double divisor = 10;
  if (estado.vpos == 1) {
    int dezena = static_cast<int>(resto(vnum, 100));
    // Ten to nineteen are one word covering two positions: 12 is looked up in V2, both digits are
    // removed, and moving vpos to 2 makes the caller's increment go on to the hundreds.
    if (dezena >= 10 && dezena <= 19) digito = dezena, divisor = 100, estado.vpos = 2;
  }
  std::string palavra = CONV(*estado.tabelas, digito, estado.vpos);
  if (digito != 0) {
    if (estado.vpos >= 2) {
      // Nothing to the right in this group means a round number: 100 gives "CEM", while 101 gives
      // "CENTO E UM". The conjunction follows the word because the lower digits already stand
      // behind it.
      if (estado.vnada) {
        if (palavra == "CENTO") palavra = "CEM";
      } else {
        palavra += " E ";
        estado.ve = true;
      }
    }
    estado.vnada = false;
  }
  prefixa(estado.vext, palavra);
  vnum = std::trunc(vnum / divisor);
}

std::string EXTENSO(const TabelasExtenso& tabelas, double kvalor) {
  if (kvalor >= 1e9) return "VALOR IGUAL A OU MAIOR DO QUE UM BILHAO";
  // Written as a negation so that NaN also ends here.
  if (!(kvalor > 0)) return {};
  EstadoExtenso e;
  e.tabelas = &tabelas;
  e.vext.reserve(1024);  // the words and the whole fill, without growing
  double inteiro = std::trunc(kvalor);
  double centavos = std::round((kvalor - inteiro) * 100);
  if (centavos >= 100) inteiro += 1, centavos = 0;  // 1.999 is two units, not "REAL CENTAVOS"
  // Tested again because the carry from the cents can reach the limit, as with 999999999.999.
  if (inteiro >= 1e9) return "VALOR IGUAL A OU MAIOR DO QUE UM BILHAO";
  int preenchimentos = 0;

  if (centavos > 0) {
    e.vext = centavos > 1 ? " CENTAVOS" : " CENTAVO";
    e.vnada = true;
    for (e.vpos = 1; e.vpos <= 2 && centavos > 0; ++e.vpos) EMENDA(e, centavos);
  }
  int vgr = 1;
  while (vgr <= 3 && inteiro > 0) {
    // Separates this group from words already behind it. 1234.56 gives "UM MIL, DUZENTOS E TRINTA
    // E QUATRO REAIS E CINQUENTA E SEIS CENTAVOS" before the fill; without an earlier conjunction,
    // 1001 gives "UM MIL E UM REAIS".
    if (!e.vext.empty() && !e.vnada) prefixa(e.vext, !e.ve || vgr == 1 ? " E " : ", ");
    if (vgr == 2) {
      // An empty thousands group gets no " MIL". If the units were empty too, " DE" is needed, as
      // in "UM MILHAO DE REAIS".
      if (std::fmod(inteiro, 1000) != 0)
        prefixa(e.vext, inteiro > 1 ? tabelas.VTIPO[2] : tabelas.VSING[2]);
      else if (e.vnada)
        prefixa(e.vext, " DE");
    } else {
      prefixa(e.vext, inteiro > 1 ? tabelas.VTIPO[vgr] : tabelas.VSING[vgr]);
      ++preenchimentos;
    }
    e.vnada = true;
    for (e.vpos = 1; e.vpos <= 3 && inteiro > 0; ++e.vpos) {
      EMENDA(e, inteiro);
      // Adds 1 only after the hundreds, where vpos is 3.
      vgr += e.vpos / 3;
    }
  }
  // The fill always stands at the end, since everything else is written in front of the text.
  e.vext.append(preenchimento(), 0, static_cast<std::size_t>(preenchimentos) * 400);
  return std::move(e.vext);
}

std::string EXTENSO(platform::Session& session, double kvalor) {
  return EXTENSO(tabelasDaSessao(session), kvalor);
}

}  // namespace keldora::library
