#pragma once
// The read-back check of a written archive: every entry opens and its data matches the checksum
// stored with it. The entries are read on several cores at once, each worker through its own
// handle on the archive.
#include <filesystem>

namespace keldora::updater::zipwork {

// True when `archive` has a consistent directory and every entry reads back whole with its CRC;
// `threads` as ZipControl::Threads (0: every core).
bool reads_back(const std::filesystem::path& archive, unsigned threads = 0);

}  // namespace keldora::updater::zipwork
