#pragma once
// The record layouts of the annex files: product tables (P), sales estimates (D) and stock (E).
#include "library/fiscal/registro.h"

namespace keldora::library::fiscal {

extern const Layout kP1;         // company, both product-table files
extern const Layout kP2AnexoI;   // product of the older product table
extern const Layout kP2AnexoV;   // product of the current product table
extern const Layout kP9;         // totals of the product tables
extern const Layout kD1;         // company of the estimates file
extern const Layout kD2;         // one estimate
extern const Layout kD3;         // one item of an estimate
extern const Layout kD9;         // totals of the estimates file
extern const Layout kE1;         // company and reference moment of the stock file
extern const Layout kE2;         // one product's stock
extern const Layout kE9;         // totals of the stock file

}  // namespace keldora::library::fiscal
