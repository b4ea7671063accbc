#pragma once
// Clock times, working-time accounting, calendar questions, Portuguese date words and the date
// literals of database commands. Clock times travel as four-digit texts (hours, minutes),
// durations as minutes; dates are day first.
#include <string>
#include <string_view>

#include "platform/session/session.h"
#include "platform/value/value.h"

namespace keldora::library {

// Minutes since midnight of a clock text ("0830", "08:30"); null or empty gives 0.
double CTOM(const platform::Value& mhorario);
// "hh:mm", or "hh:mm:ss" with tbsegundo; hours take all their digits above 99. Seconds are
// rounded and carried into the minutes; a negative amount is written with a leading "-".
std::string MTOC(double mhorario, bool tbsegundo = false);
// Decimal hours of a clock text, the minutes' share rounded to two decimals ("0820" gives 8.33).
double CTOH(std::string_view mhorario);
// "hh:mm" of decimal hours.
std::string HTOC(double mhorario);

// Overtime and lateness of one day of two periods against its schedule; a schedule time of
// "9999" marks a period that is not scheduled. A period whose entry or exit punch is missing
// ("0000" or empty) counts nothing.
std::string HORAEXTRA(std::string_view mentr1, std::string_view mentr2, std::string_view msaid1,
                      std::string_view msaid2, std::string_view mquadro_entr1, std::string_view mquadro_entr2,
                      std::string_view mquadro_said1, std::string_view mquadro_said2, double mtolerextra);
std::string ATRASO(std::string_view mentr1, std::string_view mentr2, std::string_view msaid1,
                   std::string_view msaid2, std::string_view mquadro_entr1, std::string_view mquadro_entr2,
                   std::string_view mquadro_said1, std::string_view mquadro_said2, double mtoleratras);

// Days of the month; a year of 0 is the current year of the session's clock.
int DIASMES(platform::Session& session, int mmes, int mano);
// The date, or the following Monday when it falls on a Saturday or a Sunday.
platform::Date SABDOM(platform::Date mdata);
std::string diaSemana(platform::Date tddata);  // 13 characters
std::string nomeMes(platform::Date tddata);    // 9 characters
// "21 de Março     de 2026"-style words of a date or day-first text; "" when it is no date.
std::string dataExtenso(const platform::Value& tdata);
// "01/mm/yyyy" of the following month; "" when it is no date.
std::string dataInicial(const platform::Value& tdata);

// The local-table literal {^yyyy-mm-dd[ hh:mm:ss]} of a date, date-time or day-first text ("{}"
// when empty); values of other kinds come back unchanged. A text that is not a day-first date
// (with an optional clock time) gives the empty literal, so no text can leave the literal.
platform::Value dataCLTB(const platform::Value& tvdata);
// dataCLTB's literal, or on a database server (pbManterPadrao false) 'yyyy-mm-dd'.
platform::Value dataC(platform::Session& session, const platform::Value& tvdata);
// The date of a date-time (the empty date for pdDataVazia); other values unchanged.
platform::Value dt(platform::Session& session, const platform::Value& tvdata);
// Days from the second date to the first (date-times are reduced to their dates).
double subtraiData(const platform::Value& tvdata1, const platform::Value& tvdata2);
// False, after a warning, when the working date pDataAtual is not the computer's date.
bool validaDataAtual(platform::Session& session);

}  // namespace keldora::library
