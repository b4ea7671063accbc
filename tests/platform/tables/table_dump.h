#pragma once
// Test helpers: a table printed as the oracle scripts print it, and a program run with its
// standard output captured.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/tables/table.h"

namespace keldora::testing {

// Fields as the oracle scripts print them. dbfread order: live records first, then deleted ones;
// else record order (Perl's XBase).
std::string dump_table(platform::tables::Table& table, bool deleted_last = true);
// Runs argv[0] (searched on PATH) with the arguments; the standard output, or "" on failure.
std::string run_program(const std::vector<std::string>& argv, int* status = nullptr);
// A tag walked by Perl's index_dump (`type` "char", "num" or "date"): (key, record) in the file's
// order. It keys on the extension: the file must be named .cdx.
std::vector<std::pair<std::string, std::uint32_t>> index_dump(const std::filesystem::path& cdx, const std::string& tag,
                                                              const std::string& type);

}  // namespace keldora::testing
