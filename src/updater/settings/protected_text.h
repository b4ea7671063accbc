#pragma once
// Secrets that must sit in the suite's files (the FTP password of CONF_INTERNET.MEM) are stored
// protected for the user who saved them: AES-256-GCM under a random key kept in a file of that
// user, readable by the user only (created on first use). The stored form is text:
// "KPROT1:" + Base64(nonce 12 bytes | cipher text | tag 16 bytes). A value without that prefix
// is a plain value of an older file and is read as it stands.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/value/result.h"

namespace keldora::updater {

bool is_protected(std::string_view stored);
platform::Result<std::string> protect(std::string_view plain, const std::filesystem::path& key_file);
// A plain value comes back unchanged; a protected one that this user's key cannot open is an error.
platform::Result<std::string> unprotect(std::string_view stored, const std::filesystem::path& key_file);

// The key file of this user: [internet] chave when set, else ~/.keldora/chave_internet.
std::filesystem::path key_file_of(std::string_view setting);

}  // namespace keldora::updater
