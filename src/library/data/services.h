#pragma once
// What the data routines take from the suite and the machine, replaceable per session: the
// reindexing window's status line, the free space of a drive, and the program that reindexes.
// Defaults work on this machine; tests and the suite put their own.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/session/session.h"
#include "platform/value/result.h"

namespace keldora::library {

struct DataServices {
  // The reindexing window's status line (shown and redrawn). Default: nothing to show.
  std::function<void(platform::Session&, std::string_view)> reindex_status;
  // Free bytes of the drive holding the folder. Default: the file layer's DISKSPACE().
  std::function<platform::Result<std::uint64_t>(platform::Session&, const std::filesystem::path&)> free_space;
  // Runs the reindexing program inside this run and returns when it ends. Default: starts the
  // file with the arguments as an argument vector and waits for it.
  std::function<platform::Result<void>(platform::Session&, const std::filesystem::path&, const std::vector<std::string>&)>
      run_reindexer;
  // Runs a repair tool's command line and waits (FPT.EXE, tabelaCorrompida). Default:
  // executaPrograma.
  std::function<void(platform::Session&, std::string_view)> run_tool;

  // Set by ERROR_ARQUIVO on error 1707: the next opening of a table leaves its index out, so
  // that the reindexing can build the tags anew.
  bool open_without_index = false;
};

DataServices& data_services(platform::Session& session);

}  // namespace keldora::library
