/*
 * Converts clock texts to minutes and back, sums a day's overtime or lateness, answers calendar
 * questions and builds date words and date literals. Both day sums go through soma_do_dia, which
 * decides which periods count and leaves the amount to two callbacks; the amounts are added in
 * minutes and written by MTOC at the end. Arguments of mixed kinds are reduced by como_data, and
 * one that holds no date leads to an empty or zero result rather than an error. The literal
 * builders copy text through, so a text argument is checked character by character first.
 */
#include "library/format/datas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "library/format/text.h"
#include "library/validation/numero.h"
#include "platform/session/session_values.h"
#include "platform/text/text.h"

namespace keldora::library {

using platform::Date;
using platform::Value;
namespace text = platform::text;

namespace {

double arredonda2(double x) { return std::round(x * 100) / 100; }

std::string dois_digitos(long long n) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02lld", n);
  return buffer;
}

// A punch at exactly midnight, "0000", cannot be told from a missing one.
bool sem_marcacao(std::string_view horario) {
  auto t = text::trim(horario);
  return t.empty() || t == "0000";
}
bool sem_horario(std::string_view quadro) { return text::trim(quadro) == "9999"; }
double minutos(std::string_view horario) { return CTOM(Value(horario)); }
// The tolerance is a threshold, not a deduction: with 10, a difference of 10 gives 0 and one of 11
// gives the full 11. With a tolerance of 0 or more a negative difference also gives 0, so one end
// of a period cannot reduce the other.
double acima_da_tolerancia(double minutos, double tolerancia) { return minutos > tolerancia ? minutos : 0; }

struct Periodo { std::string_view entrada, saida, quadro_entrada, quadro_saida; };

// The day's sum over its two periods; `conta` gives the amount of one scheduled period. A period
// without both punches counts nothing: taking a missing punch as midnight would count the
// whole scheduled morning as overtime.
template <class Conta, class Livre>
std::string soma_do_dia(const Periodo (&periodos)[2], Conta conta, Livre livre) {
  // Gives the same result as the loop, which would skip both periods: the first lacks its entry
  // and the second its exit.
  if (sem_marcacao(periodos[0].entrada) && sem_marcacao(periodos[1].saida)) return MTOC(0);
  double total = 0;
  for (const auto& p : periodos) {
    if (sem_marcacao(p.entrada) || sem_marcacao(p.saida)) continue;
    // One schedule end marked "9999" is enough. The test must come before conta, or the mark would
    // enter the subtraction as a clock time.
    if (sem_horario(p.quadro_entrada) || sem_horario(p.quadro_saida))
      total += livre(p);
    else
      total += conta(p);
  }
  return MTOC(total);
}

// An empty date counts as no date, so callers need to test only the optional.
std::optional<Date> como_data(const Value& v) {
  if (v.is_date()) return v.date().empty() ? std::nullopt : std::optional<Date>(v.date());
  if (v.is_datetime()) return v.datetime().empty() ? std::nullopt : std::optional<Date>(v.datetime().date());
  if (v.is_text()) {
    auto d = Date::parse_day_first(text::trim(v.text()));
    if (d && !d->empty()) return d;
  }
  return std::nullopt;
}

// A day-first date text with an optional clock time: nothing else may enter a literal.
bool texto_de_data(std::string_view s) {
  // The length is tested first because the fixed positions are then read without a further check.
  if (s.size() < 10 || s[2] != '/' || s[5] != '/') return false;
  // Digits in every other place of dd/mm/yyyy: the parts are copied into a literal as they stand.
  for (std::size_t i : {0, 1, 3, 4, 6, 7, 8, 9})
    if (s[i] < '0' || s[i] > '9') return false;
  // Digits in the right places do not make a date, as in 45/13/2026, so the parser decides.
  auto d = Date::parse_day_first(s.substr(0, 10));
  if (!d || d->empty()) return false;
  // The tail may hold only characters of a clock time; a quote or a brace here would end the
  // literal early.
  for (char c : s.substr(10))
    if (std::string_view(" 0123456789:.APMapm").find(c) == std::string_view::npos) return false;
  return true;
}

// Beyond any working time, so that the whole-number conversions below stay defined.
double limita(double x) { return std::isfinite(x) ? std::clamp(x, -1e15, 1e15) : 0; }

}  // namespace

double CTOM(const Value& mhorario) {
  if (!mhorario.is_text()) return 0;
  std::string h = MASCARA(mhorario.text());
  if (h.empty()) return 0;
  // The first two characters are hours and the next two minutes; a pair beyond the end counts 0.
  // "0830" gives 8 * 60 + 30 = 510.
  auto inteiro = [&](std::size_t pos) {
    return pos < h.size() ? std::trunc(numero_do_texto(std::string_view(h).substr(pos, 2))) : 0.0;
  };
  return inteiro(0) * 60 + inteiro(2);
}

std::string MTOC(double mhorario, bool tbsegundo) {
  mhorario = limita(mhorario);
  std::string sinal = mhorario < 0 ? "-" : "";
  // The parts are taken from the magnitude, so that truncation and carries work alike for both
  // signs: -90 gives "-01:30".
  double m = std::fabs(mhorario);
  long long horas = static_cast<long long>(std::trunc(m / 60));
  double resto = m - static_cast<double>(horas) * 60;
  long long mins = static_cast<long long>(std::trunc(resto));
  long long segs = static_cast<long long>(std::round((resto - static_cast<double>(mins)) * 60));
  // 59.999 minutes leaves 59 minutes and 59.94 seconds, which round to 60; the two carries turn
  // this into "01:00:00". Without seconds the fraction is dropped, and the same amount gives
  // "00:59".
  if (segs >= 60 && tbsegundo) segs -= 60, ++mins;
  if (mins >= 60) mins -= 60, ++horas;
  std::string r = sinal + dois_digitos(horas) + ":" + dois_digitos(mins);
  if (tbsegundo) r += ":" + dois_digitos(segs);
  return r;
}

double CTOH(std::string_view mhorario) {
  std::string h = MASCARA(mhorario);
  if (h.empty()) return 0;
  double m = CTOM(Value(h));
  double horas = std::trunc(m / 60);
  return horas + arredonda2((m - horas * 60) / 60);
}

std::string HTOC(double mhorario) {
  mhorario = limita(mhorario);
  double horas = std::trunc(mhorario);
  // Rounding before truncating absorbs binary fractions: 8.2 hours leaves slightly less than 12
  // minutes, which would otherwise be written as "08:11".
  double mins = std::trunc(arredonda2((mhorario - horas) * 60));
  return dois_digitos(static_cast<long long>(horas)) + ":" + dois_digitos(static_cast<long long>(mins));
}

std::string HORAEXTRA(std::string_view mentr1, std::string_view mentr2, std::string_view msaid1,
                      std::string_view msaid2, std::string_view mquadro_entr1, std::string_view mquadro_entr2,
                      std::string_view mquadro_said1, std::string_view mquadro_said2, double mtolerextra) {
  // The parameters list both entries and then both exits; here they are regrouped by period.
  const Periodo periodos[2]{{mentr1, msaid1, mquadro_entr1, mquadro_said1},
                            {mentr2, msaid2, mquadro_entr2, mquadro_said2}};
  return soma_do_dia(
      periodos,
      [&](const Periodo& p) {
        // Early entry and late exit are measured against the tolerance separately. For a schedule
        // of 0800 to 1200, punches at 0750 and 1220 and a tolerance of 10, the 10 minutes are
        // dropped and the 20 count, giving "00:20". An unscheduled period counts its whole length,
        // without tolerance.
        return acima_da_tolerancia(minutos(p.quadro_entrada) - minutos(p.entrada), mtolerextra) +
               acima_da_tolerancia(minutos(p.saida) - minutos(p.quadro_saida), mtolerextra);
      },
      [](const Periodo& p) { return minutos(p.saida) - minutos(p.entrada); });
}

std::string ATRASO(std::string_view mentr1, std::string_view mentr2, std::string_view msaid1,
                   std::string_view msaid2, std::string_view mquadro_entr1, std::string_view mquadro_entr2,
                   std::string_view mquadro_said1, std::string_view mquadro_said2, double mtoleratras) {
  const Periodo periodos[2]{{mentr1, msaid1, mquadro_entr1, mquadro_said1},
                            {mentr2, msaid2, mquadro_entr2, mquadro_said2}};
  return soma_do_dia(
      periodos,
      [&](const Periodo& p) {
        // The signs are the reverse of HORAEXTRA's: for a schedule of 0800 to 1200, punches at
        // 0815 and 1155 and a tolerance of 10, only the 15 minutes of late entry count. An
        // unscheduled period has nothing to be late for.
        return acima_da_tolerancia(minutos(p.entrada) - minutos(p.quadro_entrada), mtoleratras) +
               acima_da_tolerancia(minutos(p.quadro_saida) - minutos(p.saida), mtoleratras);
      },
      [](const Periodo&) { return 0.0; });
}

int DIASMES(platform::Session& session, int mmes, int mano) {
  int ano = mano == 0 ? session.clock().today().ymd().year : mano;
  // A century year is a leap year only when divisible by 400: 2000 has 29 days in February, 1900
  // has 28.
  if (mmes == 2) return (ano % 4 == 0 && (ano % 100 != 0 || ano % 400 == 0)) ? 29 : 28;
  if (mmes == 4 || mmes == 6 || mmes == 9 || mmes == 11) return 30;
  return 31;
}

// Weekdays run from 1 for Sunday to 7 for Saturday, so a Saturday moves two days and a Sunday one.
Date SABDOM(Date mdata) {
  while (mdata.day_of_week() == 7 || mdata.day_of_week() == 1) mdata = mdata.add_days(1);
  return mdata;
}

std::string diaSemana(Date tddata) {
  static const char* const kDias[] = {"Domingo      ", "Segunda-feira", "Terça-feira  ", "Quarta-feira ",
                                      "Quinta-feira ", "Sexta-feira  ", "Sábado       "};
  // Weekday 0 means there is no date; the blanks keep the width of the names.
  int d = tddata.day_of_week();
  return d == 0 ? std::string(13, ' ') : text::lit(kDias[d - 1]);
}

std::string nomeMes(Date tddata) {
  static const char* const kMeses[] = {"Janeiro  ", "Fevereiro", "Março    ", "Abril    ", "Maio     ",
                                       "Junho    ", "Julho    ", "Agosto   ", "Setembro ", "Outubro  ",
                                       "Novembro ", "Dezembro "};
  return tddata.empty() ? std::string(9, ' ') : text::lit(kMeses[tddata.ymd().month - 1]);
}

std::string dataExtenso(const Value& tdata) {
  auto d = como_data(tdata);
  if (!d) return {};
  auto ymd = d->ymd();
  char ano[16];
  std::snprintf(ano, sizeof ano, "%04d", ymd.year);
  return dois_digitos(ymd.day) + " de " + nomeMes(*d) + " de " + ano;
}

std::string dataInicial(const Value& tdata) {
  auto d = como_data(tdata);
  if (!d) return {};
  auto ymd = d->ymd();
  // December rolls over into the next year: 15/12/2025 gives "01/01/2026".
  int mes = ymd.month == 12 ? 1 : ymd.month + 1;
  int ano = ymd.month == 12 ? ymd.year + 1 : ymd.year;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "01/%02d/%04d", mes, ano);
  return buffer;
}

Value dataCLTB(const Value& tvdata) {
  std::string s;
  if (tvdata.is_date()) {
    if (tvdata.date().empty()) return Value("{}");
    s = tvdata.date().to_text();
  } else if (tvdata.is_datetime()) {
    if (tvdata.datetime().empty()) return Value("{}");
    s = tvdata.datetime().to_text_24h();
  } else if (tvdata.is_text()) {
    s = tvdata.text();
    // A text in braces is unwrapped before the check; a lone "{" becomes empty and so ends as
    // "{}".
    if (!s.empty() && s.front() == '{') s = s.size() >= 2 ? s.substr(1, s.size() - 2) : std::string();
    if (!texto_de_data(text::rtrim(s))) return Value("{}");
    s = std::string(text::rtrim(s));
  } else {
    return tvdata;
  }
  // The positions rely on s being dd/mm/yyyy with an optional tail: "21/03/2026 10:30" gives
  // "{^2026-03-21 10:30}".
  return Value("{^" + s.substr(6, 4) + "-" + s.substr(3, 2) + "-" + s.substr(0, 2) + s.substr(10) + "}");
}

Value dataC(platform::Session& session, const Value& tvdata) {
  Value r = dataCLTB(tvdata);
  if (!r.is_text() || platform::SessionValues(session.variables()).pbManterPadrao()) return r;
  // Braces become quotes and the caret is dropped: "{^2026-03-21}" gives '2026-03-21', and "{}"
  // gives a pair of quotes with nothing between them.
  std::string s;
  for (char c : r.text())
    if (c == '{' || c == '}') s += '\'';
    else if (c != '^') s += c;
  return Value(s);
}

Value dt(platform::Session& session, const Value& tvdata) {
  if (!tvdata.is_datetime()) return tvdata;
  Value vazia = platform::SessionValues(session.variables()).pdDataVazia();
  const auto t = tvdata.datetime();
  // When pdDataVazia is a plain date, only midnight of that day counts as empty; a later time on
  // the same day keeps its date.
  bool e_vazia = vazia.is_datetime() ? t == vazia.datetime()
                                     : !vazia.date().empty() && t.date() == vazia.date() && t.milliseconds() == 0;
  return Value(e_vazia ? Date{} : t.date());
}

double subtraiData(const Value& tvdata1, const Value& tvdata2) {
  // Texts are replaced by a null value, because como_data would otherwise parse them; here they
  // count as no date and the result is 0.
  auto d1 = como_data(tvdata1.is_text() ? Value() : tvdata1);
  auto d2 = como_data(tvdata2.is_text() ? Value() : tvdata2);
  if (!d1 || !d2) return 0;
  return d1->julian() - d2->julian();
}

bool validaDataAtual(platform::Session& session) {
  Date hoje = session.clock().today();
  // A missing pDataAtual becomes the empty date, which differs from today and so leads to the
  // warning.
  Date trabalho = session.variables().date("pDataAtual").value_or(Date{});
  if (trabalho == hoje) return true;
  session.message(platform::ui::information(
      text::lit("A Data do Sistema, diverge da Data do Computador.\r\nData Sistema: ") + trabalho.to_text() +
      "- Data Computador: " + hoje.to_text() + ". \r\n" + "Saia do Sistema e entre novamente."));
  return false;
}

}  // namespace keldora::library
