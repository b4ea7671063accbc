#pragma once
// The component registry that stands for Windows COM registration. A component file (an .ocx or
// .dll) provides classes, named by their class identifiers ("EZFTP.EZFTPCtrl.1"); which ones is
// told by the manifest supplied with the installation, an INI file with one section per component
// file name and the key "classes" holding the identifiers separated by commas:
//
//   [EzFtp.Ocx]
//   classes = EZFTP.EZFTPCtrl.1
//
// regsvr32 of a file records its classes in the registry file, shared by every program of the
// machine. Creating an object of a class succeeds only when the class is registered, the file
// that registered it still exists, and the program has a factory for the class (Classes).
//
// Settings: [componentes] manifesto (the manifest; default componentes.ini beside the settings
// file, else in the folder the program started in) and registro (the registry file; default
// $XDG_DATA_HOME/keldora/componentes.reg, else ~/.local/share/keldora/componentes.reg).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/session/session.h"
#include "platform/value/result.h"

namespace keldora::platform::components {

namespace fs = std::filesystem;

class Registry {
 public:
  Registry(fs::path registry_file, fs::path manifest_file);
  static Registry for_session(const Session& session);

  // regsvr32: records the classes of the file (host path). Fails when the file is missing or the
  // manifest names no class for it. Returns the class identifiers registered.
  Result<std::vector<std::string>> register_file(const fs::path& file);
  // regsvr32 /U.
  Result<void> unregister_file(const fs::path& file);
  // The file that registered the class, when it is registered and the file still exists.
  std::optional<fs::path> server_of(std::string_view class_id) const;
  bool registered(std::string_view class_id) const { return server_of(class_id).has_value(); }
  // The classes the manifest gives a component file name (ignoring case); empty when none.
  std::vector<std::string> manifest_classes(std::string_view file_name) const;

  const fs::path& registry_file() const { return registry_; }
  const fs::path& manifest_file() const { return manifest_; }

 private:
  fs::path registry_;
  fs::path manifest_;
};

// CREATEOBJECT of a component class: nullptr unless registered with an existing file and a
// factory is defined in session.classes().
ObjectRef create_object(Session& session, std::string_view class_id);

}  // namespace keldora::platform::components
