#pragma once
// The HTTP request object of the suite (the interface of the Windows request classes: open,
// setRequestHeader, send, status, statusText, responseText, getResponseHeader,
// getAllResponseHeaders, setTimeouts), on libcurl. Only http and https are spoken, TLS
// certificates and host names are always verified, against the system's authorities or the file
// of the setting [http] certificadosCA; a transfer that fails leaves status 0 and says why in
// excessao.
#include <string>
#include <vector>

#include "framework/base/f_pravix.h"

namespace keldora::library {

class f_requisicaoHttp : public framework::f_pravix {
 public:
  std::string class_name() const override { return "f_requisicaoHttp"; }
  std::optional<platform::Value> get(std::string_view member) const override;
  std::optional<platform::Value> call(platform::Session& session, std::string_view method,
                                      platform::Arguments& args) override;

  void open(std::string_view method, std::string_view url);
  void setRequestHeader(std::string_view name, std::string_view value);
  // Sends the request with the body (Windows-1252, sent as UTF-8); false when no answer came.
  bool send(platform::Session& session, std::string_view body = {});
  long status() const { return status_; }
  const std::string& responseText() const { return response_; }  // Windows-1252
  std::string getResponseHeader(std::string_view name) const;

 private:
  std::string method_ = "GET", url_;
  std::vector<std::string> request_headers_;
  long status_ = 0;
  std::string status_text_, response_, response_headers_;
  long connect_ms_ = 60000, total_ms_ = 300000;
};

// GetHttpObject(): a new request object.
platform::ObjectRef GetHttpObject(platform::Session& session);

}  // namespace keldora::library
