#pragma once
// TASKKILL on the process list. On Windows an image name pattern can only reach the suite's own
// programs and what the user runs; here it could reach the system's programs, so the safe form:
// a process of another user is never touched, nor this process or any of its ancestors, and a
// pattern (a name with * or ?, in /IM or in a /FI filter) matches only images whose names end in
// ".exe", as every program of the suite's installation does. Names compare ignoring case.
// With /F the call returns once the processes are gone (at most about two seconds), so that a
// caller who looks again at once does not find them still running.
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/value/result.h"

namespace keldora::platform::shell {

struct KillRequest {
  std::vector<std::string> images;   // /IM names or patterns ("geraarqdl.exe", "*")
  std::vector<std::string> filters;  // /FI "IMAGENAME eq prefix*" (other filters are refused)
  std::vector<pid_t> pids;           // /PID
  bool force = false;                // /F: SIGKILL instead of SIGTERM
  bool tree = false;                 // /T: also every descendant
};

// Parses the arguments after the command name; an unknown switch or filter is an error.
Result<KillRequest> parse_taskkill(const std::vector<std::string>& arguments);

// Ends what the request names; the processes signalled (empty: none matched).
std::vector<pid_t> taskkill(const KillRequest& request);

// Whether an image name matches a /IM name or pattern under the rules above.
bool image_matches(std::string_view pattern, std::string_view image);

}  // namespace keldora::platform::shell
