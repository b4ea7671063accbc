#pragma once
// What the annex tests share: a file's lines, a record's fields checked by their published
// positions, and a fixture whose session signs with a fresh key.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/criptografia/f_criptografia.h"
#include "helpers/run_program.h"
#include "support/suite_tables.h"

namespace keldora::testing {

inline std::string pad(std::string s, std::size_t n, char c = ' ') {
  s.resize(n, c);
  return s;
}

// The lines of a file whose every line ends in CR LF.
inline std::vector<std::string> linhas(const std::string& conteudo) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < conteudo.size()) {
    auto fim = conteudo.find("\r\n", i);
    EXPECT_NE(fim, std::string::npos) << "a line without CR LF";
    if (fim == std::string::npos) break;
    out.push_back(conteudo.substr(i, fim - i));
    i = fim + 2;
  }
  return out;
}

// One field of a record as the published layout numbers it: first position, width, content.
struct Esperado {
  int posicao;
  int largura;
  std::string conteudo;
};

inline void confere(const std::string& linha, const std::vector<Esperado>& campos, const std::string& onde) {
  for (const auto& c : campos) {
    ASSERT_GE(linha.size(), static_cast<std::size_t>(c.posicao - 1 + c.largura)) << onde;
    EXPECT_EQ(linha.substr(c.posicao - 1, c.largura), c.conteudo) << onde << " position " << c.posicao;
  }
}

// The suite's tables on the back end under test, with a session that signs: a fresh RSA key in
// the settings, the session's poCriptografia, and the public key as the library writes it.
class SignedAnnexTest : public SuiteTablesTest {
 protected:
  void prepara_assinatura() {
    ASSERT_EQ(run_program({"openssl", "genrsa", "-traditional", "-out", chave.string(), "1024"}), 0);
    session().settings().set("criptografia", "chavePrivada", chave.string());
    auto cripto = std::make_shared<framework::f_criptografia>();
    set("poCriptografia", platform::Value(platform::ObjectRef(cripto)));
    ASSERT_TRUE(cripto->criaArquivoChavePublica(session(), publica.string(), chave.string()));
  }
  ScratchFolder chaves;
  std::filesystem::path chave = chaves / "chave.pem";
  std::filesystem::path publica = chaves / "publica.pem";
};

}  // namespace keldora::testing
