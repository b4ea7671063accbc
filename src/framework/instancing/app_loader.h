#pragma once
// Loads class library files (.app) and creates their classes by name. Each file is loaded once
// per process and never unloaded (its objects may live on); a file that cannot be loaded, lacks
// the entry point, refuses the program or lacks the class is an error naming the file, never a
// crash of the program.
#include <filesystem>
#include <string_view>

#include "platform/session/session.h"
#include "platform/value/result.h"

namespace keldora::framework {

// `file`: the host path of the library; `shown_name`: how messages name it.
platform::Result<platform::ObjectRef> create_from_app(platform::Session& session, const std::filesystem::path& file,
                                                      std::string_view shown_name, std::string_view class_name);

}  // namespace keldora::framework
