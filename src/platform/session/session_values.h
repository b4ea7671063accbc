#pragma once
// Typed reads of the session values that the host program sets and the library reads. A value
// that is missing or of another type reads as empty (false for logicals, none for objects).
#include <string>

#include "platform/session/variables.h"

namespace keldora::platform {

class SessionValues {
 public:
  explicit SessionValues(const Variables& variables) : v_(variables) {}
  std::string psFormaConexao() const { return text("psFormaConexao"); }  // connection class suffix
  std::string psBancoDados() const { return text("psBancoDados"); }      // "SQL" or "LTB"
  ObjectRef poConexaoBD() const { return v_.object("poConexaoBD"); }
  ObjectRef poComandoBD() const { return v_.object("poComandoBD"); }
  ObjectRef poCriptografia() const { return v_.object("poCriptografia"); }
  std::string pUsuario() const { return text("pUsuario"); }
  std::string psUsuarioKeldora() const { return text("psUsuarioKeldora"); }
  std::string pOrigem() const { return text("pOrigem"); }
  std::string pEmpresa() const { return text("pEmpresa"); }
  std::string pCentro() const { return text("pCentro"); }
  std::string pPastaInicial() const { return text("pPastaInicial"); }
  // The date the database uses for a missing date; the empty date when the host set none.
  Value pdDataVazia() const {
    const Value* d = v_.value("pdDataVazia");
    return d && (d->is_date() || d->is_datetime()) ? *d : Value(Date{});
  }
  bool pbManterPadrao() const { return v_.logical("pbManterPadrao").value_or(false); }  // local tables

 private:
  std::string text(const char* name) const { return v_.text(name).value_or(std::string()); }
  const Variables& v_;
};

}  // namespace keldora::platform
