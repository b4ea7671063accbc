/*
 * Turns a short secret into encrypted text and back, using OpenSSL. protect fills a single buffer
 * with nonce, cipher text and tag and encodes it; unprotect takes the same buffer apart by the
 * same offsets. Both get their key from load_key, but only protect lets it create one. The prefix
 * alone decides whether a stored value is decrypted or handed back as it is.
 */
#include "updater/settings/protected_text.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "platform/text/text.h"

namespace keldora::updater {
namespace {

constexpr std::string_view kPrefix = "KPROT1:";
// Sizes in bytes. protect and unprotect compute their offsets from them, so values already stored
// become unreadable if one changes.
constexpr std::size_t kKey = 32, kNonce = 12, kTag = 16;

using Bytes = std::vector<unsigned char>;
using platform::make_error;
using platform::text::lit;

struct CipherDeleter {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

// Reads the key, or creates it (only the owner may read it) when the file does not exist yet.
platform::Result<Bytes> load_key(const std::filesystem::path& file, bool create) {
  Bytes key(kKey);
  std::ifstream in(file, std::ios::binary);
  if (in) {
    in.read(reinterpret_cast<char*>(key.data()), kKey);
    // A file that is too short is refused rather than replaced, since a new key could not open
    // what was saved under the old one. Bytes after the first 32 are ignored.
    if (in.gcount() == static_cast<std::streamsize>(kKey)) return key;
    return make_error(lit("Chave de proteção inválida: ") + file.string());
  }
  if (!create) return make_error(lit("Chave de proteção não encontrada: ") + file.string());
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (RAND_bytes(key.data(), kKey) != 1) return make_error(lit("Não foi possível gerar a chave de proteção."));
  // O_EXCL makes this fail when the file exists after all, because it could not be opened above or
  // another process has just made it, so an existing key is not overwritten.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return make_error(lit("Não foi possível criar a chave de proteção ") + file.string());
  bool written = ::write(fd, key.data(), kKey) == static_cast<ssize_t>(kKey);
  // close can be the call that reports a write error, so its result counts as well.
  written = ::close(fd) == 0 && written;
  if (!written) return make_error(lit("Não foi possível gravar a chave de proteção ") + file.string());
  return key;
}

std::string base64(const Bytes& data) {
  // Four characters for each started group of three bytes: 28 bytes give 40. EVP_EncodeBlock also
  // writes a closing zero, which falls on the string's own terminator.
  std::string out(4 * ((data.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(), static_cast<int>(data.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<Bytes> unbase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  Bytes out(3 * text.size() / 4);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as decoded zero bytes. "QQ==" comes back as 3 bytes, and its
  // two signs take off 2, leaving 1.
  std::size_t pad = 0;
  if (!text.empty() && text.back() == '=') ++pad;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

}  // namespace

bool is_protected(std::string_view stored) { return stored.substr(0, kPrefix.size()) == kPrefix; }

platform::Result<std::string> protect(std::string_view plain, const std::filesystem::path& key_file) {
  auto key = load_key(key_file, true);
  if (!key) return key.error();
  // For a 10-byte text the nonce takes bytes 0 to 11, the cipher text 12 to 21 and the tag 22 to
  // 37, 38 in all.
  Bytes out(kNonce + plain.size() + kTag);
  // GCM must not use a nonce twice under one key, so each call draws a new one; the same text
  // protected twice therefore gives different results.
  if (RAND_bytes(out.data(), kNonce) != 1) return make_error(lit("Não foi possível proteger a senha."));
  Cipher ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), out.data()) == 1 &&
            EVP_EncryptUpdate(ctx.get(), out.data() + kNonce, &len,
                              reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonce + len, &len) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, out.data() + kNonce + plain.size()) == 1;
  if (!ok) return make_error(lit("Não foi possível proteger a senha."));
  return std::string(kPrefix) + base64(out);
}

platform::Result<std::string> unprotect(std::string_view stored, const std::filesystem::path& key_file) {
  if (!is_protected(stored)) return std::string(stored);
  auto data = unbase64(stored.substr(kPrefix.size()));
  auto damaged = make_error(lit("A senha guardada não pode ser lida por este usuário."));
  // Without this minimum the subtraction for size would wrap around. Exactly 28 bytes is valid and
  // stands for an empty text.
  if (!data || data->size() < kNonce + kTag) return damaged;
  auto key = load_key(key_file, false);
  if (!key) return damaged;
  const std::size_t size = data->size() - kNonce - kTag;
  std::string plain(size, '\0');
  Cipher ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), data->data()) == 1 &&
            EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                              data->data() + kNonce, static_cast<int>(size)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, data->data() + kNonce + size) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &len) == 1;
  // The tag is checked in EVP_DecryptFinal_ex, so plain holds unverified bytes until then and may
  // be returned only after this test.
  if (!ok) return damaged;
  return plain;
}

std::filesystem::path key_file_of(std::string_view setting) {
  if (!setting.empty()) return std::filesystem::path(std::string(setting));
  const char* home = std::getenv("HOME");
  // When HOME is unset or empty, the path starts from the current folder.
  return std::filesystem::path(home && *home ? home : ".") / ".keldora" / "chave_internet";
}

}  // namespace keldora::updater
