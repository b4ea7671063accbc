#pragma once
// What the suite's windows share about a receivable or payable title: its net value (value less
// discount less the rebate that counts), its days late, late interest and corrected value, its
// situation and its species name, as expression texts over the title's fields, and the column
// lists of the title searches. Money is worked in ten-thousandths, never through a double.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/session/session.h"

namespace keldora::library {

// --- exact money (ten-thousandths of the currency) ---

// A number as ten-thousandths, rounded half away from zero; 0 when out of range.
std::int64_t dezmilesimos(double valor);
// Value less discount less rebate.
std::int64_t valorLiquido(std::int64_t valor, std::int64_t desconto, std::int64_t abatimento);
// Interest at a monthly percentage over the days late (net × rate / 30 × days / 100), rounded to
// 2 decimals; 0 when the title is not late.
std::int64_t jurosMensais(std::int64_t liquido, std::int64_t taxa_mensal, std::int64_t dias);
// An amount per day late times the days, rounded to 2 decimals; 0 when not late.
std::int64_t jurosDiarios(std::int64_t por_dia, std::int64_t dias);

// --- the rules as expression texts ---

// How the rules test a date for "no date": vazio() (empty or the session's pdDataVazia), or the
// runtime's plain EMPTY() (the column definitions of CAMPOSRECEBER and CAMPOSPAGAR).
enum class Vazio { Sessao, Simples };

// The reference day of the rules: the given date, or today (DATE()) when it is not a date or is
// the empty date.
std::string diaDeReferencia(const platform::Value& data);

struct RegrasTitulo {
  std::string prefixo;  // "CTAREC." or "" (the fields of the selected result set)
  std::optional<std::string> prefixo_pagamento;  // of the result set holding DTPAG; the title's when none
  std::string referencia;  // diaDeReferencia()
  Vazio vazio = Vazio::Sessao;

  std::string vazia(std::string_view campo) const;  // the test that a date field holds no date
  std::string campo(std::string_view nome) const { return prefixo + std::string(nome); }
  std::string abatimento() const;  // ABATI when the rebate counts, else 0
  std::string liquido() const;
  std::string dias() const;    // days late: negative when paid early
  std::string atraso() const;  // the "Atraso" column: days late, at least 0
  // Interest at a monthly percentage (an expression), or per day from MORA.
  std::string jurosMensais(std::string_view taxa) const;
  std::string jurosDiarios() const;
  // Net value plus the interest (plus `mais`, an expression, when given).
  std::string corrigido(std::string_view juros, std::string_view mais = {}) const;
  // "Substituído", "Liquidado", "Devolvido"/"Protestado", "Cobrança", "Carteira"; a payable is
  // "Devolvido" by its species (cheque or card).
  std::string situacao(bool pagar) const;
};

// The species name: the fixed list (1 "Dinheiro" ... 7 "Vale", any other "Nota Débito"), or the
// table's names (code -> name), "Desconhecida" for any other code, filled to 20 characters.
std::string especieFixa(std::string_view campo);
std::string especieDaTabela(std::string_view campo, const std::map<int, std::string>& nomes);

// A text literal of the language holding `s`, whatever quotes it holds.
std::string literalTexto(std::string_view s);

// ABATIMENTO: the rebate that counts, for the database (the connection's dialect; today is the
// session's day) or for local evaluation. Fields are prefixed with the result-set names given
// (the title's, and the one holding DTPAG; empty: none). The payment date is the local form's
// reference day (today when none or the empty date).
std::string ABATIMENTO(platform::Session& session, std::string_view tsTitulo, std::string_view tsPagamento,
                       bool tbBancoDados, const platform::Value& tdPagamento = {});

// CAMPOSRECEBER / CAMPOSPAGAR: the captions and column definitions of the title lists, with the
// reference date given (today when it is not a date). They read the fields of the search result
// sets (titulos_entidades.h); the receivables' rate is MORA of the open company record cadUsu,
// the payables' their own MORA, both a monthly percentage.
void CAMPOSRECEBER(std::string& titulos, std::string& campos, const platform::Value& referencia = {});
void CAMPOSPAGAR(std::string& titulos, std::string& campos, const platform::Value& referencia = {});

// The routines the column definitions call for exact money (valorLiquidoTitulo, jurosTitulo,
// jurosDiaTitulo, somaValoresTitulo) and the two column routines, by name.
void register_titulos_regras(platform::Session& session);

}  // namespace keldora::library
