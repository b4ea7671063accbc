/*
 * Defines the fixed-width records of the annexes as constant tables, which the generators pass to
 * codifica together with a list of values. Positions count from 1 and fields follow each other
 * without gaps, so the last position plus its width minus 1 equals the record length. In the D and
 * E records the generators supply values in field order, only for fields without fixed content; an
 * empty fixed content also takes no value. The header must stay included, since its extern
 * declarations give these constants external linkage.
 */
#include "library/fiscal/layouts.h"

namespace keldora::library::fiscal {

namespace {
// Short names that keep the tables below readable as columns; local to this file.
constexpr Tipo T = Tipo::Texto;
constexpr Tipo N = Tipo::Numero;
constexpr Tipo V = Tipo::Centavos;
constexpr Tipo C = Tipo::Centesimos;
constexpr Tipo M = Tipo::Milesimos;
constexpr Tipo D = Tipo::Data;
}  // namespace

// name, position, width, kind, padding, fixed content
const Layout kP1{"P1", 94, {
    {"tipo", 1, 2, T, ' ', "P1"},
    {"cnpj", 3, 14, T, ' '},
    {"ie", 17, 14, T, ' '},
    {"im", 31, 14, T, ' ', ""},
    {"razao", 45, 50, T, ' '},
}};

// Ends at 92 + 12 - 1 = 103, the declared length.
const Layout kP2AnexoI{"P2", 103, {
    {"tipo", 1, 2, T, ' ', "P2"},
    {"cnpj", 3, 14, T, ' '},
    {"codigo", 17, 14, T, ' '},
    {"descricao", 31, 50, T, ' '},
    {"unidade", 81, 6, T, ' '},
    {"situacao", 87, 1, T, ' '},
    {"aliquota", 88, 4, C, '0'},
    {"preco", 92, 12, C, '0'},
}};

// Two one-character fields, iat and ippt, sit before situacao, which moves the later fields by 2
// and makes the length 105 instead of 103.
const Layout kP2AnexoV{"P2", 105, {
    {"tipo", 1, 2, T, ' ', "P2"},
    {"cnpj", 3, 14, T, ' '},
    {"codigo", 17, 14, T, ' '},
    {"descricao", 31, 50, T, ' '},
    {"unidade", 81, 6, T, ' '},
    {"iat", 87, 1, T, ' '},
    {"ippt", 88, 1, T, ' '},
    {"situacao", 89, 1, T, ' '},
    {"aliquota", 90, 4, C, '0'},
    {"preco", 94, 12, C, '0'},
}};

const Layout kP9{"P9", 36, {
    {"tipo", 1, 2, T, ' ', "P9"},
    {"cnpj", 3, 14, T, ' '},
    {"ie", 17, 14, T, ' '},
    {"total", 31, 6, N, '0'},
}};

// Unlike kP1, im has no fixed content here, so the caller must supply four values and not three.
const Layout kD1{"D1", 94, {
    {"tipo", 1, 2, T, ' ', "D1"},
    {"cnpj", 3, 14, T, ' '},
    {"ie", 17, 14, T, ' '},
    {"im", 31, 14, T, ' '},
    {"razao", 45, 50, T, ' '},
}};

// Nine values are expected, from cnpj, modelo and then numero onwards, with titulo left out
// because its text is fixed.
const Layout kD2{"D2", 218, {
    {"tipo", 1, 2, T, ' ', "D2"},
    {"cnpj", 3, 14, T, ' '},
    {"serie", 17, 20, T, ' ', ""},
    {"adicional", 37, 1, T, ' ', ""},
    {"tipoEcf", 38, 7, T, ' ', ""},
    {"marca", 45, 20, T, ' ', ""},
    {"modelo", 65, 20, T, ' '},
    {"coo", 85, 9, N, '0', ""},
    {"numero", 94, 13, N, '0'},
    {"data", 107, 8, D, ' '},
    {"titulo", 115, 30, T, ' ', "ORCAMENTO"},
    {"total", 145, 8, V, '0'},
    {"cooCupom", 153, 9, N, '0'},
    {"caixa", 162, 3, N, '0'},
    {"nome", 165, 40, T, ' '},
    {"documento", 205, 14, N, '0'},
}};

// The price always declares 2 places through casasPreco, while casasQuantidade comes from the
// caller and must agree with how the quantity was scaled.
const Layout kD3{"D3", 196, {
    {"tipo", 1, 2, T, ' ', "D3"},
    {"numero", 3, 13, N, '0'},
    {"data", 16, 8, D, ' '},
    {"item", 24, 3, N, '0'},
    {"codigo", 27, 14, T, ' '},
    {"descricao", 41, 100, T, ' '},
    {"quantidade", 141, 7, N, '0'},
    {"unidade", 148, 3, T, ' '},
    {"preco", 151, 8, V, '0'},
    {"desconto", 159, 8, V, '0'},
    {"acrescimo", 167, 8, V, '0', ""},
    {"total", 175, 14, V, '0'},
    {"situacao", 189, 1, T, ' ', "T"},
    {"aliquota", 190, 4, C, '0'},
    {"cancelado", 194, 1, T, ' '},
    {"casasQuantidade", 195, 1, T, ' '},
    {"casasPreco", 196, 1, T, ' ', "2"},
}};

const Layout kD9{"D9", 42, {
    {"tipo", 1, 2, T, ' ', "D9"},
    {"cnpj", 3, 14, T, ' '},
    {"ie", 17, 14, T, ' '},
    {"totalD2", 31, 6, N, '0'},
    {"totalD3", 37, 6, N, '0'},
}};

// The im field is fixed as blank, so razao is the third value supplied, straight after ie.
const Layout kE1{"E1", 176, {
    {"tipo", 1, 2, T, ' ', "E1"},
    {"cnpj", 3, 14, T, ' '},
    {"ie", 17, 14, T, ' '},
    {"im", 31, 14, T, ' ', ""},
    {"razao", 45, 50, T, ' '},
    {"serie", 95, 20, T, ' '},
    {"adicional", 115, 1, T, ' ', ""},
    {"tipoEcf", 116, 7, T, ' '},
    {"marca", 123, 20, T, ' '},
    {"modelo", 143, 20, T, ' '},
    {"data", 163, 8, D, ' '},
    {"hora", 171, 6, T, ' '},
}};

// The sign is kept apart from estoque, so the generator supplies both.
const Layout kE2{"E2", 96, {
    {"tipo", 1, 2, T, ' ', "E2"},
    {"cnpj", 3, 14, T, ' '},
    {"codigo", 17, 14, T, ' '},
    {"descricao", 31, 50, T, ' '},
    {"unidade", 81, 6, T, ' '},
    {"sinal", 87, 1, T, ' '},
    {"estoque", 88, 9, M, '0'},
}};

const Layout kE9{"E9", 36, {
    {"tipo", 1, 2, T, ' ', "E9"},
    {"cnpj", 3, 14, T, ' '},
    {"ie", 17, 14, T, ' '},
    {"total", 31, 6, N, '0'},
}};

}  // namespace keldora::library::fiscal
