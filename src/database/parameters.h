#pragma once
// Where a connection goes, from the [banco] section of the settings file:
//   arquivo   the SQLite database file (default keldora.db in the current folder, the data folder)
//   servidor  the PostgreSQL server: host[:port] or the folder of its Unix socket
//   nome      the database name
//   usuario   the account; empty: the operating system's account signs in
//   senha     the password (never logged or shown)
//   espera    milliseconds a command waits for a lock held by another terminal: the SQLite file,
//             a local table's record, a row on the server (default 5000)
//   leitores  connections that read one large table at once, in parts (default: the machine's
//             cores, at most 8; 1 reads it in one query)
//   linhasPorParte  rows of such a table that one part reads (default 4096)
#include <string>

#include "platform/settings/settings.h"
#include "platform/value/object.h"

namespace keldora::database {

class f_parametroConexaoBD : public platform::Object {
 public:
  explicit f_parametroConexaoBD(const platform::Settings& settings);
  std::string class_name() const override { return "f_parametroConexaoBD"; }

  std::string getServidor() const { return servidor_; }
  std::string getNomeBancoDados() const { return nome_; }
  // Signing in with the operating system's account (no user of the database's own).
  bool getAutenticacaoWindows() const { return usuario_.empty(); }
  std::string getUsuario() const { return usuario_; }
  std::string getSenha() const { return senha_; }
  std::string getArquivo() const { return arquivo_; }
  int getEspera() const { return espera_; }
  int getLeitores() const { return leitores_; }
  int getLinhasPorParte() const { return linhas_por_parte_; }

  std::optional<platform::Value> call(platform::Session& session, std::string_view method,
                                      platform::Arguments& args) override;

 private:
  std::string servidor_, nome_, usuario_, senha_, arquivo_;
  int espera_ = 5000;
  int leitores_ = 1;
  int linhas_por_parte_ = 4096;
};

}  // namespace keldora::database
