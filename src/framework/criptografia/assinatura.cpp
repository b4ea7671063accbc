// The EAD record of fiscal files: an RSA signature of the MD5 digest of the file's bytes, made in
// process with the configured key. The key never goes to a temporary file; the file to sign is
// held open, shared with nobody, from the moment it is read until the record is written, so the
// signature covers exactly the bytes that precede the record.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/pem.h>

#include "framework/criptografia/f_criptografia.h"
#include "framework/criptografia/suporte.h"
#include "platform/files/share.h"
#include "platform/text/text.h"

namespace keldora::framework {

namespace files = platform::files;
using platform::text::lit;

namespace {

constexpr const char* kNaoAberto = "Arquivo não pode ser aberto.";

// The signature of an open file, or empty after the message of the failure.
std::string assina(platform::Session& session, files::SharedFile& aberto) {
  auto chave = cripto::chave_configurada(session);
  std::optional<std::string> assinatura = chave ? cripto::assina_md5(chave.get(), aberto.descriptor()) : std::nullopt;
  if (!chave)
    cripto::informa(session, lit("Chave de assinatura não configurada ou ilegível ([criptografia] chavePrivada)."));
  else if (!assinatura)
    cripto::informa(session, lit("Não foi possível gerar o arquivo com a assinatura digital."));
  return assinatura.value_or(std::string());
}

// The file to sign, opened for unbuffered reading and writing: it fails while another terminal
// holds the file.
std::optional<files::SharedFile> abre_para_assinar(platform::Session& session, const cripto::fs::path& arquivo) {
  auto aberto = files::open_host(arquivo, files::mode::unbuffered_read_write);
  if (!aberto) {
    cripto::informa(session, lit(kNaoAberto));
    return std::nullopt;
  }
  return std::move(*aberto);
}

}  // namespace

std::string f_criptografia::assinaturaDigital(platform::Session& session, std::string_view tsArquivo) {
  auto arquivo = cripto::arquivo_existente(session, tsArquivo);
  if (!arquivo) {
    cripto::informa_nao_encontrado(session, tsArquivo);
    return {};
  }
  auto aberto = abre_para_assinar(session, *arquivo);
  return aberto ? assina(session, *aberto) : std::string();
}

bool f_criptografia::insereRegistroEAD(platform::Session& session, std::string_view tsArquivo) {
  auto arquivo = cripto::arquivo_existente(session, tsArquivo);
  if (!arquivo) {
    cripto::informa_nao_encontrado(session, tsArquivo);
    return false;
  }
  auto aberto = abre_para_assinar(session, *arquivo);
  std::string assinatura = aberto ? assina(session, *aberto) : std::string();
  if (assinatura.empty()) {
    cripto::informa(session, lit("Não foi inserido o registro EAD no arquivo."));
    return false;
  }
  auto tamanho = aberto->size();
  std::string registro = "EAD" + assinatura + "\r\n";
  if (tamanho && aberto->write_at(*tamanho, registro.data(), registro.size()) && aberto->flush()) return true;
  // A full disk must not leave half a record behind.
  if (tamanho) (void)aberto->truncate(*tamanho);
  cripto::informa(session, lit("Não foi inserido o registro EAD no arquivo."));
  return false;
}

bool f_criptografia::geraTXTRegistroEAD(platform::Session& session, std::string_view tsArquivo) {
  std::string nome = cripto::sem_aspas(tsArquivo);
  auto arquivo = cripto::arquivo_existente(session, nome);
  if (!arquivo) {
    cripto::informa_nao_encontrado(session, nome);
    return false;
  }
  auto ponto = nome.find('.');
  std::string nome_ead = (ponto == std::string::npos ? std::string() : nome.substr(0, ponto + 1)) + "TXT";
  auto destino = cripto::caminho(session, nome_ead);
  std::error_code ec;
  if (destino && std::filesystem::equivalent(*destino, *arquivo, ec)) {
    // A file whose own extension is TXT would be replaced by its signature.
    cripto::informa(session, lit("O registro EAD substituiria o próprio arquivo assinado."));
    return false;
  }
  std::string assinatura;
  if (auto aberto = abre_para_assinar(session, *arquivo)) assinatura = assina(session, *aberto);
  if (assinatura.empty() || !destino || !cripto::grava_arquivo(*destino, "EAD" + assinatura)) {
    cripto::informa(session, lit("Não foi possível o registro EAD no arquivo."));
    return false;
  }
  return true;
}

bool f_criptografia::criaArquivoChavePrivada(platform::Session& session, std::string_view tsArquivo) {
  auto destino = cripto::caminho(session, tsArquivo);
  if (!destino) {
    cripto::informa(session, lit("Nome de arquivo inválido."));
    return false;
  }
  auto origem = cripto::arquivo_da_chave(session);
  std::string chave;
  if (origem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(origem->c_str(), "rb"), &BIO_free);
    char buffer[4096];
    int n = 0;
    while (bio && (n = BIO_read(bio.get(), buffer, sizeof buffer)) > 0) chave.append(buffer, static_cast<std::size_t>(n));
    OPENSSL_cleanse(buffer, sizeof buffer);
  }
  bool ok = !chave.empty() && cripto::grava_arquivo(*destino, chave, 0600);
  OPENSSL_cleanse(chave.data(), chave.size());
  if (!ok) cripto::informa(session, lit("Não foi possível gravar o arquivo da chave privada."));
  return ok;
}

bool f_criptografia::criaArquivoChavePublica(platform::Session& session, std::string_view tsArquivo,
                                             std::string_view tsArquivoChavePrivada) {
  auto destino = cripto::caminho(session, tsArquivo);
  if (!destino) {
    cripto::informa(session, lit("Nome de arquivo inválido."));
    return false;
  }
  auto privada = cripto::arquivo_existente(session, tsArquivoChavePrivada);
  if (!privada) {
    cripto::informa(session, lit("Arquivo da chave privada não encontrado."));
    return false;
  }
  auto chave = cripto::le_chave_privada(*privada);
  std::string pem;
  if (chave) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    char* dados = nullptr;
    if (bio && PEM_write_bio_PUBKEY(bio.get(), chave.get()) == 1) {
      long n = BIO_get_mem_data(bio.get(), &dados);
      pem.assign(dados, static_cast<std::size_t>(n));
    }
  }
  if (pem.empty() || !cripto::grava_arquivo(*destino, pem)) {
    cripto::informa(session, lit("O arquivo com a chave pública não criado."));
    return false;
  }
  return true;
}

std::string f_criptografia::modulo(platform::Session& session) {
  auto chave = cripto::chave_configurada(session);
  BIGNUM* n = nullptr;
  if (!chave || EVP_PKEY_get_bn_param(chave.get(), OSSL_PKEY_PARAM_RSA_N, &n) != 1) return {};
  char* hex = BN_bn2hex(n);
  std::string r = hex ? hex : "";
  OPENSSL_free(hex);
  BN_free(n);
  return r;
}

}  // namespace keldora::framework
