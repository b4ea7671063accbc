#pragma once
// Packages written across several disks (Info-ZIP's "zip -s", the floppy form of the package):
// the parts "name.z01", "name.z02", ... and the last one, "name.zip", which holds the directory
// and says how many disks there are. libzip reads one file only, so the parts are joined into
// one archive with the directory's disk numbers and offsets made absolute.
#include <cstdint>
#include <filesystem>
#include <functional>

#include "updater/archive/zip_control.h"

namespace keldora::updater::zipsplit {

// How many disks the archive whose last part is `last` spans (1: an ordinary archive); 0 when it
// has no readable end of directory.
std::uint16_t disks_of(const std::filesystem::path& last);

// Asked for disk `disk` (1-based) when its part is not beside the last one: true once it was
// inserted, false to stop.
using AskForDisk = std::function<bool(int disk)>;

// Joins the parts into the file open for writing as `joined`. The last part is read first, as it is the disk
// in the drive, then every other part in order, asking for each that is missing.
ZipResult join(const std::filesystem::path& last, int joined, const AskForDisk& ask);

}  // namespace keldora::updater::zipsplit
