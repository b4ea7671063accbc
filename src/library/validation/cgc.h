#pragma once
// Brazilian taxpayer numbers by their two check digits: the company number (CNPJ) in its
// alphanumeric form and in the older all-numeric handling, and the individual number (CPF).
#include <string>
#include <string_view>

#include "platform/session/session.h"

namespace keldora::library {

// True when the number is blank or both check digits are right. The kind is told by the length
// without surrounding blanks; positions are read from the text as passed (no punctuation
// allowed: strip it with MASCARA first). msg true suppresses the warnings, except the one for
// an alphanumeric company number whose last two positions are not digits. tsdigito, when given,
// receives the two computed digits.
bool CGC(platform::Session& session, std::string_view mcgc, bool msg = false, std::string* tsdigito = nullptr);

}  // namespace keldora::library
