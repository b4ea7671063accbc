#pragma once
// A query of the barcode and label routines: a new connection of the session's back end (the
// class f_conexaoBD followed by psFormaConexao) whose named parameters are variables private to
// this query, so no code or reference read from a scanner or a table is ever part of the
// command text.
#include <memory>
#include <optional>
#include <string_view>

#include "database/f_conexaoBD.h"
#include "platform/session/session.h"
#include "platform/tables/table.h"

namespace keldora::library::barras {

class ConsultaBarras {
 public:
  explicit ConsultaBarras(platform::Session& session);
  ConsultaBarras(const ConsultaBarras&) = delete;
  ConsultaBarras& operator=(const ConsultaBarras&) = delete;

  bool conectada() const { return conexao_ != nullptr; }
  database::f_conexaoBD* conexao() const { return conexao_.get(); }
  // The value of ?name in the commands that follow.
  void parametro(std::string_view name, platform::Value value);
  // Runs the command into the result set `alias` (or as a statement without one). A failure is
  // shown through the connection's exception and gives false.
  bool executa(std::string_view command, std::string_view alias = {});
  // The first row's field of the result set `alias`: nullopt when it holds no row.
  std::optional<platform::Value> primeiro(std::string_view alias, std::string_view field);

 private:
  platform::Session& session_;
  platform::Variables::Level level_;
  std::shared_ptr<database::f_conexaoBD> conexao_;
};

}  // namespace keldora::library::barras
