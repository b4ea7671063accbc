/*
 * Hands out the session's one DataServices record, filling empty hooks with defaults on each
 * request, so a replacement stays and a cleared hook gets its default back. reindex_status gets no
 * default and must be tested before it is called.
 */
#include "library/data/services.h"

#include <spawn.h>
#include <sys/wait.h>

#include "library/launch/launch.h"
#include "platform/files/file_ops.h"
#include "platform/text/text.h"

extern char** environ;

namespace keldora::library {

namespace fs = std::filesystem;
using platform::Result;
using platform::Session;
using platform::text::lit;

DataServices& data_services(Session& session) {
  auto& s = session.extension<DataServices>();
  if (!s.free_space)
    s.free_space = [](Session& ses, const fs::path&) { return platform::files::free_space(ses.paths()); };
  if (!s.run_tool) s.run_tool = [](Session& ses, std::string_view command) { executaPrograma(ses, command); };
  if (!s.run_reindexer)
    s.run_reindexer = [](Session&, const fs::path& program, const std::vector<std::string>& args) -> Result<void> {
      std::vector<std::string> argv = {program.string()};
      argv.insert(argv.end(), args.begin(), args.end());
      std::vector<char*> raw;
      // These pointers refer into argv's strings, so argv must be complete before this loop and
      // outlive the spawn; the list ends with a null pointer.
      for (auto& a : argv) raw.push_back(a.data());
      raw.push_back(nullptr);
      pid_t pid = 0;
      // posix_spawn returns the error number itself, with zero for success.
      if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, raw.data(), environ) != 0)
        return platform::make_error(lit("Não foi possível executar ") + program.filename().string(), 1);
      int status = 0;
      waitpid(pid, &status, 0);
      return {};
    };
  return s;
}

}  // namespace keldora::library
