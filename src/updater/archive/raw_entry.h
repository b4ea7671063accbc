#pragma once
// Entries read raw through libzip and decoded here:
// - AES entries: the format's second version leaves the CRC field empty and authenticates the
//   data with its HMAC alone; libzip 1.7 checks the empty field and so rejects every such entry,
//   which is what 7-Zip and other writers produce by default. Entries of the first version (what
//   libzip writes) are read here too, their CRC checked as well: libzip decrypts them a block at
//   a time, several times slower than the key stream made here in large blocks;
// - entries with the traditional encryption: libzip decrypts them a byte at a time through a
//   call into zlib, which makes extraction slower than the peers; a table here is several times
//   faster.
#include <zip.h>

#include <cstddef>
#include <ctime>
#include <functional>
#include <vector>

#include "updater/archive/zip_control.h"

namespace keldora::updater::zipwork {

// Receives the plain bytes of an entry in order; anything but ok stops the reading.
using Sink = std::function<ZipResult(const char* data, std::size_t size)>;

struct RawEntry {
  zip_uint64_t index = 0;
  zip_uint64_t size = 0;
  zip_uint64_t comp_size = 0;
  zip_uint16_t comp_method = 0;
  zip_uint16_t encryption_method = 0;
  zip_uint32_t crc = 0;
  time_t mtime = 0;
  static RawEntry of(const zip_stat_t& st);
};

// True for an entry that read_raw_entry decodes; the others are read through libzip.
bool needs_raw_read(const zip_stat_t& st);

// Decrypts, checks and decompresses one such entry into `sink`: wrong_password when the password
// check fails, damaged for a failed checksum or authentication or bad deflate data.
ZipResult read_raw_entry(zip_t* za, const RawEntry& entry, const char* password, std::vector<char>& buffer,
                         const Sink& sink);

ZipResult read_aes_entry(zip_t* za, const RawEntry& entry, const char* password, std::vector<char>& buffer,
                         const Sink& sink);
ZipResult read_pkware_entry(zip_t* za, const RawEntry& entry, const char* password, std::vector<char>& buffer,
                            const Sink& sink);
bool is_aes(zip_uint16_t encryption_method);

}  // namespace keldora::updater::zipwork
