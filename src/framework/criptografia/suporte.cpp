/*
 * Supplies the file and key handling beneath the digest and signature methods. Names from callers
 * are stripped of quotes and resolved through the session's paths before a file is touched. Output
 * is written to a temporary file that then takes the place of the target. Digest and signature
 * share one block reader, which feeds an open descriptor's bytes to libcrypto, and both return
 * hexadecimal text. Failures come back as false, an empty optional or a null key, and it is left
 * to the caller to show a message.
 */
#include "framework/criptografia/suporte.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "platform/session/session_values.h"
#include "platform/session/unique_name.h"
#include "platform/text/text.h"

namespace keldora::framework::cripto {

namespace text = platform::text;

// One pair of quotes goes, and only when both are there: "a b.txt" in quotes gives a b.txt, while
// a lone quote stays. Two quotes with nothing between them give an empty name, which caminho turns
// into none.
std::string sem_aspas(std::string_view nome) {
  auto n = text::trim(nome);
  if (n.size() >= 2 && n.front() == '"' && n.back() == '"') n = n.substr(1, n.size() - 2);
  return std::string(n);
}

std::optional<fs::path> caminho(platform::Session& session, std::string_view nome) {
  auto n = sem_aspas(nome);
  if (n.empty()) return std::nullopt;
  auto r = session.paths().resolve(n);
  if (!r) return std::nullopt;
  return *r;
}

std::optional<fs::path> arquivo_existente(platform::Session& session, std::string_view nome) {
  auto p = caminho(session, nome);
  std::error_code ec;
  // With the error code passed in, a failed status query counts as no file instead of throwing.
  if (!p || !fs::is_regular_file(*p, ec)) return std::nullopt;
  return p;
}

// Builds a name only and creates no file. User "ana maria" with ending "_md5.for" gives
// "__ana_maria_", the unique part, then "_md5.for".
std::string nome_temporario(platform::Session& session, std::string_view final, bool com_usuario) {
  std::string nome = "__";
  if (com_usuario) {
    std::string usuario(text::trim(platform::SessionValues(session.variables()).pUsuario()));
    // Blanks become underscores; so do separators, so that no user name can move the file.
    for (char& c : usuario)
      if (c == ' ' || c == '/' || c == '\\' || c == ':') c = '_';
    nome += usuario + "_";
  } else {
    nome += "_";
  }
  return nome + platform::unique_name_short() + std::string(final);
}

bool grava_arquivo(const fs::path& arquivo, std::string_view bytes, mode_t modo) {
  // The temporary name extends the target's own path, so both lie in the same folder and the
  // rename does not have to cross file systems.
  fs::path temporario = arquivo;
  temporario += "." + platform::unique_name_short() + ".tmp";
  // O_EXCL makes the open fail if the temporary name already exists, so no other file is
  // overwritten.
  int fd = ::open(temporario.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, modo);
  if (fd < 0) return false;
  // The process umask can take bits away from the mode given to open; fchmod sets exactly the mode
  // asked for.
  bool ok = ::fchmod(fd, modo) == 0;
  for (std::size_t feito = 0; ok && feito < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + feito, bytes.size() - feito);
    // An interrupted write is repeated from the same position. A short write advances feito by
    // what was taken, and the loop sends the rest.
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) feito += static_cast<std::size_t>(n);
  }
  // The data is flushed before the rename, so the final name does not come to point at unwritten
  // content. The calls stand to the left of "&& ok" so that they run even after an earlier failure
  // and the descriptor is closed on every path.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temporario.c_str(), arquivo.c_str()) == 0) return true;
  ::unlink(temporario.c_str());
  return false;
}

void informa(platform::Session& session, std::string_view texto_interno) {
  session.message(platform::ui::information(std::string(texto_interno)));
}

void informa_nao_encontrado(platform::Session& session, std::string_view nome) {
  auto n = sem_aspas(nome);
  informa(session, "Arquivo " + (n.empty() ? std::string() : "\"" + n + "\" ") + text::lit("não encontrado."));
}

std::optional<fs::path> arquivo_da_chave(platform::Session& session) {
  auto valor = session.settings().get("criptografia", "chavePrivada");
  if (!valor || text::trim(*valor).empty()) return std::nullopt;
  fs::path p(std::string(text::trim(*valor)));
  // With the settings file in /a/b, the value chave.pem becomes /a/b/chave.pem; an absolute path
  // is used as it is.
  if (p.is_relative() && !session.settings().file().empty()) p = session.settings().file().parent_path() / p;
  return p;
}

Chave le_chave_privada(const fs::path& arquivo) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(arquivo.c_str(), "r"), &BIO_free);
  if (!bio) return nullptr;
  // With no callback at all, libcrypto would fall back to its own prompt for the passphrase.
  auto sem_senha = [](char*, int, int, void*) { return 0; };
  return Chave(PEM_read_bio_PrivateKey(bio.get(), nullptr, sem_senha, nullptr));
}

Chave chave_configurada(platform::Session& session) {
  auto arquivo = arquivo_da_chave(session);
  return arquivo ? le_chave_privada(*arquivo) : nullptr;
}

namespace {

constexpr std::size_t kBloco = 1 << 20;

// Feeds every byte of the open file, from its start, to `parte`.
template <class Parte>
bool le_tudo(int descritor, Parte parte) {
  std::vector<unsigned char> buffer(kBloco);
  for (off_t pos = 0;;) {
    // pread takes an explicit position and leaves the descriptor's own offset alone, so the
    // reading starts at byte 0 wherever the descriptor stood.
    ssize_t n = ::pread(descritor, buffer.data(), buffer.size(), pos);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    // The consumer stops the reading by returning false, which the caller sees just like a read
    // error.
    if (!parte(buffer.data(), static_cast<std::size_t>(n))) return false;
    pos += n;
  }
}

std::string hexadecimal(const unsigned char* bytes, std::size_t n) {
  static const char kDigitos[] = "0123456789abcdef";
  std::string r;
  r.reserve(2 * n);
  // The high half of the byte comes first: 0xB2 gives 11 and 2, hence "b2".
  for (std::size_t i = 0; i < n; ++i) r += kDigitos[bytes[i] >> 4], r += kDigitos[bytes[i] & 15];
  return r;
}

struct LiberaContexto { void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); } };

}  // namespace

std::optional<std::string> md5_hex(int descritor) {
  std::unique_ptr<EVP_MD_CTX, LiberaContexto> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) return std::nullopt;
  if (!le_tudo(descritor, [&](const unsigned char* p, std::size_t n) {
        return EVP_DigestUpdate(ctx.get(), p, n) == 1;
      }))
    return std::nullopt;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int tamanho = 0;
  // Sets tamanho to 16 for MD5, which makes 32 hexadecimal digits.
  if (EVP_DigestFinal_ex(ctx.get(), digest, &tamanho) != 1) return std::nullopt;
  return hexadecimal(digest, tamanho);
}

std::optional<std::string> assina_md5(EVP_PKEY* chave, int descritor) {
  std::unique_ptr<EVP_MD_CTX, LiberaContexto> ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;
  if (!ctx || EVP_DigestSignInit(ctx.get(), &pctx, EVP_md5(), nullptr, chave) != 1) return std::nullopt;
  // pctx belongs to ctx and is not freed separately. The call fails for a key that is not RSA, and
  // then there is no signature.
  if (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) <= 0) return std::nullopt;
  if (!le_tudo(descritor, [&](const unsigned char* p, std::size_t n) {
        return EVP_DigestSignUpdate(ctx.get(), p, n) == 1;
      }))
    return std::nullopt;
  std::size_t tamanho = 0;
  // With a null buffer this only reports the largest size the signature can take. The second call
  // writes the signature and sets tamanho to its real length, which is the length converted.
  if (EVP_DigestSignFinal(ctx.get(), nullptr, &tamanho) != 1) return std::nullopt;
  std::vector<unsigned char> assinatura(tamanho);
  if (EVP_DigestSignFinal(ctx.get(), assinatura.data(), &tamanho) != 1) return std::nullopt;
  return hexadecimal(assinatura.data(), tamanho);
}

}  // namespace keldora::framework::cripto
