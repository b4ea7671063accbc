#pragma once
// Access rights by cost centre: an operation (a "parameter") may be restricted for a cost centre
// in CADCENRESTR, and is then refused or released by one of the centre's passwords, asked for in
// the password window. The passwords stay in CENTRO_CUSTO as the suite's other programs keep
// them (scrambled by ENCRIPTA); a typed one is compared in constant time and never kept or
// logged. Also the price code that prints cost prices as letters, and the answer for field
// rights.
#include <optional>
#include <string>
#include <string_view>

#include "platform/session/session.h"

namespace keldora::library {

// True when the operation is released for the centre without a password: CADCENRESTR has no row
// for them, or its BLOQU is false. `resultado`: a result set already holding that row, which
// stays open; empty: the row is read here. False when the row cannot be read (shown).
bool PARAMETROLIBERADO(platform::Session& session, std::string_view tsCentro, std::string_view tsParametro,
                       std::string_view resultado = {});

// True when the user may perform the operation: released, or blocked and released by the
// password that DEPENSENHA names ("N": none, refused silently; "O" or blank: SENHA; c: SENHAc).
bool ACESSOPARAMETROS(platform::Session& session, std::string_view tsCentro, std::string_view tsParametro,
                      std::string_view tsMensagem = {});

// True when the current cost centre (CENTRO_CUSTO's current row) has no such password, or the
// user typed it. `janela`: the calling window's name, or none; `campo`: the password field
// (SENHA when none); `mensagem`: shown before the window when not empty.
bool SENHA_CENTRO(platform::Session& session, std::optional<std::string> janela = {},
                  std::optional<std::string> campo = {}, std::optional<std::string> mensagem = {});

// The password window: true when `senha` (stored scrambled) is empty or the user typed it.
// Without a stored value it takes CENTRO_CUSTO.SENHA.
bool formSenha(platform::Session& session, std::optional<std::string> janela = {},
               std::optional<std::string> senha = {});

// The generic password window: what was typed, without surrounding blanks ("" when it was
// closed without OK).
std::string formSenha2(platform::Session& session);

// The amount with two decimals in 14 places, each of its digits d replaced by cadUsu.ENCRd.
std::string ENCRIPTA_PRECO(platform::Session& session, double tnValor);

// Field rights: always three spaces.
std::string ACESSO(std::string_view tsCampo);

// Equal texts, in a time that does not depend on where they differ nor on their lengths.
bool iguaisEmTempoConstante(std::string_view a, std::string_view b);

}  // namespace keldora::library
