#pragma once
// What the cryptographic services share: file names as callers give them, temporary names,
// replacing a file whole, the signing key and libcrypto's digests and signatures.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <openssl/evp.h>

#include "platform/files/share.h"
#include "platform/session/session.h"

namespace keldora::framework::cripto {

namespace fs = std::filesystem;

// A name without surrounding blanks and without one pair of enclosing double quotes, which
// callers add so that a command line would take names with blanks.
std::string sem_aspas(std::string_view nome);
// The host path of a name given in Windows form (relative to the session's current folder).
std::optional<fs::path> caminho(platform::Session& session, std::string_view nome);
// The host path of an existing ordinary file, else none.
std::optional<fs::path> arquivo_existente(platform::Session& session, std::string_view nome);
// "__" + user + "_" + eight unique characters + ending (or "___" + unique + ending without user).
std::string nome_temporario(platform::Session& session, std::string_view final, bool com_usuario = true);
// Writes the bytes beside the file and renames them over it, so a failure leaves the old file.
bool grava_arquivo(const fs::path& arquivo, std::string_view bytes, mode_t modo = 0644);

void informa(platform::Session& session, std::string_view texto_interno);
void informa_nao_encontrado(platform::Session& session, std::string_view nome);

struct LiberaChave { void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); } };
using Chave = std::unique_ptr<EVP_PKEY, LiberaChave>;

// The file of the setting [criptografia] chavePrivada (a relative name counts from the folder of
// the settings file), or none when it is not set.
std::optional<fs::path> arquivo_da_chave(platform::Session& session);
// A PEM private key; an encrypted key is refused rather than asked for at a terminal.
Chave le_chave_privada(const fs::path& arquivo);
// The key of the setting, or null.
Chave chave_configurada(platform::Session& session);

// MD5 of everything the open file holds, in lower-case hexadecimal.
std::optional<std::string> md5_hex(int descritor);
// RSA PKCS #1 v1.5 signature of the MD5 digest of the open file's bytes, lower-case hexadecimal.
std::optional<std::string> assina_md5(EVP_PKEY* chave, int descritor);

}  // namespace keldora::framework::cripto
