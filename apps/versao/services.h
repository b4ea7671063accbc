#pragma once
// The installing procedure and the archive service the shipped program hands the window.
#include <memory>

#include "platform/session/session.h"
#include "updater/window/formversao.h"

namespace keldora::updater {

struct Services {
  std::unique_ptr<Installer> installer;
  std::unique_ptr<ArchiveService> archive;
};

std::unique_ptr<Services> make_services(platform::Session& session);

}  // namespace keldora::updater
