/*
 * Carries out HTTP requests through libcurl for an object that can be driven directly or by member
 * name. open stores the method and address and clears the earlier state, setRequestHeader collects
 * headers, and send runs the transfer while the caller waits, then fills the status, headers and
 * body that get and getResponseHeader read. Headers have to be set between open and send, since
 * open drops those collected before. Texts are converted to UTF-8 on the way out and back to the
 * program's encoding on the way in.
 */
#include "library/system/http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "platform/text/text.h"

namespace keldora::library {

namespace text = platform::text;
using platform::Arguments;
using platform::Session;
using platform::Value;

namespace {

// libcurl hands over the data in pieces, so each is appended to the string given as target.
// Returning any other number than the bytes received would make libcurl abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// Texts of the answer as the program holds them: UTF-8 converted, other bytes kept.
std::string internal(const std::string& bytes) {
  if (auto exact = text::from_utf8_exact(bytes)) return *exact;
  return bytes;
}

void global_init() {
  // The global setup of libcurl is done once per process, however many objects send and from
  // whichever thread.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

void f_requisicaoHttp::open(std::string_view method, std::string_view url) {
  method_ = text::upper(text::trim(method));
  if (method_.empty()) method_ = "GET";
  url_ = std::string(text::trim(url));
  // The timeouts are not reset here, so values given by setTimeouts hold for later requests of the
  // same object.
  request_headers_.clear();
  status_ = 0;
  status_text_.clear(), response_.clear(), response_headers_.clear();
}

void f_requisicaoHttp::setRequestHeader(std::string_view name, std::string_view value) {
  std::string n(text::trim(name));
  // A header is one line: a line break inside would add headers of the caller's choosing.
  if (n.empty() || n.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
    return;
  request_headers_.push_back(text::to_utf8(n) + ": " + text::to_utf8(value));
}

bool f_requisicaoHttp::send(Session& session, std::string_view body) {
  global_init();
  // Cleared before anything can fail, so a failed send does not show the answer of the one before.
  // The request headers stay and go out again on a repeated send.
  status_ = 0;
  status_text_.clear(), response_.clear(), response_headers_.clear();
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl || url_.empty()) {
    excessao()->setExcessao(text::lit("Requisição HTTP sem endereço."));
    return false;
  }
  std::string payload = text::to_utf8(body);
  std::string url = text::to_utf8(url_);
  // libcurl writes the details of a failure here, so the buffer must live until the transfer ends.
  // It starts empty, which is how the failure branch knows to use the general text for the code
  // instead.
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  std::string authorities(text::trim(session.settings().get_or("http", "certificadosCA", "")));
  if (!authorities.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, authorities.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, connect_ms_);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, total_ms_);
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method_.c_str());
  // CUSTOMREQUEST changes only the word sent; without NOBODY libcurl would wait for a body that a
  // HEAD answer does not have.
  if (method_ == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  if (!payload.empty() || method_ == "POST" || method_ == "PUT") {
    // libcurl keeps only the pointer, so payload must outlive the transfer. POST and PUT pass here
    // even when empty, to announce a body of length 0.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, payload.c_str());
    // With the size given, a zero byte inside the body does not cut it short.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
  }
  curl_slist* headers = nullptr;
  for (const auto& h : request_headers_) headers = curl_slist_append(headers, h.c_str());
  // The handle does not own the list, so this owner keeps it through the transfer and frees it on
  // every return.
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> header_list(headers, curl_slist_free_all);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  std::string received, received_headers;
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &received_headers);

  CURLcode result = curl_easy_perform(c);
  // Only a failed transfer counts as an error: an answer such as 404 goes on below and makes send
  // return true.
  if (result != CURLE_OK) {
    std::string why = *error ? error : curl_easy_strerror(result);
    excessao()->setExcessao(text::lit("Falha na requisição HTTP a ") + url_ + ": " + text::from_utf8(why).text);
    return false;
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status_);
  // Only the headers of the last answer (after redirects) count.
  if (auto last = received_headers.rfind("\r\nHTTP/"); last != std::string::npos)
    received_headers.erase(0, last + 2);
  auto first_end = received_headers.find("\r\n");
  std::string status_line = received_headers.substr(0, first_end);
  // The text follows the second space: "HTTP/1.1 404 Not Found" has spaces at 8 and 12, which
  // gives "Not Found". A line without a second space leaves the text empty.
  if (auto sp = status_line.find(' '); sp != std::string::npos)
    if (auto sp2 = status_line.find(' ', sp + 1); sp2 != std::string::npos) status_text_ = internal(status_line.substr(sp2 + 1));
  response_headers_ = first_end == std::string::npos ? std::string() : internal(received_headers.substr(first_end + 2));
  response_ = internal(received);
  return true;
}

std::string f_requisicaoHttp::getResponseHeader(std::string_view name) const {
  std::string_view rest = response_headers_;
  while (!rest.empty()) {
    auto end = rest.find("\r\n");
    auto line = rest.substr(0, end);
    // Names are compared without regard to case, and the first matching line wins when a header is
    // repeated.
    if (auto colon = line.find(':'); colon != std::string_view::npos && text::iequals(text::trim(line.substr(0, colon)), name))
      return std::string(text::trim(line.substr(colon + 1)));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
  }
  return {};
}

std::optional<Value> f_requisicaoHttp::get(std::string_view member) const {
  if (text::iequals(member, "status")) return Value(static_cast<double>(status_));
  if (text::iequals(member, "statusText")) return Value(status_text_);
  if (text::iequals(member, "responseText")) return Value(response_);
  // There are just two states, because send returns only when the transfer is over: 4 once a
  // status is held, otherwise 1.
  if (text::iequals(member, "readyState")) return Value(status_ ? 4 : 1);
  return f_pravix::get(member);
}

std::optional<Value> f_requisicaoHttp::call(Session& session, std::string_view method, Arguments& args) {
  // The comma runs the method, which returns nothing, and then yields true for the caller.
  if (text::iequals(method, "open")) return open(args.text(0), args.text(1)), Value(true);
  if (text::iequals(method, "setRequestHeader")) return setRequestHeader(args.text(0), args.text(1)), Value(true);
  if (text::iequals(method, "send")) return Value(send(session, args.text(0)));
  if (text::iequals(method, "getResponseHeader")) return Value(getResponseHeader(args.text(0)));
  if (text::iequals(method, "getAllResponseHeaders")) return Value(response_headers_);
  if (text::iequals(method, "setTimeouts")) {
    // resolve, connect, send, receive (milliseconds); 0 or less keeps the current value.
    if (args.number(1) > 0) connect_ms_ = static_cast<long>(args.number(1));
    // With setTimeouts(5000, 10000, 30000, 30000) the connection gets 10000 and the whole transfer
    // 70000; the first argument is not used.
    double total = args.number(1) + args.number(2) + args.number(3);
    if (total > 0) total_ms_ = static_cast<long>(total);
    return Value(true);
  }
  return std::nullopt;
}

platform::ObjectRef GetHttpObject(Session&) { return std::make_shared<f_requisicaoHttp>(); }

}  // namespace keldora::library
