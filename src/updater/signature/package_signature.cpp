/*
 * Signs packages with Ed25519, checks them before an installation and computes SHA-256 digests of
 * files. check_package finds the key through the settings, has verify compare package and
 * signature, and returns the refusal text together with the identity of the file that passed.
 * still_verified takes that result later and tells whether the path still leads to the same
 * unchanged file. Without a configured key, check_package returns an empty PackageCheck before it
 * looks at the package. sign produces the .sig file that verify expects, under the name
 * signature_name gives.
 */
#include "updater/signature/package_signature.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "platform/text/text.h"

namespace keldora::updater::signature {

using platform::make_error;
using platform::text::lit;

namespace {

constexpr std::size_t kSignatureSize = 64;  // Ed25519

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Context = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Closes the descriptor on every way out of a function; -1 means there is nothing to close.
struct Fd {
  int fd = -1;
  ~Fd() { if (fd >= 0) ::close(fd); }
};

// The whole file, or nothing when it cannot be read.
std::optional<std::vector<unsigned char>> read_all(const fs::path& file) {
  Fd in;
  in.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st{};
  // fstat asks about the open descriptor, not the path, so the file tested is the one that is
  // read. Folders and devices are turned away here.
  if (in.fd < 0 || ::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::vector<unsigned char> bytes;
  // The size only reserves memory. The loop reads until read returns 0, so a file that has grown
  // meanwhile is still taken to its end.
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  unsigned char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(in.fd, buffer, sizeof buffer);
    // A read interrupted by a signal has not failed and is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return bytes;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
}

// Device and inode tell which file it is; the size and the two times show whether it was changed
// in place. Times become one count of nanoseconds: 2 s and 5 ns give 2000000005.
FileIdentity identity(const struct stat& st) {
  auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
  return {static_cast<std::uintmax_t>(st.st_dev), static_cast<std::uintmax_t>(st.st_ino),
          static_cast<std::uintmax_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

// A package mapped whole: Ed25519 needs the message in one piece, and a package of some hundred
// megabytes is read from the page cache rather than copied onto the heap.
class Mapped {
 public:
  explicit Mapped(const fs::path& file) {
    Fd in;
    in.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st{};
    if (in.fd < 0 || ::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    size_ = static_cast<std::size_t>(st.st_size);
    // Taken from the same descriptor that is mapped below, so it describes the bytes being
    // verified even if another file is moved to this path afterwards.
    identity_ = identity(st);
    ok_ = true;
    // mmap rejects a length of zero. An empty file therefore stays ok without a mapping, and
    // data() hands out a valid pointer to an empty string.
    if (size_ == 0) return;
    // The mapping stays valid after Fd closes the descriptor at the end of the constructor.
    void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, in.fd, 0);
    if (p == MAP_FAILED) {
      ok_ = false;
      return;
    }
    data_ = static_cast<const unsigned char*>(p);
  }
  ~Mapped() {
    if (data_) ::munmap(const_cast<unsigned char*>(data_), size_);
  }
  // A copy would hold the same address, and the second destructor would unmap it again.
  Mapped(const Mapped&) = delete;
  Mapped& operator=(const Mapped&) = delete;
  bool ok() const { return ok_; }
  const unsigned char* data() const { return data_ ? data_ : reinterpret_cast<const unsigned char*>(""); }
  std::size_t size() const { return size_; }
  const FileIdentity& id() const { return identity_; }

 private:
  FileIdentity identity_;
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  bool ok_ = false;
};

Key read_public_key(const fs::path& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(pem.c_str(), "r"), &BIO_free);
  Key key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
  // A PEM file can hold a sound key of another type. It is dropped here, so callers have just one
  // case to handle, a null key.
  if (key && EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) key.reset();
  return key;
}

// A protected key asks for its passphrase on the terminal; without one it is refused rather
// than waiting for an answer nobody can give.
Key read_private_key(const fs::path& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(pem.c_str(), "r"), &BIO_free);
  if (!bio) return Key(nullptr, &EVP_PKEY_free);
  auto no_passphrase = [](char*, int, int, void*) { return 0; };
  // With a null callback OpenSSL asks on the terminal itself. The other one returns a length of 0,
  // which makes a protected key fail to load; the plus sign turns the lambda into a plain function
  // pointer.
  pem_password_cb* ask = ::isatty(STDIN_FILENO) ? nullptr : +no_passphrase;
  Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, ask, nullptr), &EVP_PKEY_free);
  if (key && EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) key.reset();
  return key;
}

// Writes a temporary file beside the target, syncs it and renames it into place, so a reader finds
// either the old file or the whole new one. It must be in the same folder because rename does not
// work across file systems.
bool write_whole(const fs::path& file, const unsigned char* data, std::size_t size) {
  fs::path temp = file;
  temp += "." + std::to_string(std::random_device{}()) + ".tmp";
  Fd out;
  out.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out.fd < 0) return false;
  // A short write counts as a failure and is not continued; the temporary file is then removed.
  bool ok = ::write(out.fd, data, size) == static_cast<ssize_t>(size) && ::fsync(out.fd) == 0;
  ok = ::close(out.fd) == 0 && ok;
  // Keeps ~Fd from closing the number a second time, when it might already belong to another open
  // file.
  out.fd = -1;
  if (ok && ::rename(temp.c_str(), file.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

std::string shown(const fs::path& p) { return platform::text::from_utf8(p.string()).text; }

}  // namespace

std::string signature_name(std::string_view package) { return std::string(package) + ".sig"; }

std::optional<fs::path> public_key_file(const platform::Settings& settings) {
  auto value = settings.get("versao", "chavePublica");
  if (!value) return std::nullopt;
  auto trimmed = platform::text::trim(*value);
  if (trimmed.empty()) return std::nullopt;
  fs::path p(platform::text::to_utf8(trimmed));
  // A relative value counts from the folder of the settings file, not from the current one:
  // "chave.pem" named in /dados/cfg.ini means /dados/chave.pem.
  if (p.is_relative() && !settings.file().empty()) p = settings.file().parent_path() / p;
  return p;
}

// stat follows symbolic links just as the open in Mapped does, so both identities describe the
// file at the end of the link.
std::optional<FileIdentity> identity_of(const fs::path& file) {
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return identity(st);
}

// Checks the key, then the signature file, then the package, and the first failure decides the
// answer. *verified is written only on success, so a caller's empty value stays empty otherwise.
Problem verify(const fs::path& package, const fs::path& signature_file, const fs::path& public_key_pem,
               std::optional<FileIdentity>* verified) {
  Key key = read_public_key(public_key_pem);
  if (!key) return Problem::bad_public_key;
  std::error_code ec;
  // Tested apart from reading, so that a missing signature and one that is unreadable or not 64
  // bytes long get different messages.
  if (!fs::is_regular_file(signature_file, ec)) return Problem::missing_signature;
  auto signature = read_all(signature_file);
  if (!signature || signature->size() != kSignatureSize) return Problem::damaged_signature;
  Mapped message(package);
  if (!message.ok()) return Problem::unreadable_package;
  Context ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // The digest argument is null because Ed25519 does its own hashing. It also works only in one
  // call over the whole message, hence the mapped package and no update step.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return Problem::bad_public_key;
  int ok = EVP_DigestVerify(ctx.get(), signature->data(), signature->size(), message.data(), message.size());
  // Only 1 means a match; 0 and negative error results are both refused.
  if (ok != 1) return Problem::mismatch;
  if (verified) *verified = message.id();
  return Problem::none;
}

// Gives an empty text for Problem::none, so check_package can store the result without testing it
// first.
std::string refusal_message(Problem problem, std::string_view package_shown, std::string_view signature_shown,
                            std::string_view key_shown) {
  const std::string not_installed = lit(" O pacote não foi instalado.");
  switch (problem) {
    case Problem::none: return {};
    case Problem::unreadable_package:
      return lit("Não foi possível ler o pacote \"") + std::string(package_shown) + "\"." + not_installed;
    case Problem::missing_signature:
      return lit("Assinatura do pacote não localizada \"") + std::string(signature_shown) + "\"." + not_installed;
    case Problem::damaged_signature:
      return lit("Assinatura do pacote danificada \"") + std::string(signature_shown) + "\"." + not_installed;
    case Problem::mismatch:
      return lit("A assinatura \"") + std::string(signature_shown) + lit("\" não confere com o pacote \"") +
             std::string(package_shown) +
             lit("\": o pacote foi alterado, a assinatura é de outro pacote ou de outra chave.") + not_installed;
    case Problem::bad_public_key:
      return lit("Chave pública ilegível ou que não é Ed25519 em PEM ([versao] chavePublica): \"") +
             std::string(key_shown) + "\"." + not_installed;
  }
  return {};
}

PackageCheck check_package(const platform::Settings& settings, const platform::files::PathView& paths,
                           std::string_view package) {
  auto key = public_key_file(settings);
  if (!key) return {};
  std::string sig = signature_name(package);
  auto host_package = paths.resolve(package);
  auto host_sig = paths.resolve(sig);
  // An unresolved package outranks an unresolved signature. verify runs only when this gives none,
  // which is what makes it valid to dereference both paths below.
  Problem problem = !host_package ? Problem::unreadable_package
                    : !host_sig   ? Problem::missing_signature
                                  : Problem::none;
  PackageCheck check{true, {}, host_package ? *host_package : fs::path(), std::nullopt};
  if (problem == Problem::none) problem = verify(*host_package, *host_sig, *key, &check.verified);
  check.refusal = refusal_message(problem, package, sig, shown(*key));
  return check;
}

bool still_verified(const PackageCheck& check) {
  if (!check.required) return true;
  // An empty verified means the package did not pass, so the answer is false. If the file has
  // vanished, identity_of returns nothing, which differs from the stored identity and gives false
  // too.
  return check.verified && identity_of(check.file) == check.verified;
}

platform::Result<fs::path> sign(const fs::path& package, const fs::path& private_key_pem) {
  Mapped message(package);
  if (!message.ok()) return make_error(lit("Não foi possível ler o pacote \"") + shown(package) + "\".");
  Key key = read_private_key(private_key_pem);
  if (!key)
    return make_error(lit("Chave privada ilegível, protegida por senha sem terminal, ou que não é Ed25519 em PEM: \"") +
                      shown(private_key_pem) + "\".");
  Context ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  unsigned char signature[kSignatureSize];
  // Goes in as the room available and comes back as the length written, which must again be 64.
  std::size_t size = sizeof signature;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), signature, &size, message.data(), message.size()) != 1 || size != kSignatureSize)
    return make_error(lit("Não foi possível assinar o pacote \"") + shown(package) + "\".");
  fs::path out = package;
  out += ".sig";
  if (!write_whole(out, signature, size))
    return make_error(lit("Não foi possível gravar a assinatura \"") + shown(out) + "\": " +
                      platform::text::from_utf8(std::strerror(errno)).text);
  return out;
}

// Reads in blocks of 65536 bytes, so memory use does not grow with the file. Unlike Ed25519,
// SHA-256 can be fed piece by piece.
platform::Result<std::string> sha256_file(const fs::path& file) {
  Fd in;
  in.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (in.fd < 0) return make_error(lit("não foi possível ler ") + shown(file.filename()));
  Context ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return make_error("SHA-256");
  unsigned char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(in.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error(lit("não foi possível ler ") + shown(file.filename()));
    if (n == 0) break;
    if (EVP_DigestUpdate(ctx.get(), buffer, static_cast<std::size_t>(n)) != 1) return make_error("SHA-256");
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return make_error("SHA-256");
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  // Two digits for each byte, high half first: 0xA7 becomes "a7", and the 32-byte digest becomes
  // 64 lower-case characters. Digests are compared as text, so the case matters.
  for (unsigned int i = 0; i < length; ++i) hex += kHex[digest[i] >> 4], hex += kHex[digest[i] & 15];
  return hex;
}

}  // namespace keldora::updater::signature
