#pragma once
// The exception model of the framework: framework methods never throw to their callers; they
// record what went wrong in their f_excessao and return a failure value, and the caller asks
// ocorreuExcessao(), shows the exception and gives up.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/session/session.h"
#include "platform/value/object.h"

namespace keldora::framework {

// The platform's plain exception record (the one an error handler receives).
class Exception : public platform::Object {
 public:
  int ErrorNo = 0;
  std::string Message;
  std::string Tag;
  std::string Details;  // for error 12, the name of the variable that was not found

  std::string class_name() const override { return "Exception"; }
  std::optional<platform::Value> get(std::string_view member) const override;
  bool set(std::string_view member, const platform::Value& value) override;
};

class f_excessao : public Exception, public std::enable_shared_from_this<f_excessao> {
 public:
  std::string class_name() const override { return "f_excessao"; }

  void setChave(std::string_view key) { sChave_ = std::string(key); }
  std::string getChave() const { return sChave_; }
  void setCodigo(std::string_view code) { Tag = std::string(code); }
  std::string getCodigo() const { return Tag; }

  // Records a message as a new exception record; a blank message records nothing.
  void setExcessao(std::string_view message, std::optional<std::string_view> key = std::nullopt,
                   std::optional<std::string_view> code = std::nullopt);
  // Records an exception object itself (an f_excessao of another object nests); its own Tag is
  // taken. An object with a blank message records nothing.
  void setExcessao(const std::shared_ptr<Exception>& exception,
                   std::optional<std::string_view> key = std::nullopt);
  // Records row 1 of a database error array (number, message, ..., SQL state in column 4),
  // translated for the back end in use.
  void setArrayExcessao(platform::Session& session, platform::Array& errors);

  bool ocorreuExcessao() const;
  std::string trataMensagemExcecaoImpressao(const Exception& record) const;
  // Shows the last message (or logs it when the program runs as an in-process component), then
  // clears everything unless keep.
  void exibeExcessao(platform::Session& session, bool keep = false);
  // Clears this object and every recorded exception, nested ones included. Tag stays.
  void inicializaExcessao();
  // Every exception recorded since the last clearing, oldest first (created on first read).
  std::vector<std::shared_ptr<Exception>>& listaExcessao();

  std::optional<platform::Value> get(std::string_view member) const override;
  std::optional<platform::Value> call(platform::Session& session, std::string_view method,
                                      platform::Arguments& args) override;

 protected:
  void traduzExcessao(platform::Session& session, platform::Array& errors);

 private:
  void record(const std::shared_ptr<Exception>& exception);
  std::string sChave_;
  std::optional<std::vector<std::shared_ptr<Exception>>> lista_;
};

// Translators of database errors, one per back end, created by name from psBancoDados.
class f_tradutorExcessao : public platform::Object {
 public:
  std::string class_name() const override { return "f_tradutorExcessao"; }
  virtual void traduz(platform::Array& errors);
};

class f_tradutorExcessaoBDSQL : public f_tradutorExcessao {
 public:
  std::string class_name() const override { return "f_tradutorExcessaoBDSQL"; }
  void traduz(platform::Array& errors) override;
};

class f_tradutorExcessaoBDLTB : public f_tradutorExcessao {
 public:
  std::string class_name() const override { return "f_tradutorExcessaoBDLTB"; }
};

}  // namespace keldora::framework
