#pragma once
// A backup is only worth keeping when it reads back: every entry opens and its data matches the
// checksum stored with it.
#include <filesystem>
#include <string_view>

namespace keldora::updater::install {

// `threads` as the packer's (0: every core): the entries are read on several cores at once.
bool archive_reads_back(const std::filesystem::path& archive, unsigned threads = 0);

// Whether a file name has the form of a data backup, "V" + ddmmyyyyhhmmss + AM/PM, followed by
// `extension` (".ZIP", ".WMF").
bool is_backup_name(std::string_view name, std::string_view extension);
// Whether it is what the packer writes before a backup is whole: "<backup>.ZIP." or a worker's
// "_XXXXXXXXX.tmp." followed by six letters.
bool is_backup_being_written(std::string_view name);

}  // namespace keldora::updater::install
