#include "updater/install/backup_check.h"

#include <zip.h>

#include <vector>

namespace keldora::updater::install {

bool archive_reads_back(const std::filesystem::path& archive) {
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!zip) return false;
  bool ok = true;
  std::vector<char> buffer(1 << 16);
  zip_int64_t entries = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; ok && i < entries; ++i) {
    // Reading an entry to its end makes libzip compare the data with the stored CRC.
    zip_file_t* f = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    if (!f) { ok = false; break; }
    zip_int64_t n;
    while ((n = zip_fread(f, buffer.data(), buffer.size())) > 0) {}
    if (n < 0) ok = false;
    if (zip_fclose(f) != 0) ok = false;
  }
  zip_discard(zip);
  return ok;
}

}  // namespace keldora::updater::install
