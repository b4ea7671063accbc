#pragma once
// Reading of AES entries that carry no checksum. The AES format's second version leaves the CRC
// field empty and authenticates the data with its HMAC alone; libzip 1.7 checks that empty field
// and so rejects every such entry, which is what 7-Zip and other writers produce by default.
// These entries are read raw through libzip and decrypted, authenticated and inflated here.
#include <zip.h>

#include <cstddef>
#include <functional>
#include <vector>

#include "updater/archive/zip_control.h"

namespace keldora::updater::zipwork {

// Receives the plain bytes of an entry in order; anything but ok stops the reading.
using Sink = std::function<ZipResult(const char* data, std::size_t size)>;

struct AesEntry {
  zip_uint64_t index = 0;
  zip_uint64_t comp_size = 0;
  zip_uint16_t comp_method = 0;
  zip_uint16_t encryption_method = 0;
};

// True for an entry that needs read_aes_entry: AES-encrypted with an empty CRC field.
bool needs_own_aes(const zip_stat_t& st);

// Decrypts, checks and decompresses one such entry into `sink`. A wrong password gives
// wrong_password, a failed authentication or bad deflate data damaged.
ZipResult read_aes_entry(zip_t* za, const AesEntry& entry, const char* password, std::vector<char>& buffer,
                         const Sink& sink);

}  // namespace keldora::updater::zipwork
