#pragma once
// A backup is only worth keeping when it reads back: every entry opens and its data matches the
// checksum stored with it.
#include <filesystem>

namespace keldora::updater::install {

bool archive_reads_back(const std::filesystem::path& archive);

}  // namespace keldora::updater::install
