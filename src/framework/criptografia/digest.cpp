// MD5 digests of files, left in the output file in the line form of the OpenSSL tool, which
// callers may read.
#include "framework/criptografia/f_criptografia.h"
#include "framework/criptografia/suporte.h"
#include "platform/text/text.h"

namespace keldora::framework {

namespace files = platform::files;

std::string f_criptografia::md5(platform::Session& session, std::string_view tsArquivo,
                                std::string_view tsArquivoMd5) {
  auto arquivo = cripto::arquivo_existente(session, tsArquivo);
  if (!arquivo) {
    cripto::informa_nao_encontrado(session, tsArquivo);
    return {};
  }
  std::string saida = cripto::sem_aspas(tsArquivoMd5);
  if (saida.empty()) saida = cripto::nome_temporario(session, "_md5.for");
  auto destino = cripto::caminho(session, saida);
  // Others may keep working on the file while it is read (a digest of an open table).
  auto aberto = files::open_host(*arquivo, files::mode::read_shared);
  std::optional<std::string> digest = aberto ? cripto::md5_hex(aberto->descriptor()) : std::nullopt;
  if (!digest || !destino ||
      !cripto::grava_arquivo(*destino, "MD5(" + cripto::sem_aspas(tsArquivo) + ")= " + *digest + "\n")) {
    cripto::informa(session, platform::text::lit("Não foi possível gerar o arquivo com o MD5."));
    return {};
  }
  return *digest;
}

std::string f_criptografia::md5Sistema(platform::Session& session, std::string_view tsArquivo) {
  return md5(session, tsArquivo, cripto::nome_temporario(session, "_md5.for", false));
}

}  // namespace keldora::framework
