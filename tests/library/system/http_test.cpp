// The HTTP request object against servers on loopback that the test starts: a plain HTTP server
// in a thread, and the openssl tool's TLS server with a certificate made for the test.
#include "library/system/http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "helpers/helpers.h"
#include "library/system/sistema.h"
#include "platform/expr/expr.h"
#include "platform/text/text.h"
#include "support/test_session.h"

using namespace keldora;
using namespace keldora::platform;
using keldora::testing::Child;
using keldora::testing::TestSession;
namespace fs = std::filesystem;

namespace {

// Checks the request object over real sockets on the local machine, in plain HTTP and in TLS.
// listen_on_loopback opens a socket on a free port and reports its number; OneShotServer answers
// one connection on it in a thread and keeps the request. The same function, with its socket
// closed at once, gives a port on which nobody listens, used both for a refused connection and for
// the TLS server's address. The tests follow text through its change of encoding, then look at
// failures and at the certificate checks.
int listen_on_loopback(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  // The port stays 0, so the system picks a free one when the socket is bound.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_EQ(::listen(fd, 4), 0);
  // getsockname reads this as the size of the buffer, so it must be set before the call; the port
  // it delivers is in network order.
  socklen_t length = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  port = ntohs(a.sin_port);
  return fd;
}

// Answers one request with `answer` and keeps what it received.
struct OneShotServer {
  int fd = -1, port = 0;
  // Written by the thread, so it may be read only after the join.
  std::string request;
  std::thread thread;
  explicit OneShotServer(std::string answer) {
    // The socket listens before the thread starts. The port is then known, and a client can
    // connect before accept is reached.
    fd = listen_on_loopback(port);
    // The answer is copied because the constructor's parameter is gone while the thread still
    // runs. The captured this means that the object must stay where it is.
    thread = std::thread([this, answer] {
      int c = ::accept(fd, nullptr, nullptr);
      // accept fails when the destructor shuts the socket down before a client came.
      if (c < 0) return;
      char buf[4096];
      std::size_t body_at = std::string::npos, length = 0;
      // A request may come in pieces, so reading goes on until the headers and the announced
      // number of body bytes are there. The body "pedido nº 5" takes 12 bytes, as º has two.
      // Without a Content-Length, reading stops at the blank line.
      for (ssize_t n; (n = ::read(c, buf, sizeof buf)) > 0;) {
        request.append(buf, static_cast<std::size_t>(n));
        if (body_at == std::string::npos && (body_at = request.find("\r\n\r\n")) != std::string::npos) {
          body_at += 4;
          // The length counts only if it stands before the body, where the same words could be
          // plain text. The 16 below skips "Content-Length: ".
          if (auto cl = request.find("Content-Length: "); cl != std::string::npos && cl < body_at)
            length = std::stoul(request.substr(cl + 16));
        }
        if (body_at != std::string::npos && request.size() >= body_at + length) break;
      }
      (void)!::write(c, answer.data(), answer.size());
      ::close(c);
    });
  }
  ~OneShotServer() {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    // Destroying a thread that is still joinable ends the program. A test may have joined it
    // already to read the request.
    if (thread.joinable()) thread.join();
  }
};

std::string lit(std::string_view s) { return text::lit(s); }

}  // namespace

TEST(GetHttpObject, SendsTheRequestAndReadsTheAnswerAsTheSuiteHoldsText) {
  // The Content-Length of 15 counts bytes: "ação recebida" has 13 characters, and ç and ã take two
  // bytes each.
  OneShotServer server(
      "HTTP/1.1 201 Criado\r\nContent-Type: text/plain; charset=utf-8\r\nX-Pedido: 77\r\nContent-Length: 15\r\n"
      "Connection: close\r\n\r\nação recebida");
  TestSession t;
  library::register_system(t.session);
  t.session.routines().load_library("funcoesprincipal");
  auto url = "http://127.0.0.1:" + std::to_string(server.port) + "/pedidos";
  t.session.variables().assign("lsUrl", Value(url));
  auto run = [&](const std::string& e) {
    auto v = expr::evaluate_text(t.session, e);
    EXPECT_TRUE(v.ok()) << e << ": " << (v.ok() ? "" : v.error().message);
    return v.ok() ? *v : Value();
  };
  t.session.variables().assign("loHttp", run("GetHttpObject()"));
  run("loHttp.open('POST', lsUrl, .F.)");
  run("loHttp.setRequestHeader('Content-Type', 'text/plain')");
  // A value holding a line break would add a header of its own: it is refused.
  run("loHttp.setRequestHeader('X-Nome', 'a' + CHR(13) + CHR(10) + 'X-Injetado: 1')");
  // The body is held in the session's own encoding and has to leave as UTF-8, as the last check
  // shows.
  t.session.variables().assign("lsCorpo", Value(lit("pedido nº 5")));
  EXPECT_TRUE(run("loHttp.send(lsCorpo)").logical());
  EXPECT_EQ(run("loHttp.status").number(), 201);
  EXPECT_EQ(run("loHttp.statusText").text(), "Criado");
  // The answer's UTF-8 is turned back into the session's encoding.
  EXPECT_EQ(run("loHttp.responseText").text(), lit("ação recebida"));
  // The header was sent as X-Pedido; its name is found whatever the case.
  EXPECT_EQ(run("loHttp.getResponseHeader('x-pedido')").text(), "77");
  // Waits for the thread to finish with the request before it is read here.
  server.thread.join();
  EXPECT_TRUE(server.request.starts_with("POST /pedidos HTTP/1.1\r\n")) << server.request;
  EXPECT_NE(server.request.find("Content-Type: text/plain\r\n"), std::string::npos);
  EXPECT_EQ(server.request.find("X-Injetado"), std::string::npos);
  // º goes out as the two bytes C2 BA, and nothing follows the body.
  EXPECT_TRUE(server.request.ends_with("\r\n\r\npedido n\xc2\xba 5")) << server.request;
}

TEST(GetHttpObject, OtherSchemesAndUnreachableServersAreFailuresOfTheObject) {
  TestSession t;
  int port = 0;
  ::close(listen_on_loopback(port));
  // The first two addresses fail by their scheme, the last because its port is closed. The outcome
  // is the same: send gives false, the status is 0, the text is empty and the object holds the
  // exception.
  for (const std::string& url : std::vector<std::string>{"file:///etc/passwd", "ftp://127.0.0.1/x",
                                                        "http://127.0.0.1:" + std::to_string(port) + "/"}) {
    SCOPED_TRACE(url);
    library::f_requisicaoHttp http;
    http.open("GET", url);
    EXPECT_FALSE(http.send(t.session));
    EXPECT_EQ(http.status(), 0);
    EXPECT_TRUE(http.excessao()->ocorreuExcessao());
    EXPECT_TRUE(http.responseText().empty());
  }
}

namespace {

bool run_openssl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/bin/openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  Child c(argv);
  // An exit status other than 0 counts as failure.
  return c.wait() == 0;
}

}  // namespace

TEST(GetHttpObject, TlsIsVerifiedAgainstTheAuthoritiesAndTheHostName) {
  if (!fs::exists("/usr/bin/openssl")) GTEST_SKIP() << "the openssl tool is not installed";
  keldora::testing::ScratchFolder keys;
  auto key = (keys / "chave.pem").string(), cert = (keys / "certificado.pem").string();
  ASSERT_TRUE(run_openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert, "-days", "2",
                           "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-batch"}));
  int port = 0;
  ::close(listen_on_loopback(port));
  Child server({"/usr/bin/openssl", "s_server", "-quiet", "-www", "-accept", "127.0.0.1:" + std::to_string(port),
                "-cert", cert, "-key", key});
  // Points the connection test at the TLS server's port, with a short wait.
  TestSession probe(*Settings::parse("[sistema]\nenderecoInternet=127.0.0.1:" + std::to_string(port) +
                                     "\nesperaInternetMs=200\n"));
  bool up = false;
  // The server needs a moment to listen, so up to 100 attempts are made with 50 ms between them.
  for (int i = 0; i < 100 && !up; ++i, ::usleep(50000)) up = library::isInternetAtiva(probe.session);
  ASSERT_TRUE(up) << "the TLS server did not start";

  // The second and third cases each change one thing from the first: the authority is no longer
  // known, or the host is called localhost. Both reach the same server, so the refusal comes from
  // the check of the certificate.
  struct Case {
    std::string settings, host;
    bool answered;
  } cases[] = {
      {"[http]\ncertificadosCA=" + cert + "\n", "127.0.0.1", true},
      {"", "127.0.0.1", false},                                          // not one of the system's authorities
      {"[http]\ncertificadosCA=" + cert + "\n", "localhost", false},    // the certificate names another host
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings + c.host);
    TestSession t(*Settings::parse(c.settings));
    library::f_requisicaoHttp http;
    http.open("GET", "https://" + c.host + ":" + std::to_string(port) + "/");
    EXPECT_EQ(http.send(t.session), c.answered) << text::to_utf8(http.excessao()->Message);
    // A refused certificate leaves status 0, as no answer was read.
    EXPECT_EQ(http.status(), c.answered ? 200 : 0);
    EXPECT_EQ(http.excessao()->ocorreuExcessao(), !c.answered);
  }
}
