#pragma once
// Signed update packages: an Ed25519 signature over the package's bytes, kept beside it as
// "<package>.sig" (the 64 bytes `openssl pkeyutl -sign -rawin` writes). With [versao]
// chavePublica set, a package is installed only when its signature verifies with that key; the
// vendor signs with the private key, which is read in place and never copied or shown.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files/path_view.h"
#include "platform/settings/settings.h"
#include "platform/value/result.h"

namespace keldora::updater::signature {

namespace fs = std::filesystem;

// Why a package is not taken. Messages are Windows-1252.
enum class Problem { none, unreadable_package, missing_signature, damaged_signature, mismatch, bad_public_key };

// "V_Escritorio.zip" -> "V_Escritorio.zip.sig".
std::string signature_name(std::string_view package);

// [versao] chavePublica: the PEM file of the vendor's Ed25519 public key; a relative path counts
// from the settings file's folder. Empty when signatures are not required.
std::optional<fs::path> public_key_file(const platform::Settings& settings);

// Which file, as it was: a package written or replaced after its signature was checked (before
// or while it is unpacked) is no longer the file that was verified.
struct FileIdentity {
  std::uintmax_t device = 0, inode = 0, size = 0;
  std::int64_t modified_ns = 0, changed_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> identity_of(const fs::path& file);

// Verifies the signature file against the package with the public key (PEM). Reads the whole
// package: Ed25519 signs the message itself, not a digest of it. `verified` receives the
// identity of the bytes that were read.
Problem verify(const fs::path& package, const fs::path& signature_file, const fs::path& public_key_pem,
               std::optional<FileIdentity>* verified = nullptr);

// The message shown for a refused package, naming the files as the user knows them.
std::string refusal_message(Problem problem, std::string_view package_shown, std::string_view signature_shown,
                            std::string_view key_shown);

// Signs the package with the Ed25519 private key (PEM, read in place) and writes its signature
// file beside it (written beside and renamed). The error says what failed, never the key.
platform::Result<fs::path> sign(const fs::path& package, const fs::path& private_key_pem);

// The check an update makes before it unpacks the package (a Windows path of the path view):
// nothing when no public key is configured; otherwise verified, or refused with the message.
struct PackageCheck {
  bool required = false;
  std::string refusal;  // empty: verified
  fs::path file;
  std::optional<FileIdentity> verified;
};
PackageCheck check_package(const platform::Settings& settings, const platform::files::PathView& paths,
                           std::string_view package);
// True when no signature was required or the package is still the file that was verified.
bool still_verified(const PackageCheck& check);

// SHA-256 of a file's bytes, lower-case hexadecimal.
platform::Result<std::string> sha256_file(const fs::path& file);

}  // namespace keldora::updater::signature
